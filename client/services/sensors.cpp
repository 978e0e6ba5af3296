/*
 * Turns machine sensor readings into control events. A source's subscribe() returns a subscription
 * object, and the services end a stream by dropping it. MachineSensorSource sends each request to
 * Qt Sensors or to the IIO source, SensorService reports the values as events, and
 * ShakeDetectorService reduces accelerometer readings to shakes. Both services hold themselves
 * only weakly in their handlers and subscribe from init(), since weak_from_this() needs an owning
 * shared_ptr that does not exist yet in the constructor. Property changes arrive through update(),
 * which subscribes again only if the settings differ.
 */
#include "services/sensors.h"

#include <QAccelerometer>
#include <QGyroscope>
#include <QMagnetometer>
#include <QPressureSensor>
#include <QSensor>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/event_loop.h"
#include "parsers/control_parsers.h"
#include "protocol/debug.h"
#include "render/extension.h"

namespace qm {

namespace {

// 200 ms, or five readings a second. Used when a control gives no interval or a negative one, and
// for every shake detector.
constexpr std::int64_t kDefaultIntervalMicros = 200000;
constexpr double kStandardGravity = 9.80665;

// ---- Qt Sensors ---------------------------------------------------------------------------

class QtSensorSubscription final : public SensorSubscription {
public:
    std::unique_ptr<QSensor> sensor;
    // Queued error reports hold this weakly and check it when they run, so a report posted before
    // cancelling says nothing after it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ~QtSensorSubscription() override {
        *alive = false;
        if (sensor) sensor->stop();
    }
};

class QtSensorSource final : public SensorSource {
public:
    // Failures to connect or start are not thrown: the caller gets a subscription anyway and hears
    // of the problem through the error handler on a later turn, when it has already stored the
    // subscription.
    std::unique_ptr<SensorSubscription> subscribe(SensorKind kind, std::chrono::microseconds interval,
                                                  SensorHandlers handlers) override {
        auto sub = std::make_unique<QtSensorSubscription>();
        // Errors go out on a later turn, as a stream's would, and not after cancelling.
        auto fail = [alive = std::weak_ptr<bool>(sub->alive), onError = handlers.error](std::string text) {
            postToLoop([alive, onError, text] {
                if (auto a = alive.lock(); a && *a && onError) onError(text);
            });
        };
        const QByteArray identifier = backend(kind);
        if (identifier.isEmpty())
            return failedSubscription(std::move(handlers), "No " + sensorTypeName(kind) + " sensor found on this machine");
        sub->sensor = makeSensor(kind);
        QSensor* s = sub->sensor.get();
        // Must come before connectToBackend(), which would otherwise choose a backend by itself,
        // possibly the dummy one that backend() skips.
        s->setIdentifier(identifier);
        if (!s->connectToBackend()) {
            fail("Cannot connect to the " + sensorTypeName(kind) + " sensor " + identifier.toStdString());
            return sub;
        }
        const double hz = 1e6 / static_cast<double>(std::max<std::int64_t>(interval.count(), 1));
        // Qt wants whole hertz: 200000 µs gives 5, and 3 seconds gives 0.33, which rounds to 0 and
        // is raised to 1. An interval of 0 is counted as 1 µs above, which avoids dividing by
        // zero.
        s->setDataRate(std::max(1, static_cast<int>(std::lround(hz))));
        // Connected before start() so that nothing emitted while starting is lost. The sensor is
        // also the context object, so both connections end with it.
        QObject::connect(s, &QSensor::readingChanged, s, [s, kind, onReading = handlers.reading] {
            if (onReading && s->reading()) onReading(convert(kind, *s->reading()));
        });
        QObject::connect(s, &QSensor::sensorError, s, [kind, onError = handlers.error](int code) {
            if (onError) onError(sensorTypeName(kind) + " sensor error " + std::to_string(code));
        });
        if (!s->start()) fail("The " + sensorTypeName(kind) + " sensor did not start");
        return sub;
    }

