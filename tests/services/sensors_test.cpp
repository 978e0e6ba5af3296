/*
 * Tests the sensor services at two levels. ScriptedSensors, handed to the services by an
 * extension, lets a test push readings and errors and move the shake detector's clock by hand.
 * FakeIio instead lays out device files that the client's own sources read in real time. In both
 * setups the service controls are mounted through a ServiceRegistry on the page, a frame is run,
 * and the test looks at the events sent to the backend. A FakeIio has to exist before the harness,
 * because it sets the environment variable that points the sources at its directory.
 */
#include <gtest/gtest.h>

#include <QAccelerometer>
#include <QSaveFile>
#include <QSensor>
#include <QTemporaryDir>
#include <QDir>

#include "protocol/debug.h"
#include "services/sensors.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Streams driven by the test: it sees every subscription and feeds it readings and errors.
class ScriptedSensors final : public SensorSource {
public:
    // Shared by the test and the subscription, so a test can still call the handlers after the
    // service has let go of the stream.
    struct Stream {
        SensorKind kind;
        std::chrono::microseconds interval;
        SensorHandlers handlers;
        bool active = true;
    };
    std::vector<std::shared_ptr<Stream>> streams;  // every subscription ever made
    std::optional<std::string> refuse;             // subscribing throws this

    std::unique_ptr<SensorSubscription> subscribe(SensorKind kind, std::chrono::microseconds interval,
                                                  SensorHandlers handlers) override {
        // Checked before anything is recorded, so a refused attempt adds no entry to streams. The
        // refusal stays in force until the test clears it.
        if (refuse) throw std::runtime_error(*refuse);
        auto s = std::make_shared<Stream>(Stream{kind, interval, std::move(handlers)});
        streams.push_back(s);
        // Destroying this handle is how a service unsubscribes. It only marks the stream inactive,
        // so streams keeps counting every subscription and a needless restart shows up in its
        // size.
        struct Sub final : SensorSubscription {
            std::shared_ptr<Stream> s;
            explicit Sub(std::shared_ptr<Stream> st) : s(std::move(st)) {}
            ~Sub() override { s->active = false; }
        };
        return std::make_unique<Sub>(s);
    }
    // Returns shared pointers in subscription order, so an entry stays usable even if the service
    // subscribes again meanwhile.
    std::vector<std::shared_ptr<Stream>> active() const {
        std::vector<std::shared_ptr<Stream>> out;
        for (const auto& s : streams)
            if (s->active) out.push_back(s);
        return out;
    }
};

// Builds the real services on top of the scripted source. Only the shake detector also takes a
// clock; the plain sensors are matched by the type name of their kind.
class ScriptedSensorExtension final : public RuvoExtension {
public:
    ScriptedSensorExtension(std::shared_ptr<ScriptedSensors> s, std::shared_ptr<std::int64_t> clock)
        : sensors_(std::move(s)), clock_(std::move(clock)) {}
    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey&, const ControlPtr&) override { return nullptr; }
    std::shared_ptr<RuvoService> createService(const ControlPtr& c) override {
        // The lambda holds its own reference to the clock and reads it at each call, so a test
        // moves time by assigning to the shared integer, in milliseconds.
        if (c->type() == "ShakeDetector")
            return std::make_shared<ShakeDetectorService>(c, sensors_, [clock = clock_] { return *clock; });
        for (SensorKind k : {SensorKind::Accelerometer, SensorKind::UserAccelerometer, SensorKind::Gyroscope,
                             SensorKind::Magnetometer, SensorKind::Barometer})
            if (c->type() == sensorTypeName(k)) return std::make_shared<SensorService>(c, k, sensors_);
        return nullptr;
    }
    std::optional<IconData> createIconData(std::int64_t) override { return std::nullopt; }

private:
    std::shared_ptr<ScriptedSensors> sensors_;
    std::shared_ptr<std::int64_t> clock_;
};

