/*
 * Hosts a control tree in a real Qt Quick window, with the backend's transport replaced by a
 * recorder. A map becomes controls, ControlRoot turns them into widgets, and frame() flushes
 * pending builds and waits for a swap; geometry and pixels are read after that. Input is
 * synthesised and sent straight to the window, and what the controls report travels through the
 * backend into the shared packet list, which events() and updates() decode. Clicks, typing and
 * moveMouse finish with a frame, while the stamped raw input does not, so its callers must call
 * frame() or pump() before looking at results.
 */
#include "tests/render/render_harness.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "parsers/icon_table.h"
#include "protocol/bodies.h"
#include "protocol/codec.h"
#include "protocol/message.h"
#include "render/guard.h"

namespace qm {

namespace {

// One application for the whole test process, made on first use and never torn
// down (Qt objects of earlier tests may still be queued for deletion).
void ensureApplication() {
    if (QGuiApplication::instance()) return;
    // Must be set before the first window exists, because Qt Quick reads it when it creates its
    // render loop. The basic loop renders on the GUI thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    // QGuiApplication keeps references to argc and argv for its whole life, so they must not be
    // ordinary locals.
    static int argc = 1;
    static char name[] = "render_test";
    static char* argv[] = {name, nullptr};
    new GuardedApplication(argc, argv);
}

}  // namespace

// Records what the session sends; connects at once.
struct RenderHarness::Channel final : RuvoBackendChannel {
    // The list is shared with the harness, which can thus read packets without reaching into the
    // channel the backend owns.
    explicit Channel(std::shared_ptr<std::vector<QByteArray>> sent) : sent(std::move(sent)) {}
    // Reports back before returning, so connecting needs no event loop.
    void connect(OnConnected done) override { done(QString()); }
    void send(const QByteArray& packet) override { sent->push_back(packet); }
    void disconnect() override {}
    bool isLocalConnection() const override { return true; }
    int defaultReconnectIntervalMs() const override { return 1000; }
    std::shared_ptr<std::vector<QByteArray>> sent;
};

// Only the packet list is made in the initialiser; the window has to wait for the body, since no
// QQuickWindow may be built before the application exists.
RenderHarness::RenderHarness(QSize windowSize, ExtensionList appExtensions)
    : sent_(std::make_shared<std::vector<QByteArray>>()) {
    ensureApplication();
    RuvoBackendOptions options;
    options.pageUrl = "tcp://test";
    // Both callbacks are dropped, so this channel never delivers a packet or a disconnect; input
    // from the backend side goes through handleMessage instead.
    options.channelBuilder = [sent = sent_](RuvoBackendChannel::OnDisconnect, RuvoBackendChannel::OnPacket) {
        return std::unique_ptr<RuvoBackendChannel>(std::make_unique<Channel>(sent));
    };
    backend_ = RuvoBackend::create(std::move(options));
    backend_->connect();
    // Registered: from here on events go out instead of waiting in the queue.
    backend_->handleMessage(Message{MessageAction::registerClient, Map{{"page_patch", Map{}}}});
    // Discards what connecting and registering sent, so a test's log starts empty.
    sent_->clear();

    session_ = std::make_unique<RenderSession>(makeExtensionList(std::move(appExtensions)));
    session_->openUrl = [](const Value&) {};
    window_ = std::make_unique<QQuickWindow>();
    window_->setColor(Qt::white);
    window_->resize(windowSize);
    // Sizes the root item now instead of waiting for the window's resize event, so the first
    // layout already has the full area.
    window_->contentItem()->setSize(windowSize);
    root_ = new ControlRoot(session_.get(), window_->contentItem());
    window_->show();
    frame();
}

// The order matters: the control is detached while window and session still exist, then the
// widgets go with the window before the session they were built with. The control tree follows,
// and the backend it was created on is disposed last.
RenderHarness::~RenderHarness() {
    root_->setControl(nullptr);
    window_.reset();
    session_.reset();
    shown_.reset();
    backend_->dispose();
}

ControlPtr RenderHarness::show(const Map& controlMap) {
    shown_ = Control::fromMap(controlMap, backend_);
    root_->setControl(shown_);
    frame();
    return shown_;
}

// An unknown id is ignored. Nothing is drawn here, so call frame() before checking the effect.
void RenderHarness::update(std::int64_t id, const Map& props) {
    if (auto c = control(id)) c->update(props, true);
}

ControlPtr RenderHarness::control(std::int64_t id) const { return backend_->findControl(id); }

// update() merely requests a frame, so the local loop runs until the swap is signalled. The timer
// ends the wait after two seconds if no swap comes, for instance when the window is not exposed;
// the test then carries on without a failure from here.
void RenderHarness::frame() {
    session_->flushBuilds();
    window_->update();
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(window_.get(), &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    guard.start(2000);
    loop.exec();
    // Builds queued by that frame's events land in the next one; settle them too.
    QCoreApplication::processEvents();
}

// Requesting an update on each pass keeps animations drawing. The closing frame() comes on top, so
// the call can last longer than `ms`.
void RenderHarness::pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window_->update();
    }
    frame();
}

