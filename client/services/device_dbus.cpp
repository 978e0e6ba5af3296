// Services backed by desktop daemons over D-Bus: "Wakelock" (the screen saver's inhibit),
// "Battery" (UPower), "Connectivity" (NetworkManager) and "ScreenBrightness" (the sysfs
// backlight, changed through logind). Each works without its daemon: see the notes per class.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "parsers/literals.h"
#include "services/dbus_util.h"
#include "services/method_service.h"

namespace qm {
namespace {

using Weak = std::weak_ptr<RuvoService>;

// D-Bus callbacks run after onMethod has returned, so they report a failure through the reply
// instead of throwing.
void fail(const MethodReply& reply, const std::string& message) { reply.reject("Exception: " + message); }

// ---- Wakelock ------------------------------------------------------------------------------

// Holds the screen saver's inhibit while enabled. The screen saver drops it by itself when
// this client's bus connection closes, so a crash never leaves the screen awake for good.
// Without a screen saver on the session bus, "enable" fails rather than pretending.
class WakelockService final : public MethodService {
public:
    explicit WakelockService(const ControlPtr& c) : MethodService(c, "WakelockService", "Wakelock") {}

protected:
    void onMethod(const std::string& method, const Map&, MethodReply reply) override {
        if (method == "is_enabled") return reply.resolve(cookie_.has_value());
        if (method == "enable") {
            // Already held, so this succeeds without a second Inhibit; one UnInhibit is then
            // enough to let the screen sleep again.
            if (cookie_) return reply.resolve(Value());
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (!dbus::hasService(bus, kService)) return fail(reply, "No screen saver is running to keep the screen awake");
            QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
            m << QCoreApplication::applicationName() << QStringLiteral("Requested by the application");
            // A weak reference keeps a pending call from extending the service's life. The reply
            // is captured separately, so the backend gets its answer even when the service has
            // gone by then.
            Weak weak = weak_from_this();
            return dbus::call(bus, m, [weak, reply](const QDBusMessage& answer) {
                auto self = std::static_pointer_cast<WakelockService>(weak.lock());
                if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
                    return fail(reply, "Could not keep the screen awake: " + dbus::errorText(answer).toStdString());
                const uint cookie = answer.arguments().front().toUInt();
                // Two enables sent close together both pass the early check, because the cookie is
                // stored only when an answer arrives. If the first answer brings 7, it is kept;
                // the second, bringing 8, is released at once and still resolves, as 7 keeps the
                // screen awake.
                if (!self || self->cookie_) {
                    release(cookie);  // disposed or enabled twice meanwhile: keep one inhibit only
                } else {
                    self->cookie_ = cookie;
                }
                reply.resolve(Value());
            });
        }
        if (method == "disable") {
            // The member is emptied as the cookie is taken out, so a later disable or onStop finds
            // nothing and the same cookie is not released twice.
            if (cookie_) release(*std::exchange(cookie_, std::nullopt));
            return reply.resolve(Value());
        }
        unknownMethod(method);
    }
    void onStop() override {
        if (cookie_) release(*std::exchange(cookie_, std::nullopt));
    }

private:
    // Static because it must also work when the service is already gone and only the cookie from a
    // late answer is left. The message is sent without waiting for a reply, so a failed release is
    // not reported.
    static void release(uint cookie) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
        m << cookie;
        QDBusConnection::sessionBus().send(m);
    }

    // The screen saver uses one string as both its bus name and its interface name, which is why
    // this constant is passed twice when a call is built.
    static inline const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    // Has a value only while this service holds an inhibit. is_enabled reads it directly and does
    // not ask the daemon, so inhibits taken by other programs do not show.
    std::optional<uint> cookie_;
};

// ---- Battery -------------------------------------------------------------------------------

const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerDevice = QStringLiteral("org.freedesktop.UPower.Device");
const QString kDisplayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
// PropertiesChanged is emitted on this standard interface and not on the daemon's own one, so the
// subscriptions below name it together with the daemon's object path.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// UPower's device states by name; "empty" is still a battery running down.
std::string batteryState(const QVariantMap& props) {
    // A property missing from the map reads as false here and as 0 in the switch, so an incomplete
    // or empty map gives "unknown" instead of failing.
    if (props.value(QStringLiteral("IsPresent")).toBool() == false) return "unknown";
    // Several codes share a name, so a move from 2 to 6 yields "discharging" both times and
    // refreshState does not report it as a change.
    switch (props.value(QStringLiteral("State")).toUInt()) {
    case 1: return "charging";
    case 2: return "discharging";
    case 3: return "discharging";
    case 4: return "full";
    case 5: return "connectedNotCharging";
    case 6: return "discharging";
    default: return "unknown";
    }
}

// Reads UPower's summary device on the system bus. Without UPower or a battery the level is
// null (with its debug line) and the state "unknown"; battery-save mode is the power
// profile daemon's "power-saver", false without it.
class BatteryService final : public MethodService {
public:
    explicit BatteryService(const ControlPtr& c) : MethodService(c, "BatteryService", "Battery") {}

protected:
    void onStart() override { updateListeners(); }
    void onUpdate() override { updateListeners(); }
    // Besides ending the signals, this makes a reply still on its way harmless: refreshState
    // returns early when it finds no subscription.
    void onStop() override { subscription_.reset(); }

