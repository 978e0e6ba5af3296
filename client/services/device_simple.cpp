// Services whose desktop answer is small: "HapticFeedback", "BrowserContextMenu" and
// "SemanticsService".

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QQuickWindow>

#include "parsers/control_parsers.h"
#include "parsers/enums.h"
#include "parsers/literals.h"
#include "services/method_service.h"
#include "services/window.h"

namespace qm {
namespace {

// A desktop has no vibration motor: each effect is accepted and does nothing.
class HapticFeedbackService final : public MethodService {
public:
    explicit HapticFeedbackService(const ControlPtr& c) : MethodService(c, "HapticFeedbackService", "HapticFeedback") {}

protected:
    // Both parameters after the name matter little here: the arguments are ignored, and a known
    // effect resolves with an empty value at once, so the caller can't tell it from one that was
    // performed.
    void onMethod(const std::string& method, const Map&, MethodReply reply) override {
        if (method == "heavy_impact" || method == "light_impact" || method == "medium_impact" || method == "vibrate" ||
            method == "selection_click")
            return reply.resolve(Value());
        unknownMethod(method);
    }
};

// Only a client running inside a browser has a browser menu to switch.
class BrowserContextMenuService final : public MethodService {
public:
    explicit BrowserContextMenuService(const ControlPtr& c)
        : MethodService(c, "BrowserContextMenuService", "BrowserContextMenu") {}

protected:
    void onMethod(const std::string& method, const Map&, MethodReply reply) override {
        // Switching the menu off and on get the same empty answer, and no state is kept between
        // the two calls.
        if (method == "disable_menu" || method == "enable_menu") return reply.resolve(Value());
        unknownMethod(method);
    }
};

// ---- SemanticsService ----------------------------------------------------------------------

// One desktop setting read through the settings portal; nothing without a portal.
std::optional<QVariant> portalSetting(const QString& ns, const QString& key) {
    static const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The order of the tests matters: the bus interface is null without a connection, so it must
    // be checked before it is used. Asking for the registered name first also avoids a call that
    // could make the bus try to start the service.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kPortal)) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("Read"));
    call << ns << key;
    // This blocks the calling thread for up to 500 ms per setting. A timeout comes back as an
    // error message, which the next check turns into "no value".
    const QDBusMessage answer = bus.call(call, QDBus::Block, 500);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return std::nullopt;
    QVariant v = answer.arguments().front();
    // The portal wraps the value in a variant, sometimes twice.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    // By now a uint 1 inside two variants has become the plain uint 1, so callers can compare it
    // directly with an ordinary QVariant.
    return v;
}

// The fallback counts only when the portal gave no value at all. A setting that was read but
// differs from the expected value gives false, even when the fallback is true.
bool settingIs(const QString& ns, const QString& key, const QVariant& expected, bool fallback) {
    const auto v = portalSetting(ns, key);
    return v ? *v == expected : fallback;
}

// The accessible object an announcement is read from.
class Announcer final : public QAccessibleObject {
public:
    Announcer(QObject* object, QWindow* window) : QAccessibleObject(object), window_(window) {}
    QString message;
    bool assertive = false;