// A step of 40 runs as 16, 16 and 8. The time must be raised before advance(), which makes the
// animations read elapsed(). Zero or less does nothing.
void SteppedAnimationClock::advanceBy(int ms) {
    for (int left = ms; left > 0; left -= 16) {
        ms_ += std::min(left, 16);
        QAnimationDriver::advance();
    }
}

ControlWidget* RenderHarness::widget(std::int64_t id) const { return root_->findWidget(id); }

QRectF RenderHarness::geometry(std::int64_t id) const {
    ControlWidget* w = widget(id);
    if (!w || !w->isVisible()) return {};
    // Mapping the rectangle rather than its corner includes scaling and other transforms of the
    // parents.
    return w->mapRectToScene(QRectF(QPointF(0, 0), w->size()));
}

// Flushing first lets the image include updates that have not been built yet; grabWindow renders
// by itself, so no frame() is needed. At a pixel ratio of 2, a 400 x 300 window yields 800 x 600
// and is scaled back.
QImage RenderHarness::grab() {
    session_->flushBuilds();
    QImage img = window_->grabWindow();
    // Probes use logical coordinates.
    if (img.devicePixelRatio() != 1.0) img = img.scaled(window_->size());
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Renders the whole window for each call; to probe many points, call grab() once and read from
// that image.
QColor RenderHarness::pixel(QPointF at) { return grab().pixelColor(at.toPoint()); }

void RenderHarness::saveScreenshot(const QString& path) { grab().save(path); }

// The control has to be on screen and laid out, because the point comes from its current geometry.
void RenderHarness::click(std::int64_t id) { clickAt(geometry(id).center()); }

void RenderHarness::clickAt(QPointF point, Qt::MouseButton button) {
    const QPointF global = window_->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &press);
    // `buttons` describes the state after the event, so a release lists none while the press lists
    // the button itself.
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &release);
    frame();
}

void RenderHarness::holdAt(QPointF point, int ms, Qt::MouseButton button) {
    const QPointF global = window_->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &press);
    // The event loop runs while the button is down, which lets long-press timers fire before the
    // release.
    pump(ms);
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &release);
    frame();
}

void RenderHarness::type(const QString& text) {
    for (QChar ch : text) {
        // The key code is 0 and only the text is set, so this suits text input; use key() for
        // handlers that look at key codes.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(window_.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(window_.get(), &release);
    }
    frame();
}

MethodResult RenderHarness::invoke(std::int64_t id, const std::string& method, Map args) {
    MethodResult result = call(id, method, Value(std::move(args)), 1000);
    frame();
    return result;
}

void RenderHarness::moveMouse(QPointF point) {
    QMouseEvent move(QEvent::MouseMove, point, window_->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &move);
    frame();
}