    void onMethod(const std::string& method, const Map&, MethodReply reply) override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (method == "get_battery_level") {
            // A missing battery is an expected condition, so the request resolves with null and
            // leaves the reason in the debug output; it is not rejected.
            auto unavailable = [reply](const std::string& why) {
                debugPrint("BatteryService.get_battery_level: unavailable battery level (" + why + ")");
                reply.resolve(Value());
            };
            if (!dbus::hasService(bus, kUPower)) return unavailable("UPower is not running");
            return dbus::getAll(bus, kUPower, kDisplayDevice, kUPowerDevice,
                                [unavailable, reply](const QString& error, const QVariantMap& p) {
                                    if (!error.isEmpty()) return unavailable(error.toStdString());
                                    if (!p.value(QStringLiteral("IsPresent")).toBool())
                                        return unavailable("no battery present");
                                    // UPower gives the percentage as a fraction-bearing number,
                                    // and the reply carries the nearest whole one: 79.6 becomes
                                    // 80.
                                    reply.resolve(static_cast<long long>(
                                        std::lround(p.value(QStringLiteral("Percentage")).toDouble())));
                                });
        }
        if (method == "get_battery_state") {
            if (!dbus::hasService(bus, kUPower)) return reply.resolve("unknown");
            return dbus::getAll(bus, kUPower, kDisplayDevice, kUPowerDevice,
                                [reply](const QString& error, const QVariantMap& p) {
                                    reply.resolve(error.isEmpty() ? batteryState(p) : "unknown");
                                });
        }
        if (method == "is_in_battery_save_mode") {
            const QString ppd = QStringLiteral("net.hadess.PowerProfiles");
            if (!dbus::hasService(bus, ppd)) return reply.resolve(false);
            return dbus::getAll(bus, ppd, QStringLiteral("/net/hadess/PowerProfiles"), ppd,
                                [reply](const QString&, const QVariantMap& p) {
                                    // The error text is ignored on purpose of the fallback: a
                                    // failed read comes with an empty map, the profile then reads
                                    // as an empty string, and the comparison gives false.
                                    reply.resolve(p.value(QStringLiteral("ActiveProfile")).toString() ==
                                                  QLatin1String("power-saver"));
                                });
        }
        unknownMethod(method);
    }

private:
    // Subscribed only while the backend listens for "state_change".
    void updateListeners() {
        const bool want = wants("state_change");
        if (!want) {
            subscription_.reset();
            // Forgetting the state makes the first reading of a later subscription a new baseline;
            // otherwise it would be compared with a state from before the pause.
            lastState_.clear();
            return;
        }
        // Updates can come while the listener is already in place; keeping the existing
        // subscription avoids a needless reconnect and a repeated baseline read.
        if (subscription_) return;
        Weak weak = weak_from_this();
        QDBusConnection bus = QDBusConnection::systemBus();
        subscription_ = std::make_unique<dbus::Subscription>(
            bus, kUPower, kDisplayDevice, kProperties, QStringLiteral("PropertiesChanged"),
            [weak](const QDBusMessage&) {
                // The signal's contents are not used. It may list just the properties that
                // changed, such as the percentage, so the full set is read again and refreshState
                // decides whether the state differs.
                if (auto self = std::static_pointer_cast<BatteryService>(weak.lock())) self->refreshState();
            });
        if (!subscription_->connected())
            debugPrint("BatteryService: error listening to state changes: " +
                       bus.lastError().message().toStdString());
        refreshState();  // the state to compare the first change with
    }