// Hosts one service on a page with scripted sensors. The sensors and clock must be declared before
// the harness, because members are initialised in declaration order and the harness's extension
// takes both.
struct SensorFixture {
    std::shared_ptr<ScriptedSensors> sensors = std::make_shared<ScriptedSensors>();
    std::shared_ptr<std::int64_t> clock = std::make_shared<std::int64_t>(0);
    RenderHarness h{{200, 100}, {std::make_shared<ScriptedSensorExtension>(sensors, clock)}};
    std::vector<std::string> debug;

    explicit SensorFixture(Map service) {
        setDebugPrintEnabled(true);
        // Installed before the service is mounted, so lines logged during its start are caught as
        // well.
        setDebugSink([this](std::string_view line) { debug.emplace_back(line); });
        auto page = h.backend().page();
        h.root().setControl(page);
        page->update(Map{{"_services", ctl("ServiceRegistry", 5, Map{{"_services", List{std::move(service)}}})}}, true);
        page->notify();
        h.frame();
    }
    // The sink is global and captures this, so it has to be cleared before the debug vector is
    // destroyed.
    ~SensorFixture() {
        setDebugSink({});
        setDebugPrintEnabled(false);
    }
    // Compares whole lines, not prefixes.
    bool logged(const std::string& line) const { return std::find(debug.begin(), debug.end(), line) != debug.end(); }
    std::vector<RenderHarness::SentEvent> events(const std::string& name) const {
        std::vector<RenderHarness::SentEvent> out;
        for (auto& e : h.events())
            if (e.name == name) out.push_back(e);
        return out;
    }
};

TEST(Sensors, StreamRunsOnlyWhileTheBackendListens) {
    SensorFixture f(ctl("Accelerometer", 7));
    // The steps build on each other, since each update changes only the named properties. The
    // interval of 20 ms set in the fifth step therefore survives being disabled, and still applies
    // when the service is enabled again for errors only, which makes the fourth subscription. From
    // 200, an interval of -5 resolves to the same 200, so no new subscription is made.
    const struct {
        const char* what;
        Map props;
        std::size_t subscriptions;  // made so far
        std::optional<std::int64_t> intervalMs;  // of the one active stream; none when idle
    } steps[] = {
        {"nobody listens", Map{}, 0, std::nullopt},
        {"reading wanted", Map{{"on_reading", true}}, 1, 200},
        {"a negative interval means the default: nothing changes", Map{{"interval", -5}}, 1, 200},
        {"a new interval re-subscribes", Map{{"interval", 50}}, 2, 50},
        {"a duration value", Map{{"interval", Duration::fromMillis(20)}}, 3, 20},
        {"disabled", Map{{"enabled", false}}, 3, std::nullopt},
        {"enabled, errors only", Map{{"enabled", true}, {"on_reading", false}, {"on_error", true}}, 4, 20},
        {"a bad value reads as the default", Map{{"cancel_on_error", "sometimes"}}, 4, 20},
        {"listening to nothing", Map{{"on_error", false}}, 4, std::nullopt},
    };
    for (const auto& s : steps) {
        f.h.update(7, s.props);
        f.h.frame();
        // Counts the subscriptions made so far, ended ones included, so a restart with equal
        // settings would be noticed although one stream would still be active.
        EXPECT_EQ(f.sensors->streams.size(), s.subscriptions) << s.what;
        const auto active = f.sensors->active();
        if (!s.intervalMs) {
            EXPECT_TRUE(active.empty()) << s.what;
        } else {
            ASSERT_EQ(active.size(), 1u) << s.what;
            // The table is in milliseconds and the source takes microseconds: 200 becomes 200000.
            EXPECT_EQ(active[0]->interval.count(), *s.intervalMs * 1000) << s.what;
            EXPECT_EQ(active[0]->kind, SensorKind::Accelerometer);
        }
    }
}

