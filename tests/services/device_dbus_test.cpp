/*
 * Runs the wakelock, battery, connectivity and brightness services against mock daemons on a
 * private D-Bus, in part before the daemon is there. A test shows service controls through
 * DeviceFixture, calls them by control id, and changes the daemon's state with drive(), which runs
 * the mock script as a separate process. Replies come back from the call itself, while signals
 * arrive later through the event loop, so the tests poll with waitFor() for what should come and
 * pump for a fixed time for what should not.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/services/device_fixture.h"
#include "tests/services/private_bus.h"

namespace qm {
namespace {

// Added during static initialisation, so it is in place before gtest starts the tests; gtest owns
// the object, and the variable exists just to run the call.
[[maybe_unused]] const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Runs a command of the mock driver and returns what it printed.
QString drive(QStringList args) {
    QProcess p;
    args.prepend(QStringLiteral(QM_SOURCE_DIR "/tests/services/device_mocks.py"));
    p.start(QStringLiteral(QM_PYTHON), args);
    p.waitForFinished(10000);
    // EXPECT and not ASSERT, which needs a function returning void; a failing command is recorded
    // and the caller goes on with what it printed.
    EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    // Trimming drops the final newline, so that splitting a log into lines gives no empty last
    // entry and the size checks hold.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(DeviceDbus, WakelockHoldsTheScreenSaverInhibitWhileEnabled) {
    DeviceFixture f({service("Wakelock", 30)});
    // No screen saver: enabling fails instead of pretending.
    EXPECT_EQ(f.error(30, "enable"), "Exception: No screen saver is running to keep the screen awake");
    EXPECT_EQ(f.value(30, "is_enabled"), Value(false));

    // The daemon comes up after the service was created and had failed once, so enable has to look
    // for it again on this call.
    MockDaemon saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                     {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                      QStringLiteral("org.freedesktop.ScreenSaver")});
    drive({QStringLiteral("screensaver-setup")});
    EXPECT_EQ(f.value(30, "enable"), Value());
    EXPECT_EQ(f.value(30, "enable"), Value());  // a second enable keeps the one inhibit
    EXPECT_EQ(f.value(30, "is_enabled"), Value(true));
    EXPECT_EQ(f.value(30, "disable"), Value());
    EXPECT_EQ(f.value(30, "is_enabled"), Value(false));
    EXPECT_TRUE(f.waitFor([] { return drive({QStringLiteral("screensaver-calls")}).contains("UnInhibit"); }));
    const QStringList calls = drive({QStringLiteral("screensaver-calls")}).split('\n');
    // Two enables and one disable leave just an Inhibit and an UnInhibit. UnInhibit takes the
    // cookie that Inhibit gave, so its argument is checked too.
    ASSERT_EQ(calls.size(), 2) << calls.join(" | ").toStdString();
    EXPECT_TRUE(calls[0].startsWith("Inhibit ")) << calls[0].toStdString();
    EXPECT_EQ(calls[1], QStringLiteral("UnInhibit 42"));

    // Dropping the service releases a held inhibit.
    EXPECT_EQ(f.value(30, "enable"), Value());
    // The same registry with an empty list takes control 30 away while its inhibit is held.
    f.page->update(Map{{"_services", Map{{"_c", "ServiceRegistry"}, {"_i", 5}, {"_services", List{}}}}}, true);
    f.page->notify();
    f.h.frame();
    // Two, because the log still has the release from the explicit disable above.
    EXPECT_TRUE(f.waitFor([] { return drive({QStringLiteral("screensaver-calls")}).count("UnInhibit 42") == 2; }));
}

TEST(DeviceDbus, BatteryReadsUPowerAndReportsStatesOnlyWhileSubscribed) {
    DebugLines debug;
    DeviceFixture f({service("Battery", 31)});
    // No UPower: the level is unknown, not an error.
    EXPECT_EQ(f.value(31, "get_battery_level"), Value());
    // The null result hides the cause, so the log line is checked as well, up to the bracket where
    // the error text begins.
    EXPECT_TRUE(debug.has("BatteryService.get_battery_level: unavailable battery level ("));
    EXPECT_EQ(f.value(31, "get_battery_state"), Value("unknown"));
    EXPECT_EQ(f.value(31, "is_in_battery_save_mode"), Value(false));
    EXPECT_EQ(f.error(31, "get_health"), "Exception: Unknown Battery method: get_health");

    MockDaemon upower(QStringLiteral("org.freedesktop.UPower"), {QStringLiteral("-t"), QStringLiteral("upower")});
    // A charge of 42.6 is rounded to the nearest whole percent, 43, not cut to 42.
    drive({QStringLiteral("upower-display"), QStringLiteral("2"), QStringLiteral("42.6"), QStringLiteral("true")});
    EXPECT_EQ(f.value(31, "get_battery_level"), Value(43));
    EXPECT_EQ(f.value(31, "get_battery_state"), Value("discharging"));

    // Not subscribed: a change sends nothing.
    drive({QStringLiteral("upower-state"), QStringLiteral("1")});
    f.h.pump(300);
    EXPECT_TRUE(f.events(31, "state_change").empty());

    f.set(31, {{"on_state_change", true}});
    f.h.pump(200);
    // Each state differs from the one before, starting from the 1 set above, so each step is a
    // real change. The list ends at 1, so the 4 sent after unsubscribing would be news as well.
    const struct {
        const char* upower;
        const char* state;
    } changes[] = {{"4", "full"}, {"5", "connectedNotCharging"}, {"2", "discharging"}, {"1", "charging"}};
    std::size_t seen = 0;
    for (const auto& c : changes) {
        drive({QStringLiteral("upower-state"), QString::fromLatin1(c.upower)});
        ASSERT_TRUE(f.waitFor([&] { return f.events(31, "state_change").size() > seen; })) << c.state;
        EXPECT_EQ(f.events(31, "state_change").back(), Value(Map{{"state", c.state}}));
        ++seen;
    }

    f.set(31, {{"on_state_change", false}});
    drive({QStringLiteral("upower-state"), QStringLiteral("4")});
    f.h.pump(400);
    EXPECT_EQ(f.events(31, "state_change").size(), seen);
}

TEST(DeviceDbus, ConnectivityFollowsNetworkManager) {
    DeviceFixture f({service("Connectivity", 32, {{"on_change", true}})});
    MockDaemon nm(QStringLiteral("org.freedesktop.NetworkManager"), {QStringLiteral("-t"), QStringLiteral("networkmanager")});
    // The fixture subscribed before the daemon existed, so the property goes off and on again to
    // make a new subscription.
    f.set(32, {{"on_change", false}});
    f.set(32, {{"on_change", true}});  // subscribes now that the daemon runs
    EXPECT_EQ(f.value(32, "get_connectivity"), Value(List{"none"}));
    f.h.pump(200);

    const QString active = drive({QStringLiteral("nm-wifi")});
    EXPECT_TRUE(f.waitFor([&] { return !f.events(32, "change").empty(); }));
    EXPECT_EQ(f.value(32, "get_connectivity"), Value(List{"wifi"}));
    ASSERT_FALSE(f.events(32, "change").empty());
    EXPECT_EQ(f.events(32, "change").back().toString(), Value(Map{{"connectivity", List{"wifi"}}}).toString());

    drive({QStringLiteral("nm-drop"), active});
    EXPECT_TRUE(f.waitFor([&] { return f.events(32, "change").size() >= 2; }));
    EXPECT_EQ(f.events(32, "change").back().toString(), Value(Map{{"connectivity", List{"none"}}}).toString());
    EXPECT_EQ(f.error(32, "check"), "Exception: Unknown Connectivity method: check");
}

// A sysfs-like backlight directory: <dir>/panel/{brightness,max_brightness}.
void writeBacklight(const QString& dir, int brightness) {
    QDir().mkpath(dir + "/panel");
    // The maximum of 200 sets the scale: a raw 100 reads as 0.5 and 150 as 0.75.
    for (const auto& [file, value] : {std::pair{"/panel/max_brightness", 200}, std::pair{"/panel/brightness", brightness}}) {
        QFile f(dir + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::number(value) + "\n");
    }
}

TEST(DeviceDbus, ScreenBrightnessFollowsTheBacklight) {
    QTemporaryDir sysfs;
    // Set before a service is created and pointing at an empty directory, so that the machine's
    // own backlight is not read.
    qputenv("QUILLMOSS_BACKLIGHT_DIR", sysfs.path().toUtf8());
    {
        // No backlight (a desktop monitor): the system level is unknown, the app's own is full.
        DeviceFixture f({service("ScreenBrightness", 33)});
        EXPECT_EQ(f.error(33, "get_system_screen_brightness"), "Exception: No backlight device found");
        EXPECT_EQ(f.value(33, "can_change_system_screen_brightness"), Value(false));
        EXPECT_EQ(f.value(33, "get_application_screen_brightness"), Value(1.0));
    }
    writeBacklight(sysfs.path(), 100);
    DeviceFixture f({service("ScreenBrightness", 33, {{"on_system_screen_brightness_change", true},
                                                      {"on_application_screen_brightness_change", true}})});
    EXPECT_EQ(f.value(33, "get_system_screen_brightness"), Value(0.5));
    EXPECT_EQ(f.value(33, "get_application_screen_brightness"), Value(0.5));

    writeBacklight(sysfs.path(), 150);
    EXPECT_TRUE(f.waitFor([&] { return !f.events(33, "system_screen_brightness_change").empty(); }));
    EXPECT_EQ(f.events(33, "system_screen_brightness_change").back(), Value(Map{{"brightness", 0.75}}));

    EXPECT_EQ(f.value(33, "set_application_screen_brightness", {{"value", 0.25}}), Value());
    EXPECT_EQ(f.value(33, "get_application_screen_brightness"), Value(0.25));
    EXPECT_EQ(f.events(33, "application_screen_brightness_change"), std::vector<Value>{Value(Map{{"brightness", 0.25}})});
    EXPECT_EQ(f.value(33, "reset_application_screen_brightness"), Value());
    // The reset goes back to the system level of now, 150 of 200, not to the 0.5 the service
    // started with.
    EXPECT_EQ(f.value(33, "get_application_screen_brightness"), Value(0.75));

    // Unsubscribed: a change of the backlight is not reported.
    f.set(33, {{"on_system_screen_brightness_change", false}});
    writeBacklight(sysfs.path(), 20);
    f.h.pump(800);
    EXPECT_EQ(f.events(33, "system_screen_brightness_change").size(), 1u);

    // The rows run in order on one service: a getter shows the default, the setter changes it, and
    // the next getter must see the change.
    const struct {
        const char* method;
        Map args;
        Value expected;
    } flags[] = {{"is_animate", {}, true},        {"set_animate", {{"value", false}}, Value()},
                 {"is_animate", {}, false},       {"is_auto_reset", {}, true},
                 {"set_auto_reset", {{"value", false}}, Value()}, {"is_auto_reset", {}, false}};
    for (const auto& c : flags) EXPECT_EQ(f.value(33, c.method, c.args), c.expected) << c.method;
    for (const char* m : {"set_application_screen_brightness", "set_system_screen_brightness", "set_animate"})
        EXPECT_EQ(f.error(33, m), "Exception: Invalid argument (value): Must not be null") << m;
    EXPECT_EQ(f.error(33, "dim"), "Exception: Unknown ScreenBrightness method: dim");

    // The backlight changes through logind, in the backlight's own units.
    EXPECT_EQ(f.error(33, "set_system_screen_brightness", {{"value", 0.6}}),
              "Exception: Cannot change the backlight: logind is not running");
    MockDaemon logind(QStringLiteral("org.freedesktop.login1"), {QStringLiteral("-t"), QStringLiteral("logind")});
    drive({QStringLiteral("logind-session")});
    EXPECT_EQ(f.value(33, "can_change_system_screen_brightness"), Value(true));
    EXPECT_EQ(f.value(33, "set_system_screen_brightness", {{"value", 0.6}}), Value());
    // The share of 0.6 becomes 0.6 x 200 = 120 raw units, and the device is named by its
    // directory, panel.
    EXPECT_EQ(drive({QStringLiteral("logind-calls")}), QStringLiteral("SetBrightness backlight panel 120"));
    qunsetenv("QUILLMOSS_BACKLIGHT_DIR");
}

}  // namespace
}  // namespace qm