    void refreshState() {
        Weak weak = weak_from_this();
        dbus::getAll(QDBusConnection::systemBus(), kUPower, kDisplayDevice, kUPowerDevice,
                     [weak](const QString& error, const QVariantMap& p) {
                         auto self = std::static_pointer_cast<BatteryService>(weak.lock());
                         // The reply may arrive after the backend stopped listening. Without this
                         // check it would fill lastState_ again after updateListeners had cleared
                         // it, and the next subscription would start from an outdated state.
                         if (!self || !self->subscription_) return;
                         if (!error.isEmpty())
                             return debugPrint("BatteryService: error listening to state changes: " +
                                               error.toStdString());
                         const std::string state = batteryState(p);
                         // Must be read before the exchange below overwrites lastState_. An empty
                         // string can mark "nothing read yet" because batteryState does not return
                         // one.
                         const bool first = self->lastState_.empty();
                         // Traced from an empty lastState_: "charging" is stored silently as the
                         // baseline, a second "charging" is dropped as equal, and "discharging"
                         // then triggers the event. The new state is stored in all three cases.
                         if (std::exchange(self->lastState_, state) == state || first) return;
                         self->trigger("state_change", Map{{"state", state}});
                     });
    }

    std::unique_ptr<dbus::Subscription> subscription_;
    std::string lastState_;
};

// ---- Connectivity --------------------------------------------------------------------------

const QString kNM = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNMPath = QStringLiteral("/org/freedesktop/NetworkManager");

// Matches are exact, with two spellings accepted for most kinds. An unknown or absent type gives
// "other" and not an empty string, which readConnectivity reserves for connections that could not
// be queried.
std::string connectionKind(const QString& type) {
    if (type == u"802-11-wireless" || type == u"wifi") return "wifi";
    if (type == u"802-3-ethernet" || type == u"ethernet") return "ethernet";
    if (type == u"gsm" || type == u"cdma") return "mobile";
    if (type == u"vpn" || type == u"wireguard") return "vpn";
    if (type == u"bluetooth") return "bluetooth";
    return "other";
}

// Without NetworkManager: the interfaces that are up and carry traffic.
List interfaceKinds() {
    List out;
    // Keeps the order of first appearance and drops repeats, so two Ethernet ports yield a single
    // "ethernet". The linear search suits the handful of possible kinds.
    auto add = [&out](const char* kind) {
        if (std::find(out.begin(), out.end(), Value(kind)) == out.end()) out.push_back(kind);
    };
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto f = i.flags();
        // The loopback interface is normally up and running, so counting it would add "other" on
        // an offline machine and "none" would not be reached.
        if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning) || (f & QNetworkInterface::IsLoopBack))
            continue;
        switch (i.type()) {
        case QNetworkInterface::Wifi: add("wifi"); break;
        case QNetworkInterface::Ethernet: add("ethernet"); break;
        case QNetworkInterface::Virtual: add("vpn"); break;
        default: add("other"); break;
        }
    }
    if (out.empty()) out.push_back("none");
    return out;
}

// The kinds of NetworkManager's active connections, in its order; ["none"] with none.
void readConnectivity(std::function<void(const std::string& error, List kinds)> done) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // On this path done runs before readConnectivity returns, whereas with NetworkManager it
    // normally runs later from the event loop. Callers must cope with both.
    if (!dbus::hasService(bus, kNM)) return done({}, interfaceKinds());
    dbus::getAll(bus, kNM, kNMPath, kNM, [bus, done](const QString& error, const QVariantMap& p) {
        if (!error.isEmpty()) return done(error.toStdString(), {});
        // The property arrives as a packed D-Bus argument that has to be unpacked by qdbus_cast.
        // If it is absent the list comes out empty and the answer is "none".
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(p.value(QStringLiteral("ActiveConnections")));
        if (paths.isEmpty()) return done({}, List{"none"});
        // Ask every active connection its type; answer once all have replied.
        auto kinds = std::make_shared<std::vector<std::string>>(paths.size());
        auto left = std::make_shared<int>(int(paths.size()));
        for (int i = 0; i < paths.size(); ++i) {
            dbus::getAll(bus, kNM, paths[i].path(), QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                         [kinds, left, i, done](const QString& err, const QVariantMap& c) {
                             // A connection can vanish between the listing and this query. Its
                             // slot then stays empty and is skipped below, so one failure does not
                             // spoil the whole answer. The Vpn flag takes precedence over the
                             // type.
                             if (err.isEmpty())
                                 (*kinds)[i] = c.value(QStringLiteral("Vpn")).toBool()
                                                   ? "vpn"
                                                   : connectionKind(c.value(QStringLiteral("Type")).toString());
                             // Failed replies count down too; otherwise a single error would leave
                             // the caller waiting forever. With three connections the counter goes
                             // 2, 1, 0 and just the last reply builds the list, so wifi, ethernet,
                             // wifi becomes wifi, ethernet.
                             if (--*left) return;
                             List out;
                             for (const auto& k : *kinds)
                                 if (!k.empty() && std::find(out.begin(), out.end(), Value(k)) == out.end())
                                     out.push_back(k);
                             if (out.empty()) out.push_back("none");
                             done({}, std::move(out));
                         });
        }
    });
}