TEST(Sensors, ReadingsAndErrorsReachTheBackend) {
    // A reading lists x, y, z, pressure and a timestamp in microseconds. The two accelerometers
    // and the gyroscope send the timestamp as a plain integer, while the magnetometer and
    // barometer wrap it in a DateTime. The barometer's payload leaves out the axes, and the others
    // leave out the pressure.
    const struct {
        const char* type;
        SensorReading reading;
        Map payload;
    } kinds[] = {
        {"Accelerometer", {1.5, -2, 9.8, 0, 1700000000123456}, Map{{"x", 1.5}, {"y", -2.0}, {"z", 9.8}, {"timestamp", 1700000000123456}}},
        {"UserAccelerometer", {0, 0.25, 0, 0, 42}, Map{{"x", 0.0}, {"y", 0.25}, {"z", 0.0}, {"timestamp", 42}}},
        {"Gyroscope", {0.1, 0.2, 0.3, 0, 7}, Map{{"x", 0.1}, {"y", 0.2}, {"z", 0.3}, {"timestamp", 7}}},
        {"Magnetometer", {30, -12, 41, 0, 5000000},
         Map{{"x", 30.0}, {"y", -12.0}, {"z", 41.0}, {"timestamp", DateTime{5000000}}}},
        {"Barometer", {0, 0, 0, 1013.25, 9000000}, Map{{"pressure", 1013.25}, {"timestamp", DateTime{9000000}}}},
    };
    for (const auto& k : kinds) {
        SensorFixture f(ctl(k.type, 7, Map{{"on_reading", true}, {"on_error", true}}));
        ASSERT_EQ(f.sensors->active().size(), 1u) << k.type;
        // Holding the stream itself lets the test push a reading into it after the service has
        // cancelled.
        auto stream = f.sensors->active()[0];
        stream->handlers.reading(k.reading);
        // No pump comes before this check: a reading must become an event within the handler call.
        ASSERT_EQ(f.events("reading").size(), 1u) << k.type;
        EXPECT_EQ(f.events("reading")[0].data, Value(k.payload)) << k.type;

        // An error ends the stream when asked to; a textless one gets a text.
        stream->handlers.error("");
        // The error is checked only after the event loop has run, so the test does not require the
        // stream to end inside its own error handler. With cancel_on_error unset, the error must
        // cancel.
        f.h.pump(20);
        ASSERT_EQ(f.events("error").size(), 1u) << k.type;
        EXPECT_EQ(f.events("error")[0].data, Value(Map{{"message", "Unknown sensor error"}}));
        EXPECT_TRUE(f.sensors->active().empty()) << k.type;
        stream->handlers.reading(k.reading);
        EXPECT_EQ(f.events("reading").size(), 1u) << "a cancelled stream's readings are dropped";
    }
}

TEST(Sensors, UnwantedErrorsAreLoggedAndKeepTheStreamWhenAsked) {
    SensorFixture f(ctl("Gyroscope", 9, Map{{"on_reading", true}, {"cancel_on_error", false}}));
    // With no on_error listener the error goes to the debug log instead of the backend.
    f.sensors->active().at(0)->handlers.error("driver hiccup");
    f.h.pump(20);
    EXPECT_TRUE(f.logged("Error listening to Gyroscope sensor stream: driver hiccup"));
    EXPECT_TRUE(f.events("error").empty());
    EXPECT_EQ(f.sensors->active().size(), 1u);

    // The new interval forces a new subscription, which is now refused. The old stream is gone by
    // then, so none is left, and cancel_on_error being false does not bring it back. The log text
    // differs from that of an error in a running stream.
    f.sensors->refuse = "no such device";
    f.h.update(9, Map{{"interval", 10}});
    f.h.frame();
    EXPECT_TRUE(f.logged("Failed to initialize Gyroscope sensor stream: no such device"));
    EXPECT_TRUE(f.sensors->active().empty());
}

