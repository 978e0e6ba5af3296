#pragma once
// Motion and environment sensor services ("Accelerometer", "UserAccelerometer",
// "Gyroscope", "Magnetometer", "Barometer") and the "ShakeDetector".
//
// Readings come from a SensorSource: Qt Sensors or the kernel's Industrial I/O devices on
// a real machine, a scripted source in tests. A machine without the sensor reports an error
// on the stream; readings are never made up.

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "services/service.h"

namespace qm {

enum class SensorKind { Accelerometer, UserAccelerometer, Gyroscope, Magnetometer, Barometer };

// The control type serving the kind ("Gyroscope").
std::string sensorTypeName(SensorKind kind);

// One sample. Units: m/s² for the accelerometers, rad/s for the gyroscope, µT for the
// magnetometer, hPa for the barometer (in `pressure`).
struct SensorReading {
    double x = 0, y = 0, z = 0;
    double pressure = 0;
    std::int64_t micros = 0;  // when it was taken, since the Unix epoch
};

struct SensorHandlers {
    std::function<void(const SensorReading&)> reading;
    std::function<void(const std::string& error)> error;  // empty text: the source gave none
};

// A running stream; destroying it stops the sensor.
class SensorSubscription {
public:
    virtual ~SensorSubscription() = default;
};

class SensorSource {
public:
    virtual ~SensorSource() = default;
    // Starts a stream sampled every `interval`. Readings and errors arrive later, on the UI
    // thread, never from inside this call. Throws when the stream cannot be set up at all.
    virtual std::unique_ptr<SensorSubscription> subscribe(SensorKind kind, std::chrono::microseconds interval,
                                                          SensorHandlers handlers) = 0;
};

// The machine's sensors through Qt Sensors.
std::shared_ptr<SensorSource> qtSensorSource();
// The kernel's Industrial I/O devices under `root` (normally /sys/bus/iio/devices), polled.
std::shared_ptr<SensorSource> iioSensorSource(const QString& root);
// What the services use: Qt Sensors for a kind Qt has a backend for, else the Industrial
// I/O devices (QUILLMOSS_IIO_DIR replaces their directory, for tests and odd machines).
std::shared_ptr<SensorSource> machineSensorSource();

// A stream that only reports `error`, on a later turn, unless cancelled first.
std::unique_ptr<SensorSubscription> failedSubscription(SensorHandlers handlers, std::string error);
// Microseconds since the Unix epoch, for stamping readings on arrival.
std::int64_t sensorClockMicros();

// Streams one sensor to the backend while it listens to "reading" or "error".
class SensorService final : public RuvoService {
public:
    SensorService(const ControlPtr& control, SensorKind kind, std::shared_ptr<SensorSource> source);
    ~SensorService() override;

    void init() override;
    void update() override;
    void dispose() override;

private:
    struct Config {
        bool enabled = true;
        bool readingWanted = false;
        bool errorWanted = false;
        std::int64_t intervalMicros = 200000;
        bool cancelOnError = true;
        bool operator==(const Config&) const = default;
    };
    void updateConfig(bool force);
    void restart();
    void onReading(const SensorReading& r);
    void onError(const std::string& error);

    SensorKind kind_;
    std::shared_ptr<SensorSource> source_;
    std::int64_t id_;
    Config config_;
    std::shared_ptr<SensorSubscription> subscription_;
    std::uint64_t generation_ = 0;  // callbacks of an older subscription are dropped
};

// Raises "shake" when the accelerometer's magnitude passes a threshold often enough.
class ShakeDetectorService final : public RuvoService {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds since the Unix epoch
    ShakeDetectorService(const ControlPtr& control, std::shared_ptr<SensorSource> source, Clock clock);
    ~ShakeDetectorService() override;

    void init() override;
    void update() override;
    void dispose() override;

private:
    struct Settings {
        std::int64_t minimumShakeCount = 1;
        std::int64_t slopTimeMs = 500;
        std::int64_t countResetTimeMs = 3000;
        double thresholdGravity = 2.7;
        bool operator==(const Settings&) const = default;
    };
    Settings read() const;
    void listen();
    void onReading(const SensorReading& r);

    std::shared_ptr<SensorSource> source_;
    Clock clock_;
    std::int64_t id_;
    Settings settings_;
    std::unique_ptr<SensorSubscription> subscription_;
    std::int64_t lastShakeMs_;
    std::int64_t shakeCount_ = 0;
};

}  // namespace qm
