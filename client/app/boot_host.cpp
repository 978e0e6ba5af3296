#include "app/boot_host.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace qm {

BootHost::BootHost(StartupState& state, QQuickWindow* window, Map bootScreenOptions, ExtensionList extensions)
    : QObject(window),
      state_(state),
      window_(window),
      bootScreenOptions_(std::move(bootScreenOptions)),
      extensions_(std::move(extensions)) {
    QQuickItem* content = window->contentItem();
    // Below, the app once prepared; above, the overlay.
    appLayer_ = new QQuickItem(content);
    appLayer_->setSize(content->size());
    connect(content, &QQuickItem::widthChanged, appLayer_, [this, content] { appLayer_->setWidth(content->width()); });
    connect(content, &QQuickItem::heightChanged, appLayer_, [this, content] { appLayer_->setHeight(content->height()); });
    overlay_ = new BootOverlay(bootScreenOptions_, state_.bootStatus, content);
    connect(overlay_, &BootOverlay::removedChanged, this, [this] {
        if (!window_) return;
        // The overlay is gone: the next frame is the first one showing the page.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(
            window_, &QQuickWindow::frameSwapped, this,
            [this, connection] {
                disconnect(*connection);
                emit pageShown();
            },
            Qt::QueuedConnection);
        window_->update();
    });
}

BootHost::~BootHost() = default;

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
    buildApp();
}

void BootHost::buildApp() {
    RuvoAppOptions options;
    options.backend.pageUrl = state_.pageUrl;
    options.backend.assetsDir = state_.assetsDir;
    options.backend.bootScreen = "ruvo";
    options.backend.bootScreenOptions = bootScreenOptions_;
    options.backend.bootStatus = state_.bootStatus;
    options.extensions = extensions_;
    if (!state_.developerMode()) {
        // The production app: the program runs in this process.
        options.backend.channelBuilder = state_.channelBuilder();
        options.backend.dataChannelFactory = std::make_shared<PythonBridgeDataChannelFactory>();
        QPointer<BootHost> self(this);
        auto status = state_.bootStatus;
        runPythonApp(state_, state_.originalArgs, [self, status](const std::string& message) {
            if (!self) return;
            status->set(BootStatus{BootStage::startingUp, message, false});
        });
    }
    app_ = std::make_unique<RuvoApp>(std::move(options), appLayer_);
}

}  // namespace qm