// A directory of Industrial I/O devices as the kernel lays them out, with one device whose
// channel files the test writes. Writes replace files whole, as the kernel's reads are.
struct FakeIio {
    QTemporaryDir root;
    // The device directory starts without channel files, so an untouched FakeIio stands for a
    // machine with no usable device.
    FakeIio() {
        QDir().mkpath(dir());
        qputenv("QUILLMOSS_IIO_DIR", root.path().toUtf8());
    }
    // Unset so that later tests in the same process do not look in a deleted directory.
    ~FakeIio() { qunsetenv("QUILLMOSS_IIO_DIR"); }
    QString dir() const { return root.filePath("iio:device0"); }
    // QSaveFile writes a temporary file and renames it on commit, so a source polling at that
    // moment reads either the old value or the new one, not a partial one. A failed ASSERT leaves
    // only this method; the calling test goes on.
    void write(const QString& file, const QByteArray& value) {
        QSaveFile f(QDir(dir()).filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(value + "\n");
        ASSERT_TRUE(f.commit());
    }
    // The axes are replaced one after another, so a poll may see some old and some new values. The
    // tests change one axis at a time, which leaves no odd mixture to be read.
    void accel(int x, int y, int z) {
        write("in_accel_x_raw", QByteArray::number(x));
        write("in_accel_y_raw", QByteArray::number(y));
        write("in_accel_z_raw", QByteArray::number(z));
    }
};

// The client's own sources serving the given service controls.
struct MachineSensors {
    RenderHarness h{{200, 100}};
    explicit MachineSensors(List services) {
        auto page = h.backend().page();
        h.root().setControl(page);
        page->update(Map{{"_services", ctl("ServiceRegistry", 5, Map{{"_services", std::move(services)}})}}, true);
        page->notify();
        h.frame();
    }
    // Filters by control id as well as name, because several services can share the page.
    std::vector<Value> events(std::int64_t id, const std::string& name) const {
        std::vector<Value> out;
        for (auto& e : h.events())
            if (e.target == id && e.name == name) out.push_back(e.data);
        return out;
    }
    // Polls in steps of 20 ms of pumping and returns at once if the condition already holds. The
    // last call to done() lets a result from the final step count.
    bool waitFor(const std::function<bool()>& done, int ms = 4000) {
        for (int waited = 0; !done() && waited < ms; waited += 20) h.pump(20);
        return done();
    }
};

TEST(Sensors, KernelDevicesGiveReadingsInOurUnits) {
    // In the gyroscope row the x axis has a scale of its own, which wins over the shared one: 10 *
    // 0.5 = 5, but -10 * 0.1 = -1. The magnetometer adds the offset before scaling: (1 + 1) *
    // 0.001 = 0.002 gauss, which is 0.2 microtesla. The barometer's 101.325 kPa comes out as
    // 1013.25 hPa.
    const struct {
        const char* type;
        std::vector<std::pair<const char*, const char*>> files;
        std::vector<double> want;  // x, y, z; or the pressure
    } kinds[] = {
        {"Accelerometer",
         {{"in_accel_x_raw", "100"}, {"in_accel_y_raw", "-200"}, {"in_accel_z_raw", "1000"}, {"in_accel_scale", "0.00980665"}},
         {0.980665, -1.96133, 9.80665}},
        // Gravity alone is no motion of the user's.
        {"UserAccelerometer", {{"in_accel_x_raw", "0"}, {"in_accel_y_raw", "0"}, {"in_accel_z_raw", "1000"}}, {0, 0, 0}},
        {"Gyroscope", {{"in_anglvel_x_raw", "10"}, {"in_anglvel_y_raw", "0"}, {"in_anglvel_z_raw", "-10"}, {"in_anglvel_x_scale", "0.5"}, {"in_anglvel_scale", "0.1"}},
         {5, 0, -1}},
        // Gauss to microtesla, with the channel's offset.
        {"Magnetometer", {{"in_magn_x_raw", "1"}, {"in_magn_y_raw", "2"}, {"in_magn_z_raw", "3"}, {"in_magn_offset", "1"}, {"in_magn_scale", "0.001"}},
         {0.2, 0.3, 0.4}},
        // A processed value in kPa.
        {"Barometer", {{"in_pressure_input", "101.325"}}, {1013.25}},
    };
    for (const auto& k : kinds) {
        // The files must be in place before the services start, and declaring iio first also keeps
        // the directory until they are gone.
        FakeIio iio;
        for (const auto& [file, value] : k.files) iio.write(file, value);
        MachineSensors m({ctl(k.type, 7, Map{{"on_reading", true}, {"on_error", true}, {"interval", 20}})});
        ASSERT_TRUE(m.waitFor([&] { return !m.events(7, "reading").empty(); })) << k.type;
        // Takes the very first reading, so the user accelerometer must have gravity removed from
        // the start, with no time to settle.
        const Value r = m.events(7, "reading").front();
        const std::vector<const char*> keys = k.want.size() == 1 ? std::vector<const char*>{"pressure"}
                                                                 : std::vector<const char*>{"x", "y", "z"};
        // A missing or non-numeric key turns into -1e9, which fails the comparison clearly. The
        // tolerance allows for rounding in the scaling.
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_NEAR(r[keys[i]].toDouble().value_or(-1e9), k.want[i], 1e-9) << k.type << " " << keys[i];
        EXPECT_TRUE(m.events(7, "error").empty()) << k.type;
    }
}

TEST(Sensors, KernelAccelerometerShakesAndReportsItsLoss) {
    FakeIio iio;
    iio.write("in_accel_scale", "0.00980665");  // raw 1000 is one g
    iio.accel(0, 0, 1000);
    MachineSensors m({ctl("Accelerometer", 7, Map{{"on_reading", true}, {"on_error", true}, {"interval", 20}}),
                      ctl("ShakeDetector", 8, Map{{"on_shake", true}}),
                      ctl("Gyroscope", 9, Map{{"on_reading", true}, {"on_error", true}})});
    // At rest, past the detector's first slop time: readings, and no shake.
    m.h.pump(700);
    // At 20 ms, 700 ms has room for about 35 readings; asking for more than 5 leaves slack for a
    // slow machine.
    EXPECT_GT(m.events(7, "reading").size(), 5u);
    EXPECT_TRUE(m.events(8, "shake").empty());
    // Only accelerometer files exist, so the gyroscope must report its absence, exactly once.
    EXPECT_EQ(m.events(9, "error"), std::vector<Value>{Value(Map{{"message", "No Gyroscope sensor found on this machine"}})});

    // The axes combine to sqrt(3 * 3 + 1 * 1) = 3.16 g, over the detector's default threshold.
    iio.accel(3000, 0, 1000);  // about 3.2 g
    EXPECT_TRUE(m.waitFor([&] { return !m.events(8, "shake").empty(); }));
    iio.accel(0, 0, 1000);

    // The device goes away: one error, and the stream ends.
    QFile::remove(QDir(iio.dir()).filePath("in_accel_y_raw"));
    // One missing axis is enough to fail the reading, although x, z and the scale are still there.
    ASSERT_TRUE(m.waitFor([&] { return !m.events(7, "error").empty(); }));
    EXPECT_EQ(m.events(7, "error"),
              std::vector<Value>{Value(Map{{"message", "Cannot read " + QDir(iio.dir()).filePath("in_accel_y_raw").toStdString()}})});
    // Counted after the error has arrived; the next 200 ms span ten intervals, and none may add a
    // reading.
    const std::size_t readings = m.events(7, "reading").size();
    m.h.pump(200);
    EXPECT_EQ(m.events(7, "reading").size(), readings);
}

TEST(Sensors, MissingSensorOnThisMachineReportsAnError) {
    // An identifier without the "dummy." prefix is taken for real hardware. The test is then
    // skipped, as the expected error would not come.
    for (const QByteArray& id : QSensor::sensorsForType(QAccelerometer::sensorType))
        if (!id.startsWith("dummy.")) GTEST_SKIP() << "this machine has an accelerometer: " << id.toStdString();
    // The client's own sources, no script, and no Industrial I/O devices.
    FakeIio none;
    RenderHarness h({200, 100});
    auto page = h.backend().page();
    h.root().setControl(page);
    page->update(Map{{"_services", ctl("ServiceRegistry", 5,
                                       Map{{"_services", List{ctl("Accelerometer", 7, Map{{"on_reading", true}, {"on_error", true}})}}})}},
                 true);
    page->notify();
    h.frame();
    h.pump(50);
    std::vector<RenderHarness::SentEvent> events;
    // Collects events of every name for this control, so the size check below also rules out a
    // reading.
    for (auto& e : h.events())
        if (e.target == 7) events.push_back(e);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "error");
    EXPECT_EQ(events[0].data, Value(Map{{"message", "No Accelerometer sensor found on this machine"}}));
}