class ConnectivityService final : public MethodService {
public:
    explicit ConnectivityService(const ControlPtr& c) : MethodService(c, "ConnectivityService", "Connectivity") {}

protected:
    void onStart() override { updateListeners(); }
    void onUpdate() override { updateListeners(); }
    // last_ is left as it is, but replies still pending are discarded because refresh checks for a
    // subscription before using them.
    void onStop() override { subscription_.reset(); }

    void onMethod(const std::string& method, const Map&, MethodReply reply) override {
        if (method == "get_connectivity")
            return readConnectivity([reply](const std::string& error, List kinds) {
                // A failed read rejects the request, so the backend can tell it from "none", which
                // means that no connection is active.
                if (!error.empty()) return fail(reply, "Cannot read the network state: " + error);
                reply.resolve(std::move(kinds));
            });
        unknownMethod(method);
    }

private:
    // NetworkManager announces every change of its active connections as a property change.
    void updateListeners() {
        if (!wants("change")) {
            subscription_.reset();
            last_.reset();  // a new subscription starts from what is current then
            return;
        }
        if (subscription_) return;
        Weak weak = weak_from_this();
        QDBusConnection bus = QDBusConnection::systemBus();
        subscription_ = std::make_unique<dbus::Subscription>(bus, kNM, kNMPath, kProperties,
                                                             QStringLiteral("PropertiesChanged"),
                                                             [weak](const QDBusMessage&) {
                                                                 if (auto self = std::static_pointer_cast<ConnectivityService>(weak.lock()))
                                                                     self->refresh();
                                                             });
        if (!subscription_->connected())
            debugPrint("ConnectivityService: error listening to connectivity: " + bus.lastError().message().toStdString());
        refresh();
    }

    void refresh() {
        Weak weak = weak_from_this();
        readConnectivity([weak](const std::string& error, List kinds) {
            auto self = std::static_pointer_cast<ConnectivityService>(weak.lock());
            // A read takes several round trips, during which the backend may stop listening or the
            // service may end; a late result must neither set last_ nor raise an event.
            if (!self || !self->subscription_) return;
            if (!error.empty()) return debugPrint("ConnectivityService: error listening to connectivity: " + error);
            const bool first = !self->last_;
            // The comparison includes order, so wifi, vpn turning into vpn, wifi counts as a
            // change. The first result is stored without an event, as there is nothing yet to
            // compare it with.
            if (first || *self->last_ != kinds) {
                // Copied here because the event below moves the list away; swapping the two steps
                // would store a moved-from value.
                self->last_ = kinds;
                if (!first) self->trigger("change", Map{{"connectivity", std::move(kinds)}});
            }
        });
    }

    std::unique_ptr<dbus::Subscription> subscription_;
    // Optional so that "not read yet" stays distinct from any list that was read.
    std::optional<List> last_;
};

// ---- ScreenBrightness ----------------------------------------------------------------------

// The first backlight under the sysfs class directory (QUILLMOSS_BACKLIGHT_DIR replaces
// /sys/class/backlight, for machines that keep it elsewhere and for tests).
struct Backlight {
    // Holds the location and no readings: each call to max() or level() opens the files again, so
    // the numbers are current. The bare name is kept because logind identifies the device by it.
    QString name;
    QString dir;

