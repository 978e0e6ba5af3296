// Sensors read from the kernel's Industrial I/O devices (/sys/bus/iio/devices), where the
// accelerometer, gyroscope, magnetometer and pressure sensors of laptops and tablets show
// up. The desktop's sensor daemon reads the same devices but passes on only the screen
// orientation, so readings come from the devices themselves, polled at the asked period.

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <optional>

#include "services/sensors.h"

namespace qm {
namespace {

// How a kind appears in sysfs: the channel prefix, its axes, and the factor from the
// kernel's units (m/s², rad/s, gauss, kPa) to ours (m/s², rad/s, µT, hPa).
struct ChannelSpec {
    const char* prefix;
    std::vector<const char*> axes;  // empty: one channel without an axis
    double factor;
};

ChannelSpec channelSpec(SensorKind kind) {
    switch (kind) {
        case SensorKind::Accelerometer:
        case SensorKind::UserAccelerometer:
            return {"in_accel", {"x", "y", "z"}, 1.0};
        case SensorKind::Gyroscope:
            return {"in_anglvel", {"x", "y", "z"}, 1.0};
        case SensorKind::Magnetometer:
            return {"in_magn", {"x", "y", "z"}, 100.0};
        case SensorKind::Barometer:
            return {"in_pressure", {}, 10.0};
    }
    return {};
}

std::optional<double> readNumber(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const double v = f.readAll().trimmed().toDouble(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

// One channel: a processed "_input" value, or "_raw" with the channel's (or the type's)
// offset and scale applied.
struct Channel {
    QString input;  // the file read each sample
    double offset = 0, scale = 1;
    bool raw = false;

    static std::optional<Channel> find(const QDir& dev, const QString& prefix, const QString& name) {
        Channel c;
        if (QFile::exists(dev.filePath(name + "_input"))) {
            c.input = dev.filePath(name + "_input");
            return c;
        }
        if (!QFile::exists(dev.filePath(name + "_raw"))) return std::nullopt;
        c.raw = true;
        c.input = dev.filePath(name + "_raw");
        for (const QString& base : {name, prefix}) {
            if (auto s = readNumber(dev.filePath(base + "_scale"))) {
                c.scale = *s;
                break;
            }
        }
        for (const QString& base : {name, prefix}) {
            if (auto o = readNumber(dev.filePath(base + "_offset"))) {
                c.offset = *o;
                break;
            }
        }
        return c;
    }
    std::optional<double> read() const {
        const auto v = readNumber(input);
        if (!v) return std::nullopt;
        return raw ? (*v + offset) * scale : *v;
    }
};

class IioSubscription final : public SensorSubscription {
public:
    IioSubscription(SensorKind kind, std::vector<Channel> channels, double factor, std::chrono::microseconds interval,
                    SensorHandlers handlers)
        : kind_(kind), channels_(std::move(channels)), factor_(factor), handlers_(std::move(handlers)) {
        // Faster than 200 Hz only rereads the same sample from sysfs.
        timer_.setInterval(std::max<int>(5, static_cast<int>(interval.count() / 1000)));
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { sample(); });
        timer_.start();
    }

private:
    void sample() {
        double v[3] = {0, 0, 0};
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            const auto value = channels_[i].read();
            if (!value) {
                // A device that went away (unplugged, driver unloaded) ends the readings.
                timer_.stop();
                if (handlers_.error) handlers_.error("Cannot read " + channels_[i].input.toStdString());
                return;
            }
            v[i] = *value * factor_;
        }
        SensorReading r;
        r.micros = sensorClockMicros();
        if (kind_ == SensorKind::Barometer) {
            r.pressure = v[0];
        } else {
            r.x = v[0], r.y = v[1], r.z = v[2];
        }
        if (kind_ == SensorKind::UserAccelerometer) {
            // Gravity is what stays when the motion is filtered out; the user's own
            // acceleration is the rest.
            constexpr double kKeep = 0.8;
            if (!gravity_) gravity_ = {r.x, r.y, r.z};
            auto& g = *gravity_;
            g = {kKeep * g[0] + (1 - kKeep) * r.x, kKeep * g[1] + (1 - kKeep) * r.y, kKeep * g[2] + (1 - kKeep) * r.z};
            r.x -= g[0], r.y -= g[1], r.z -= g[2];
        }
        if (handlers_.reading) handlers_.reading(r);
    }

    SensorKind kind_;
    std::vector<Channel> channels_;
    double factor_;
    SensorHandlers handlers_;
    QTimer timer_;
    std::optional<std::array<double, 3>> gravity_;
};

class IioSensorSource final : public SensorSource {
public:
    explicit IioSensorSource(QString root) : root_(std::move(root)) {}

    std::unique_ptr<SensorSubscription> subscribe(SensorKind kind, std::chrono::microseconds interval,
                                                  SensorHandlers handlers) override {
        const ChannelSpec spec = channelSpec(kind);
        const QDir root(root_);
        for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QDir dev(root.filePath(entry));
            std::vector<Channel> channels;
            if (spec.axes.empty()) {
                if (auto c = Channel::find(dev, spec.prefix, spec.prefix)) channels.push_back(*c);
            } else {
                for (const char* axis : spec.axes)
                    if (auto c = Channel::find(dev, spec.prefix, QStringLiteral("%1_%2").arg(spec.prefix, axis)))
                        channels.push_back(*c);
            }
            if (!channels.empty() && channels.size() == std::max<std::size_t>(spec.axes.size(), 1))
                return std::make_unique<IioSubscription>(kind, std::move(channels), spec.factor, interval,
                                                         std::move(handlers));
        }
        return failedSubscription(std::move(handlers), "No " + sensorTypeName(kind) + " sensor found on this machine");
    }

private:
    QString root_;
};

}  // namespace

std::shared_ptr<SensorSource> iioSensorSource(const QString& root) { return std::make_shared<IioSensorSource>(root); }

}  // namespace qm