TEST(Sensors, ShakesCountAfterSlopAndResetTimes) {
    const double g = 9.80665;
    struct Shake {
        std::int64_t atMs;
        double gravities;
        std::size_t eventsSoFar;
    };
    // Event counts are cumulative, and the clock stands at 0 when the detector is created. With
    // two needed, the shake at 1000 gives count 1 and no event, while those at 2000 and 2600 give
    // counts 2 and 3 and an event each, so events go on past the minimum. By 6000 the pause has
    // reset the count. With a slop of 0, even shakes at 0 and 1 ms both count.
    const struct {
        const char* what;
        Map props;
        std::vector<Shake> shakes;
    } cases[] = {
        {"defaults", Map{},
         {{100, 3, 0} /* within the slop after creation */, {1000, 1, 0}, {1000, 2.6, 0} /* below the threshold */,
          {1000, 3, 1}, {1400, 3, 1} /* 400 ms later */, {2000, 3, 2} /* 600 ms later */}},
        {"two needed", Map{{"minimum_shake_count", 2}},
         {{1000, 3, 0}, {2000, 3, 1}, {2600, 3, 2} /* the count is not reset */, {6000, 3, 2} /* reset: count 1 */}},
        {"lower threshold", Map{{"shake_threshold_gravity", 1.5}, {"shake_slop_time_ms", 0}}, {{0, 1.6, 1}, {1, 1.6, 2}}},
    };
    for (const auto& c : cases) {
        Map props = c.props;
        props.set("on_shake", true);
        SensorFixture f(ctl("ShakeDetector", 3, props));
        ASSERT_EQ(f.sensors->active().size(), 1u);
        EXPECT_EQ(f.sensors->active()[0]->interval.count(), 200000);
        for (const Shake& s : c.shakes) {
            *f.clock = s.atMs;
            // Spread over the axes: only the magnitude counts.
            const double a = s.gravities * g / std::sqrt(3.0);
            // For 3 g each axis gets 3 * 9.80665 / sqrt(3), about 16.99, and the three combine to
            // 29.42, which is 3 g again. The timestamp is the clock's time in microseconds.
            f.sensors->active()[0]->handlers.reading({a, -a, a, 0, s.atMs * 1000});
            EXPECT_EQ(f.events("shake").size(), s.eventsSoFar) << c.what << " at " << s.atMs;
        }
    }

    // Settings that do not change keep the stream; a changed one restarts it.
    SensorFixture f(ctl("ShakeDetector", 3));
    // This detector has no on_shake listener and still holds a stream, unlike the plain sensors. A
    // minimum of 1 equals the default, so setting it is no change.
    f.h.update(3, Map{{"minimum_shake_count", 1}});
    f.h.frame();
    EXPECT_EQ(f.sensors->streams.size(), 1u);
    f.h.update(3, Map{{"minimum_shake_count", 4}});
    f.h.frame();
    EXPECT_EQ(f.sensors->streams.size(), 2u);
    EXPECT_EQ(f.sensors->active().size(), 1u);
    EXPECT_TRUE(f.logged("ShakeDetectorService(3).init()"));
}

}  // namespace
}  // namespace qm