    static std::optional<Backlight> find() {
        const QByteArray custom = qgetenv("QUILLMOSS_BACKLIGHT_DIR");
        const QDir root(custom.isEmpty() ? QStringLiteral("/sys/class/backlight") : QString::fromLocal8Bit(custom));
        // Sorting by name makes the choice repeatable on machines with several backlights. Entries
        // without a max_brightness file are passed over, since their level could not be scaled.
        for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (QFile::exists(root.filePath(entry + "/max_brightness"))) return Backlight{entry, root.filePath(entry)};
        return std::nullopt;
    }
    // Returns -1 for a file that cannot be opened or does not hold a number; level() turns that
    // into an empty result. Trimming removes the newline that sysfs puts after the value.
    static long long readNumber(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return -1;
        bool ok = false;
        const long long n = f.readAll().trimmed().toLongLong(&ok);
        return ok ? n : -1;
    }
    long long max() const { return readNumber(dir + "/max_brightness"); }
    // 0..1, or nothing when the files cannot be read.
    std::optional<double> level() const {
        const long long m = max(), b = readNumber(dir + "/brightness");
        // A maximum of 0 is refused because it would be the divisor, while a brightness of 0 is a
        // valid reading. For example, 300 out of 1200 gives 0.25.
        if (m <= 0 || b < 0) return std::nullopt;
        return std::clamp(double(b) / double(m), 0.0, 1.0);
    }
};

const QString kLogind = QStringLiteral("org.freedesktop.login1");

// System brightness is the laptop panel's backlight, read from sysfs and changed through
// logind (which lets the session's user do so without root). Machines without a backlight
// (desktop monitors) fail the system calls and cannot change it. The application brightness
// is this client's own value: it starts at the system level (1 without a backlight).
class ScreenBrightnessService final : public MethodService {
public:
    explicit ScreenBrightnessService(const ControlPtr& c) : MethodService(c, "ScreenBrightnessService", "ScreenBrightness") {
        poll_.setInterval(500);
        // The lambda may hold this because the timer is a member: it is destroyed with the service
        // and its connection goes with it. The timer stays idle until updateListeners starts it.
        QObject::connect(&poll_, &QTimer::timeout, [this] { pollSystem(); });
    }

protected:
    void onStart() override { updateListeners(); }
    void onUpdate() override { updateListeners(); }
    void onStop() override {
        poll_.stop();
        // After this, setApp still changes the value but no longer triggers an event.
        appSubscribed_ = false;
    }

    void onMethod(const std::string& method, const Map& args, MethodReply reply) override {
        if (method == "get_system_screen_brightness") return reply.resolve(systemLevel());
        if (method == "can_change_system_screen_brightness")
            return reply.resolve(Backlight::find().has_value() &&
                                 dbus::hasService(QDBusConnection::systemBus(), kLogind));
        if (method == "set_system_screen_brightness") return setSystem(level(args), std::move(reply));
        if (method == "get_application_screen_brightness") return reply.resolve(appLevel());
        if (method == "set_application_screen_brightness") {
            setApp(level(args));
            return reply.resolve(Value());
        }
        if (method == "reset_application_screen_brightness") {
            const auto b = Backlight::find();
            // Going through setApp means that a listener hears about the reset, though only if the
            // value really differs.
            setApp(b && b->level() ? *b->level() : 1.0);
            return reply.resolve(Value());
        }
        if (method == "is_animate") return reply.resolve(animate_);
        // The comma expression stores the flag first and then yields the null value for the reply.
        // When flag() throws, the assignment does not happen and the old setting stays.
        if (method == "set_animate") return reply.resolve((animate_ = flag(args), Value()));
        if (method == "is_auto_reset") return reply.resolve(autoReset_);
        if (method == "set_auto_reset") return reply.resolve((autoReset_ = flag(args), Value()));
        unknownMethod(method);
    }

private:
    static double level(const Map& args) {
        const auto v = parseDouble(args.get("value"));
        if (!v) throw std::invalid_argument("Invalid argument (value): Must not be null");
        // Out-of-range requests are limited instead of refused: 1.7 is taken as 1.0 and -0.2 as
        // 0.0. Only a value that cannot be parsed is an error.
        return std::clamp(*v, 0.0, 1.0);
    }
    static bool flag(const Map& args) {
        const auto v = parseBool(args.get("value"));
        if (!v) throw std::invalid_argument("Invalid argument (value): Must not be null");
        return *v;
    }
    // Throws when there is no readable backlight, because a caller asking for the system level
    // needs a real reading. appLevel, in contrast, falls back to 1.0.
    static double systemLevel() {
        const auto b = Backlight::find();
        if (!b) throw std::runtime_error("No backlight device found");
        const auto l = b->level();
        if (!l) throw std::runtime_error("Cannot read the brightness of backlight " + b->name.toStdString());
        return *l;
    }
    double appLevel() {
        // The system level is read once, on first use. From then on the application value stands
        // alone and does not follow later changes of the backlight.
        if (!app_) {
            const auto b = Backlight::find();
            app_ = b && b->level() ? *b->level() : 1.0;
        }
        return *app_;
    }
    void setApp(double value) {
        // Has to come before the assignment, and also gives app_ its starting value when it has
        // none. With a system level of 0.5, a first request for 0.5 is therefore no change and
        // triggers nothing.
        const bool changed = appLevel() != value;
        app_ = value;
        if (changed && appSubscribed_)
            trigger("application_screen_brightness_change", Map{{"brightness", value}});
    }