    QAccessibleInterface* parent() const override {
        // The QPointer turns null when the window is destroyed, so an announcer that outlives its
        // window reports no parent instead of following a dangling pointer.
        return window_ ? QAccessible::queryAccessibleInterface(window_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // Only the name carries the message. Other kinds of text, such as the description or the
    // value, come back empty.
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? message : QString(); }
    QAccessible::Role role() const override { return assertive ? QAccessible::AlertMessage : QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // The object has no visual counterpart in the window, so it reports itself as invisible
        // and exists only for assistive technology.
        s.invisible = true;
        return s;
    }

private:
    QPointer<QWindow> window_;
};

// Answers announcements and feature queries. An announcement reuses one accessible object, made on
// first use and released in onStop(), while a feature query reads the desktop settings afresh each
// time.
class SemanticsServiceControl final : public MethodService {
public:
    explicit SemanticsServiceControl(const ControlPtr& c) : MethodService(c, "SemanticsServiceControl", "SemanticsService") {}

protected:
    void onMethod(const std::string& method, const Map& args, MethodReply reply) override {
        if (method == "announce_message") {
            const auto rtl = parseBool(args.get("rtl"));
            // The throw leaves before announce() runs, so a call without a usable rtl neither
            // speaks nor resolves through the line below.
            if (!rtl) throw std::invalid_argument("Invalid argument (rtl): Must not be null");
            // Polite is the default handed to the parser, and whatever parses to something other
            // than Assertive is announced as polite too.
            const Assertiveness how = parseAssertiveness(args.get("assertiveness"), Assertiveness::Polite).value();
            announce(textArg(args.get("message")), how == Assertiveness::Assertive);
            return reply.resolve(Value());
        }
        if (method == "announce_tooltip") {
            announce(textArg(args.get("message")), false);
            return reply.resolve(Value());
        }
        if (method == "get_accessibility_features") return reply.resolve(features());
        unknownMethod(method);
    }

private:
    // Assistive technology reads accessible objects, not free text: the message becomes the
    // name of an accessible object under the window, announced as an alert (assertive) or a
    // name change (polite).
    void announce(const std::string& message, bool assertive) {
        QQuickWindow* window = desktopWindow();
        // Without a window there is nothing to attach the message to, so it is dropped, and the
        // caller still gets a normal answer.
        if (!window) return;
        if (!announcer_) {
            announcer_ = std::make_unique<QObject>();
            auto* iface = new Announcer(announcer_.get(), window);
            // Registering hands the interface to Qt's accessibility cache, which owns it from then
            // on. Only the id is kept here, and the interface must be released through that id,
            // not with delete.
            announcerId_ = QAccessible::registerAccessibleInterface(iface);
        }
        // The downcast holds because the id comes from the one registration above, which stores an
        // Announcer.
        auto* iface = static_cast<Announcer*>(QAccessible::accessibleInterface(announcerId_));
        iface->message = QString::fromStdString(message);
        iface->assertive = assertive;
        // The text and role are already updated at this point, so the object is current even when
        // no assistive technology is listening; only the event is skipped.
        if (!QAccessible::isActive()) return;
        QAccessibleEvent event(iface, assertive ? QAccessible::Alert : QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }

    void onStop() override {
        // The interface goes before the QObject it describes. Clearing both the id and the object
        // lets a later announce() build a new pair, since it tests announcer_ to decide.
        if (announcerId_) QAccessible::deleteAccessibleInterface(announcerId_);
        announcerId_ = 0;
        announcer_.reset();
    }

    // Makes up to six blocking portal reads, one after another, so with a portal that never
    // answers the 500 ms limits add up to about 3 seconds.
    static Map features() {
        const QString a11y = QStringLiteral("org.gnome.desktop.a11y.interface");
        const QString iface = QStringLiteral("org.gnome.desktop.interface");
        // The setting is phrased the other way round, hence the negation. With no portal the
        // fallback is true, so animations count as enabled and this becomes false. The result
        // feeds both disable_animations and reduce_motion.
        const bool noAnimations = !settingIs(iface, QStringLiteral("enable-animations"), true, true);
        // Either source is enough. The second setting is read only when the first did not match,
        // which saves a bus call.
        const bool highContrast = settingIs(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"),
                                            1u, false) ||
                                  settingIs(a11y, QStringLiteral("high-contrast"), true, false);
        return Map{
            {"accessible_navigation",
             QAccessible::isActive() ||
                 settingIs(QStringLiteral("org.gnome.desktop.a11y.applications"),
                           QStringLiteral("screen-reader-enabled"), true, false)},
            {"bold_text", false},
            {"disable_animations", noAnimations},
            {"high_contrast", highContrast},
            {"invert_colors", settingIs(QStringLiteral("org.gnome.desktop.a11y.magnifier"),
                                        QStringLiteral("invert-lightness"), true, false)},
            {"reduce_motion", noAnimations},
            {"on_off_switch_labels", settingIs(a11y, QStringLiteral("show-status-shapes"), true, false)},
            {"supports_announcements", true},
        };
    }

    std::unique_ptr<QObject> announcer_;
    // Zero means that no interface is registered; onStop() relies on this to skip the release.
    QAccessible::Id announcerId_ = 0;
};

}  // namespace

// The return type is spelled out because the lambda would otherwise return a pointer to the
// derived service instead of the base type.
QM_REGISTER_SERVICE("HapticFeedback", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    return std::make_shared<HapticFeedbackService>(c);
});
QM_REGISTER_SERVICE("BrowserContextMenu", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    return std::make_shared<BrowserContextMenuService>(c);
});
QM_REGISTER_SERVICE("SemanticsService", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    return std::make_shared<SemanticsServiceControl>(c);
});

}  // namespace qm
