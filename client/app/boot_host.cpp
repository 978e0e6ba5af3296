#include "app/boot_host.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "app/startup_trace.h"

namespace qm {

EarlyStart::EarlyStart(StartupState& state) {
    try {
        prepareApp(state);
    } catch (const std::exception& e) {
        prepareError_ = std::string(e.what());
        return;
    }
    startupMark("prepared");
    if (state.developerMode()) return;
    std::weak_ptr<Outcome> weak = outcome_;
    runPythonApp(state, state.originalArgs, [weak](const std::string& message) {
        auto outcome = weak.lock();
        if (!outcome) return;
        outcome->failure = message;
        if (outcome->handler) outcome->handler(message);
    });
    startupMark("python-started");
}

void EarlyStart::onProgramFailed(PythonResult handler) {
    outcome_->handler = std::move(handler);
    if (outcome_->failure && outcome_->handler) outcome_->handler(*outcome_->failure);
}

BootHost::BootHost(StartupState& state, QQuickWindow* window, Map bootScreenOptions, ExtensionList extensions)
    : QObject(window),
      state_(state),
      window_(window),
      bootScreenOptions_(std::move(bootScreenOptions)),
      extensions_(std::move(extensions)) {
    QQuickItem* content = window->contentItem();
    // Until the window is first shown its content has no size, and the page waits
    // for one before it registers. The size asked for is the best guess, and lets
    // the session start while the window and its graphics are still being set up.
    if (content->size().isEmpty() && !window->size().isEmpty()) content->setSize(window->size());
    // Below, the app once prepared; above, the overlay.
    appLayer_ = new QQuickItem(content);
    appLayer_->setSize(content->size());
    connect(content, &QQuickItem::widthChanged, appLayer_, [this, content] { appLayer_->setWidth(content->width()); });
    connect(content, &QQuickItem::heightChanged, appLayer_, [this, content] { appLayer_->setHeight(content->height()); });
    overlay_ = new BootOverlay(bootScreenOptions_, state_.bootStatus, content);
    connect(overlay_, &BootOverlay::removedChanged, this, [this, content] {
        startupMark("overlay-removed");
        afterNextFrame([this] { emit pageShown(); });
        // From now on the overlay is gone for good, and these tell of later trouble.
        notices_ = new AppNotices(bootScreenOptions_, content);
        notices_->setZ(0.5);
        connect(notices_, &AppNotices::noticeChanged, this, [this] {
            afterNextFrame([this] {
                if (notices_ && !notices_->shownTitle().isEmpty())
                    emit errorShown(notices_->shownTitle(), notices_->shownMessage());
            });
        });
        updateNotices();
    });
    statusSubscription_ = state_.bootStatus->subscribe([this](const BootStatus& status) {
        if (notices_) updateNotices();
        if (!status.message || !overlay_ || overlay_->removed() || !overlay_->screen()) return;
        afterNextFrame([this] {
            RuvoBootScreen* screen = overlay_ ? overlay_->screen() : nullptr;
            QQuickItem* view = screen ? screen->errorView() : nullptr;
            if (view) emit errorShown(view->property("title").toString(), view->property("message").toString());
        });
    });
}

void BootHost::afterNextFrame(std::function<void()> fn) {
    if (!window_) return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        window_, &QQuickWindow::frameSwapped, this,
        [connection, fn = std::move(fn)] {
            QObject::disconnect(*connection);
            fn();
        },
        Qt::QueuedConnection);
    window_->update();
}

BootHost::~BootHost() {
    state_.bootStatus->unsubscribe(statusSubscription_);
    state_.bootStatus->unsubscribe(showSubscription_);
}

void BootHost::showWhenReady(std::chrono::milliseconds wait) {
    if (!state_.setupDesktop) return;
    // Until the window is shown it has no graphics to set up and no frame to draw, so
    // the UI thread is free to register the page and apply the reply; the first frame
    // then shows the page (or the error) rather than the boot screen followed by it.
    const bool hide = shouldHideWindowOnStart(false);
    auto show = [this, hide] {
        if (shown_) return;
        shown_ = true;
        startupMark("show");
        state_.setupDesktop(hide);
        if (hide) announceFirstFrame(state_);
        else afterNextFrame([this] { announceFirstFrame(state_); });
    };
    showSubscription_ = state_.bootStatus->subscribe([show](const BootStatus& status) {
        if (status.ready || status.message) show();
    });
    const BootStatus now = state_.bootStatus->value();
    if (hide || now.ready || now.message || wait <= std::chrono::milliseconds(0)) {
        show();
        return;
    }
    // A program slow to start gets its boot screen after all.
    QTimer::singleShot(wait, this, show);
}