    void setSystem(double value, MethodReply reply) {
        const auto b = Backlight::find();
        // Both preconditions are checked before the call is sent, so these errors are thrown while
        // onMethod is still running; later ones arrive with the answer and go through the reply.
        if (!b) throw std::runtime_error("No backlight device found");
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!dbus::hasService(bus, kLogind)) throw std::runtime_error("Cannot change the backlight: logind is not running");
        // The auto path leaves it to logind to find the caller's session, so no session id has to
        // be looked up first.
        QDBusMessage m = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1/session/auto"),
                                                        QStringLiteral("org.freedesktop.login1.Session"),
                                                        QStringLiteral("SetBrightness"));
        // logind expects the device's own units, not a fraction: 0.5 with a maximum of 1500 is
        // sent as 750. Rounding picks the nearest step where truncation would tend to darken.
        m << QStringLiteral("backlight") << b->name << uint(std::lround(value * double(b->max())));
        dbus::call(bus, m, [reply](const QDBusMessage& answer) {
            if (answer.type() != QDBusMessage::ReplyMessage)
                return fail(reply, "Cannot change the backlight: " + dbus::errorText(answer).toStdString());
            reply.resolve(Value());
        });
    }

    // Each event is watched only while the backend listens for it.
    void updateListeners() {
        appSubscribed_ = wants("application_screen_brightness_change");
        const bool system = wants("system_screen_brightness_change");
        // The isActive test keeps repeated updates from replacing lastSystem_, which could swallow
        // a change that the next tick was about to report.
        if (system && !poll_.isActive()) {
            const auto b = Backlight::find();
            if (!b) {
                debugPrint("ScreenBrightnessService: error listening for system changes: no backlight device");
                return;
            }
            // Taken before the timer starts, so the first tick reports only a real difference. If
            // the level cannot be read now, the first successful sample is reported as a change.
            lastSystem_ = b->level();
            poll_.start();
        } else if (!system) {
            poll_.stop();
        }
    }
    // sysfs attributes do not notify, so the level is sampled.
    void pollSystem() {
        const auto b = Backlight::find();
        const auto now = b ? b->level() : std::nullopt;
        // An unreadable sample is skipped and lastSystem_ is kept, so a brief failure followed by
        // the same level raises no event.
        if (!now) return;
        // Exact comparison of doubles works here because the same two integers from sysfs always
        // divide to the same result.
        if (lastSystem_ && *lastSystem_ == *now) return;
        lastSystem_ = now;
        trigger("system_screen_brightness_change", Map{{"brightness", *now}});
    }

    QTimer poll_;
    std::optional<double> lastSystem_;
    std::optional<double> app_;
    bool appSubscribed_ = false;
    bool animate_ = true;
    bool autoReset_ = true;
};

}  // namespace

// Services must be created through make_shared, as here: weak_from_this, which their D-Bus
// callbacks depend on, gives an empty pointer for an object that no shared_ptr owns.
QM_REGISTER_SERVICE("Wakelock",
                    [](const ControlPtr& c) -> std::shared_ptr<RuvoService> { return std::make_shared<WakelockService>(c); });
QM_REGISTER_SERVICE("Battery",
                    [](const ControlPtr& c) -> std::shared_ptr<RuvoService> { return std::make_shared<BatteryService>(c); });
QM_REGISTER_SERVICE("ScreenBrightness", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    return std::make_shared<ScreenBrightnessService>(c);
});
QM_REGISTER_SERVICE("Connectivity", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    return std::make_shared<ConnectivityService>(c);
});

}  // namespace qm