    // The Qt backend serving the kind, or empty. The test plugin's made-up readings are no
    // sensor: it does not count.
    static QByteArray backend(SensorKind kind) {
        for (const QByteArray& id : QSensor::sensorsForType(sensorType(kind)))
            if (!id.startsWith("dummy.")) return id;
        return {};
    }

private:
    static QByteArray sensorType(SensorKind kind) {
        switch (kind) {
            case SensorKind::Accelerometer:
            case SensorKind::UserAccelerometer:
                return QAccelerometer::sensorType;
            case SensorKind::Gyroscope:
                return QGyroscope::sensorType;
            case SensorKind::Magnetometer:
                return QMagnetometer::sensorType;
            case SensorKind::Barometer:
                return QPressureSensor::sensorType;
        }
        return {};
    }
    static std::unique_ptr<QSensor> makeSensor(SensorKind kind) {
        switch (kind) {
            case SensorKind::Accelerometer:
                return std::make_unique<QAccelerometer>();
            case SensorKind::UserAccelerometer: {
                auto a = std::make_unique<QAccelerometer>();
                // User mode leaves gravity out, so a device at rest reads about 0 rather than
                // about 9.8 m/s².
                a->setAccelerationMode(QAccelerometer::User);
                return a;
            }
            case SensorKind::Gyroscope:
                return std::make_unique<QGyroscope>();
            case SensorKind::Magnetometer:
                return std::make_unique<QMagnetometer>();
            case SensorKind::Barometer:
                return std::make_unique<QPressureSensor>();
        }
        return nullptr;
    }
    // Qt's units to the ones backends expect: rad/s, µT and hPa. Qt stamps readings on a
    // clock of its own, so the time is taken on arrival.
    static SensorReading convert(SensorKind kind, QSensorReading& r) {
        SensorReading out;
        out.micros = sensorClockMicros();
        switch (kind) {
            case SensorKind::Accelerometer:
            case SensorKind::UserAccelerometer: {
                // The unchecked casts in this switch hold only while kind is the one makeSensor()
                // got. A new kind needs a case in sensorType(), in makeSensor() and here.
                auto& a = static_cast<QAccelerometerReading&>(r);
                out.x = a.x(), out.y = a.y(), out.z = a.z();
                break;
            }
            case SensorKind::Gyroscope: {
                auto& g = static_cast<QGyroscopeReading&>(r);
                // Degrees to radians: 180 degrees a second becomes about 3.14 rad/s.
                constexpr double k = std::numbers::pi / 180.0;
                out.x = g.x() * k, out.y = g.y() * k, out.z = g.z() * k;
                break;
            }
            case SensorKind::Magnetometer: {
                auto& m = static_cast<QMagnetometerReading&>(r);
                // Tesla to microtesla: 0.00005 becomes 50.
                out.x = m.x() * 1e6, out.y = m.y() * 1e6, out.z = m.z() * 1e6;
                break;
            }
            case SensorKind::Barometer:
                // Pascal to hectopascal: 101325 becomes 1013.25.
                out.pressure = static_cast<QPressureReading&>(r).pressure() / 100.0;
                break;
        }
        return out;
    }
};

// Qt Sensors where Qt knows the sensor; otherwise the kernel's devices, which also report
// a missing sensor.
class MachineSensorSource final : public SensorSource {
public:
    MachineSensorSource() {
        const QByteArray custom = qgetenv("QUILLMOSS_IIO_DIR");
        iio_ = iioSensorSource(custom.isEmpty() ? QStringLiteral("/sys/bus/iio/devices") : QString::fromLocal8Bit(custom));
    }
    std::unique_ptr<SensorSubscription> subscribe(SensorKind kind, std::chrono::microseconds interval,
                                                  SensorHandlers handlers) override {
        SensorSource& source = QtSensorSource::backend(kind).isEmpty() ? *iio_ : qt_;
        return source.subscribe(kind, interval, std::move(handlers));
    }

private:
    QtSensorSource qt_;
    std::shared_ptr<SensorSource> iio_;
};

std::string idText(std::int64_t id) { return std::to_string(id); }

// A property of the wrong kind reads as its default (with a debug line), never as a failure
// escaping into the tree's notification.
template <class T, class Read>
T readOr(const Control& c, std::string_view name, T fallback, Read read) {
    // Catches what the typed getters throw, so one bad property costs only its own value and the
    // others are still read.
    try {
        return read(c, name, fallback);
    } catch (const std::exception& e) {
        debugPrint(c.type() + "(" + idText(c.id()) + "): " + std::string(name) + ": " + e.what());
        return fallback;
    }
}

}  // namespace