void BootHost::start() {
    QTimer::singleShot(0, this, [this] { boot(); });
}

void BootHost::boot() {
    try {
        prepareApp(state_);
    } catch (const std::exception& e) {
        state_.bootStatus->set(BootStatus{BootStage::preparing, std::string(e.what()), false});
        return;
    }
    state_.bootStatus->set(BootStatus{BootStage::startingUp, std::nullopt, false});
    prepared_ = true;
    buildApp(nullptr);
}

void BootHost::start(EarlyStart& early, std::chrono::milliseconds firstFrameWait) {
    // The window exists only now; preparation ran without it.
    showWhenReady(firstFrameWait);
    if (early.prepareError()) {
        state_.bootStatus->set(BootStatus{BootStage::preparing, *early.prepareError(), false});
        return;
    }
    state_.bootStatus->set(BootStatus{BootStage::startingUp, std::nullopt, false});
    prepared_ = true;
    buildApp(&early);
}

void BootHost::buildApp(EarlyStart* early) {
    RuvoAppOptions options;
    options.backend.pageUrl = state_.pageUrl;
    options.backend.assetsDir = state_.assetsDir;
    options.backend.bootScreen = "ruvo";
    options.backend.bootScreenOptions = bootScreenOptions_;
    options.extensions = extensions_;
    // The session's status passes through here: a backend that cannot be reached is
    // said so while it is retried, and once the program has failed nothing the session
    // still reports can cover the program's last words.
    appStatus_ = std::make_shared<BootStatusObservable>(state_.bootStatus->value());
    appStatus_->subscribe([this](const BootStatus& status) { publishAppStatus(status); });
    options.backend.bootStatus = appStatus_;
    if (!state_.developerMode()) {
        // The production app: the program runs in this process.
        options.backend.channelBuilder = state_.channelBuilder();
        options.backend.dataChannelFactory = std::make_shared<PythonBridgeDataChannelFactory>();
    }
    app_ = std::make_unique<RuvoApp>(std::move(options), appLayer_);
    // Every report of the session, also one that leaves its status unchanged (a retry).
    app_->backend()->addListener([this] {
        publishAppStatus(appStatus_->value());
        if (notices_) updateNotices();
    });
    if (state_.developerMode()) return;
    QPointer<BootHost> self(this);
    auto failed = [self](const std::string& message) {
        if (self) self->onProgramFailed(message);
    };
    if (early) early->onProgramFailed(std::move(failed));
    else runPythonApp(state_, state_.originalArgs, std::move(failed));
}

void BootHost::onProgramFailed(const std::string& message) {
    programFailed_ = true;
    if (app_) app_->backend()->dispose();
    state_.bootStatus->set(BootStatus{BootStage::startingUp, message, false});
}

void BootHost::updateNotices() {
    const RuvoBackend* backend = app_ ? app_->backend().get() : nullptr;
    const bool reconnecting = !programFailed_ && backend && !backend->disposed() && backend->isLoading();
    auto state = std::make_pair(state_.bootStatus->value().message, reconnecting);
    if (noticeState_ != state) {
        noticeState_ = state;
        notices_->setSessionState(state.first, state.second);
    }
    if (backend && backend->appErrorCount() != appErrorsShown_) {
        appErrorsShown_ = backend->appErrorCount();
        notices_->showAppError(backend->appError());
    }
}

void BootHost::publishAppStatus(BootStatus status) {
    if (programFailed_) return;
    const RuvoBackend* backend = app_ ? app_->backend().get() : nullptr;
    if (backend && !status.ready && !status.message && backend->isLoading() && !backend->error().empty())
        status.message = "Cannot connect to " + state_.pageUrl + ": " + backend->error() + ". Retrying...";
    state_.bootStatus->set(std::move(status));
}

}  // namespace qm