void RenderHarness::key(int key, Qt::KeyboardModifiers modifiers) {
    // Keys go to the active window; a real keyboard user has it active.
    if (!window_->isActive()) {
        // Activation is asynchronous, so the loop below pumps until it takes effect. After two
        // seconds the key is sent anyway.
        window_->requestActivate();
        QElapsedTimer t;
        t.start();
        while (!window_->isActive() && t.elapsed() < 2000) pump(10);
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(window_.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(window_.get(), &release);
    frame();
}

std::int64_t RenderHarness::focusedControl() const {
    // Focus may sit on an inner item such as an editor, so the search climbs to the nearest
    // enclosing ControlWidget. A widget without a control also gives 0.
    for (QQuickItem* item = window_->activeFocusItem(); item; item = item->parentItem())
        if (auto* widget = dynamic_cast<ControlWidget*>(item)) return widget->control() ? widget->control()->id() : 0;
    return 0;
}

namespace {
void sendStamped(QQuickWindow& window, QInputEvent& e, RenderSession& session) {
    // Without a clock in the session the stamp is 0. With one, code that measures time between
    // events follows the test's clock instead of the machine's.
    e.setTimestamp(static_cast<quint64>(session.clockMs ? session.clockMs() : 0));
    QCoreApplication::sendEvent(&window, &e);
}
}  // namespace

void RenderHarness::mouseDown(QPointF at, Qt::MouseButton button) {
    QMouseEvent e(QEvent::MouseButtonPress, at, window_->mapToGlobal(at), button, button, Qt::NoModifier);
    sendStamped(*window_, e, *session_);
}

void RenderHarness::mouseMove(QPointF at, Qt::MouseButtons held) {
    QMouseEvent e(QEvent::MouseMove, at, window_->mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
    sendStamped(*window_, e, *session_);
}

void RenderHarness::mouseUp(QPointF at, Qt::MouseButton button) {
    QMouseEvent e(QEvent::MouseButtonRelease, at, window_->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    sendStamped(*window_, e, *session_);
}

void RenderHarness::wheel(QPointF at, QPoint angleDelta) {
    // The empty pixel delta and missing scroll phase make this look like a notched mouse wheel,
    // not a trackpad.
    QWheelEvent e(at, window_->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    sendStamped(*window_, e, *session_);
}

void RenderHarness::pinch(QPointF at, double scale, int steps) {
    // Each event carries a relative increase, so the steps multiply: for scale 2 in 5 steps the
    // factor is about 1.149, the value sent about 0.149, and 1.149 to the fifth power is about 2.
    // `scale` must be positive; fewer than one step counts as one.
    const double step = std::pow(scale, 1.0 / std::max(1, steps));
    auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, window_->mapToGlobal(at), value,
                              QPointF(), 1);
        sendStamped(*window_, e, *session_);
    };
    send(Qt::BeginNativeGesture, 0.0);
    for (int i = 0; i < std::max(1, steps); ++i) send(Qt::ZoomNativeGesture, step - 1.0);
    send(Qt::EndNativeGesture, 0.0);
}

// Polls with a fresh xprop process until the root window names a manager, because a started
// process has not necessarily taken over yet. After five seconds it gives up quietly.
WindowManagerProcess::WindowManagerProcess() : process_(std::make_unique<QProcess>()) {
    process_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    process_->waitForStarted(5000);
    QElapsedTimer t;
    t.start();
    // The manager is up once it has claimed the root window.
    while (t.elapsed() < 5000) {
        QProcess probe;
        probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        probe.waitForFinished(2000);
        if (probe.readAllStandardOutput().contains("window id")) break;
    }
}

// Asks the manager to exit and gives it three seconds; QProcess kills it on destruction if it is
// still running.
WindowManagerProcess::~WindowManagerProcess() {
    process_->terminate();
    process_->waitForFinished(3000);
}

// Moves focus directly, so no control sees a Tab key event. Without a focused item the chain
// starts at the window's content item.
void RenderHarness::tab() {
    QQuickItem* from = window_->activeFocusItem() ? window_->activeFocusItem() : window_->contentItem();
    if (QQuickItem* next = from->nextItemInFocusChain(true)) next->forceActiveFocus(Qt::TabFocusReason);
}

// Unlike the other key(), this sends one half of a keystroke, does not activate the window and
// draws nothing.
void RenderHarness::key(QEvent::Type type, int qtKey, bool autoRepeat, const QString& text) {
    QKeyEvent e(type, qtKey, Qt::NoModifier, text, autoRepeat);
    sendStamped(*window_, e, *session_);
}

MethodResult RenderHarness::call(std::int64_t id, const std::string& method, Value args, int timeoutMs) {
    std::optional<MethodResult> result;
    ControlPtr c = control(id);
    if (!c) return MethodResult::fail("no control " + std::to_string(id));
    // The method gets `timeoutMs` itself, and the loop below waits 500 ms longer, so the caller
    // receives the method's own timeout result rather than "no answer".
    c->invokeMethod(method, args, std::chrono::milliseconds(timeoutMs), [&](MethodResult r) { result = std::move(r); });
    QElapsedTimer t;
    t.start();
    while (!result && t.elapsed() < timeoutMs + 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result ? *result : MethodResult::fail("no answer");
}

namespace {
std::vector<Message> decodeSent(const std::vector<QByteArray>& packets) {
    std::vector<Message> out;
    for (const QByteArray& p : packets) {
        // Only packets that start with a 0 byte are decoded, and that byte is skipped because it
        // is not part of the MessagePack data. The empty check must come first, before p[0] is
        // read.
        if (p.isEmpty() || p[0] != 0) continue;
        const auto* data = reinterpret_cast<const std::uint8_t*>(p.constData());
        out.push_back(Message::fromList(decodeMsgpack({data + 1, static_cast<std::size_t>(p.size() - 1)})));
    }
    return out;
}
}  // namespace

// Decodes the whole log on each call and consumes nothing; use clearSent() to look at one step
// alone.
std::vector<RenderHarness::SentEvent> RenderHarness::events() const {
    std::vector<SentEvent> out;
    for (const Message& m : decodeSent(*sent_))
        if (m.action == MessageAction::controlEvent)
            out.push_back({m.body.get("target").asInt(), m.body.get("name").asString(), m.body.get("data")});
    return out;
}

std::vector<RenderHarness::SentUpdate> RenderHarness::updates() const {
    std::vector<SentUpdate> out;
    for (const Message& m : decodeSent(*sent_))
        if (m.action == MessageAction::updateControl) out.push_back({m.body.get("id").asInt(), m.body.get("props").asMap()});
    return out;
}

void RenderHarness::clearSent() { sent_->clear(); }

// `props` is taken by value so that its entries can be moved into the result.
Map ctl(const char* type, std::int64_t id, Map props) {
    Map m{{"_c", type}, {"_i", id}};
    for (auto& [k, v] : props) m.set(k, std::move(v));
    return m;
}

// Each channel is compared by itself and alpha is ignored.
bool colorsNear(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// value() throws for an unknown name, so a misspelling stops the test here.
std::int64_t icon(std::string_view name) { return iconCode(kMaterialIconSet, name).value(); }

int countNear(const QImage& img, QRect area, QColor color, int tolerance) {
    int n = 0;
    // bottom() and right() of a QRect are the last row and column inside it, hence <=: a 10 x 10
    // area at the origin covers 0 to 9. The area must lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (colorsNear(img.pixelColor(x, y), color, tolerance)) ++n;
    return n;
}

}  // namespace qm