std::string sensorTypeName(SensorKind kind) {
    switch (kind) {
        case SensorKind::Accelerometer:
            return "Accelerometer";
        case SensorKind::UserAccelerometer:
            return "UserAccelerometer";
        case SensorKind::Gyroscope:
            return "Gyroscope";
        case SensorKind::Magnetometer:
            return "Magnetometer";
        case SensorKind::Barometer:
            return "Barometer";
    }
    return {};
}

std::shared_ptr<SensorSource> qtSensorSource() { return std::make_shared<QtSensorSource>(); }

std::shared_ptr<SensorSource> machineSensorSource() { return std::make_shared<MachineSensorSource>(); }

// Wall-clock time since the Unix epoch. It can jump when the system clock is set, so it dates a
// reading but does not reliably measure the gap between two.
std::int64_t sensorClockMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// For a stream that cannot exist: the subscription carries nothing but a lifetime flag, and
// dropping it before the loop gets to the report expires the weak pointer and suppresses the
// error. Only the error handler is kept; the reading handler goes when this returns.
std::unique_ptr<SensorSubscription> failedSubscription(SensorHandlers handlers, std::string error) {
    struct Failed final : SensorSubscription {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
    auto sub = std::make_unique<Failed>();
    // Errors go out on a later turn, as a stream's would, and not after cancelling.
    postToLoop([alive = std::weak_ptr<bool>(sub->alive), onError = std::move(handlers.error), error = std::move(error)] {
        if (!alive.expired() && onError) onError(error);
    });
    return sub;
}

// ---- SensorService ----------------------------------------------------------------------------

SensorService::SensorService(const ControlPtr& control, SensorKind kind, std::shared_ptr<SensorSource> source)
    : RuvoService(control), kind_(kind), source_(std::move(source)), id_(control->id()) {}

SensorService::~SensorService() = default;

void SensorService::init() {
    debugPrint(sensorTypeName(kind_) + "Service(" + idText(id_) + ").init");
    // Forced, because the first settings may equal the default Config and would then start no
    // stream.
    updateConfig(true);
}

void SensorService::update() { updateConfig(false); }

void SensorService::dispose() {
    debugPrint(sensorTypeName(kind_) + "Service(" + idText(id_) + ").dispose()");
    ++generation_;
    subscription_.reset();
}

// Reads everything into a fresh Config and compares it as a whole, which keeps unrelated property
// changes from restarting the sensor. The event flags belong to it too: on an enabled control,
// adding the first handler starts the stream and removing the last one stops it.
void SensorService::updateConfig(bool force) {
    auto c = control();
    if (!c) return;
    Config next;
    const auto getBoolOf = [](const Control& ctl, std::string_view n, bool d) { return getBool(ctl, n, d); };
    next.enabled = readOr(*c, "enabled", true, getBoolOf);
    const auto interval = readOr(*c, "interval", std::optional<Duration>(Duration{kDefaultIntervalMicros}),
                                 [](const Control& ctl, std::string_view n, std::optional<Duration> d) {
                                     return getDuration(ctl, n, d);
                                 });
    // Zero is accepted; only a missing or negative interval falls back to the default.
    next.intervalMicros = interval && interval->micros >= 0 ? interval->micros : kDefaultIntervalMicros;
    next.readingWanted = c->hasEventHandler("reading");
    next.errorWanted = c->hasEventHandler("error");
    next.cancelOnError = readOr(*c, "cancel_on_error", true, getBoolOf);
    if (!force && next == config_) return;
    config_ = next;
    restart();
}

void SensorService::restart() {
    // 1. The old stream goes, and with it any of its callbacks still queued.
    ++generation_;
    subscription_.reset();
    // 2. Nobody listens: keep the hardware off.
    if (!config_.enabled || (!config_.readingWanted && !config_.errorWanted)) return;
    // 3. Subscribe; the generation ties callbacks to this subscription.
    std::weak_ptr<RuvoService> weak = weak_from_this();
    // A copy of the current number: if this stream starts at 4 and a restart makes it 5, a late
    // callback compares 4 with 5 and does nothing.
    const std::uint64_t generation = generation_;
    auto live = [weak, generation]() -> std::shared_ptr<SensorService> {
        auto self = std::static_pointer_cast<SensorService>(weak.lock());
        return self && self->generation_ == generation ? self : nullptr;
    };
    SensorHandlers handlers{
        [live](const SensorReading& r) {
            if (auto self = live()) self->onReading(r);
        },
        [live](const std::string& e) {
            if (auto self = live()) self->onError(e);
        }};
    try {
        subscription_ = source_->subscribe(kind_, std::chrono::microseconds(config_.intervalMicros), std::move(handlers));
    } catch (const std::exception& e) {
        // 4. No stream at all: stay without one until the next change.
        debugPrint("Failed to initialize " + sensorTypeName(kind_) + " sensor stream: " + e.what());
        subscription_.reset();
    }
}

void SensorService::onReading(const SensorReading& r) {
    if (!config_.readingWanted) return;
    auto c = control();
    if (!c) return;
    Map payload;
    // The timestamp differs in type by kind: barometer and magnetometer send a DateTime, the
    // others the plain integer of microseconds. Receivers see this difference, so merging the
    // cases would change the event.
    switch (kind_) {
        case SensorKind::Barometer:
            payload = Map{{"pressure", r.pressure}, {"timestamp", DateTime{r.micros}}};
            break;
        case SensorKind::Magnetometer:
            payload = Map{{"x", r.x}, {"y", r.y}, {"z", r.z}, {"timestamp", DateTime{r.micros}}};
            break;
        default:
            payload = Map{{"x", r.x}, {"y", r.y}, {"z", r.z}, {"timestamp", r.micros}};
            break;
    }
    c->triggerEvent("reading", payload);
}

void SensorService::onError(const std::string& error) {
    if (config_.errorWanted) {
        if (auto c = control()) c->triggerEvent("error", Map{{"message", error.empty() ? "Unknown sensor error" : error}});
    } else {
        debugPrint("Error listening to " + sensorTypeName(kind_) + " sensor stream: " + error);
    }
    if (config_.cancelOnError) {
        // The stream may be the caller: drop it on a later turn.
        ++generation_;
        // Moving the subscription into the task leaves subscription_ null at once, while the new
        // generation already mutes the old stream. config_ is unchanged, so an update with the
        // same settings does not reopen it; that takes a changed setting.
        postToLoop([ended = std::move(subscription_)]() mutable { ended.reset(); });
    }
}

// ---- ShakeDetectorService ----------------------------------------------------------------------

ShakeDetectorService::ShakeDetectorService(const ControlPtr& control, std::shared_ptr<SensorSource> source, Clock clock)
    : RuvoService(control), source_(std::move(source)), clock_(std::move(clock)), id_(control->id()),
      lastShakeMs_(clock_()) {}

ShakeDetectorService::~ShakeDetectorService() = default;

ShakeDetectorService::Settings ShakeDetectorService::read() const {
    Settings s;
    if (auto c = control()) {
        const auto getIntOf = [](const Control& ctl, std::string_view n, std::int64_t d) { return getInt(ctl, n, d); };
        s.minimumShakeCount = readOr(*c, "minimum_shake_count", s.minimumShakeCount, getIntOf);
        s.slopTimeMs = readOr(*c, "shake_slop_time_ms", s.slopTimeMs, getIntOf);
        s.countResetTimeMs = readOr(*c, "shake_count_reset_time_ms", s.countResetTimeMs, getIntOf);
        s.thresholdGravity = readOr(*c, "shake_threshold_gravity", s.thresholdGravity,
                                    [](const Control& ctl, std::string_view n, double d) { return getDouble(ctl, n, d); });
    }
    return s;
}

void ShakeDetectorService::init() {
    debugPrint("ShakeDetectorService(" + idText(id_) + ").init()");
    settings_ = read();
    listen();
}

void ShakeDetectorService::update() {
    auto c = control();
    debugPrint("ShakeDetectorService(" + idText(id_) + ").update: " + (c ? c->toString() : std::string()));
    const Settings next = read();
    if (next == settings_) return;
    settings_ = next;
    listen();
}

void ShakeDetectorService::dispose() {
    debugPrint("ShakeDetectorService(" + idText(id_) + ").dispose()");
    subscription_.reset();
}

void ShakeDetectorService::listen() {
    // The old stream goes before the new one opens, so a movement is not delivered twice.
    // shakeCount_ and lastShakeMs_ are left alone, so a change of settings keeps the count so far.
    subscription_.reset();
    std::weak_ptr<RuvoService> weak = weak_from_this();
    SensorHandlers handlers{[weak](const SensorReading& r) {
                                if (auto self = std::static_pointer_cast<ShakeDetectorService>(weak.lock()))
                                    self->onReading(r);
                            },
                            [](const std::string& e) { debugPrint("Error listening to accelerometer for shakes: " + e); }};
    try {
        // The plain accelerometer, gravity included: the threshold is measured against a total
        // that is already about 1 at rest.
        subscription_ = source_->subscribe(SensorKind::Accelerometer, std::chrono::microseconds(kDefaultIntervalMicros),
                                           std::move(handlers));
    } catch (const std::exception& e) {
        debugPrint(std::string("Failed to initialize Accelerometer sensor stream: ") + e.what());
    }
}

void ShakeDetectorService::onReading(const SensorReading& r) {
    // 1. Magnitude in multiples of standard gravity; at rest it is about 1.
    const double gx = r.x / kStandardGravity, gy = r.y / kStandardGravity, gz = r.z / kStandardGravity;
    // Strictly above the threshold: a reading of 19.6133 on one axis alone is 2 g and does not
    // pass a threshold of 2. The negated form also drops a NaN, for which the comparison is false.
    if (!(std::sqrt(gx * gx + gy * gy + gz * gz) > settings_.thresholdGravity)) return;
    // 2. One movement gives several strong readings: count it once.
    const std::int64_t now = clock_();
    // With a slop time of 500 and the last shake at 10000, a reading at 10400 is ignored and one
    // at 10500 counts. lastShakeMs_ begins at the construction time, so strong readings within the
    // first slop time are ignored as well.
    if (now < lastShakeMs_ + settings_.slopTimeMs) return;
    // 3. A long pause starts the count again.
    if (lastShakeMs_ + settings_.countResetTimeMs < now) shakeCount_ = 0;
    // Moved on only by counted shakes, so readings inside the slop time do not prolong it. With a
    // reset time of 3000 the count survives a gap of exactly 3000 and starts again at 3001.
    lastShakeMs_ = now;
    ++shakeCount_;
    // The count is not cleared after an event, so with a minimum of 2 the second shake fires, and
    // so does each further one until a long enough pause.
    if (shakeCount_ >= settings_.minimumShakeCount)
        if (auto c = control()) c->triggerEvent("shake");
}

// ---- registration --------------------------------------------------------------------------------

#define QM_REGISTER_SENSOR(Kind)                                                                              \
    QM_REGISTER_SERVICE(sensorTypeName(SensorKind::Kind), [](const ControlPtr& c) -> std::shared_ptr<RuvoService> { \
        return std::make_shared<SensorService>(c, SensorKind::Kind, machineSensorSource());                        \
    })
QM_REGISTER_SENSOR(Accelerometer);
QM_REGISTER_SENSOR(UserAccelerometer);
QM_REGISTER_SENSOR(Gyroscope);
QM_REGISTER_SENSOR(Magnetometer);
QM_REGISTER_SENSOR(Barometer);
#undef QM_REGISTER_SENSOR

QM_REGISTER_SERVICE("ShakeDetector", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    // The clock is a parameter, and its unit must be milliseconds, as the slop and reset times are
    // added to its values.
    return std::make_shared<ShakeDetectorService>(c, machineSensorSource(), wallClockMillis);
});

}  // namespace qm
