#pragma once
// Size reporting with a minimum interval between reports: the first change goes
// out at once, changes inside the interval wait for the rest of it, and the last
// size always goes out.

#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>

#include "core/event_loop.h"

namespace qm {

// The decision logic, free of timers so it can be driven by a test clock.
class SizeChangeThrottle {
public:
    struct Decision {
        bool reportNow = false;
        std::optional<std::int64_t> waitMs;  // (re)start the timer for this long
    };

    // A newly measured size at `nowMs`. `intervalMs` below 1 means no throttling.
    Decision onSize(QSizeF size, std::int64_t nowMs, std::int64_t intervalMs);
    // The size to report when the timer fires, if one is pending.
    std::optional<QSizeF> takePending() {
        auto p = pending_;
        pending_.reset();
        return p;
    }
    // Records a report (clears the pending size).
    void reported(QSizeF size, std::int64_t nowMs);
    // Forget everything (the widget shows another control).
    void reset();

private:
    std::optional<QSizeF> last_;
    std::optional<QSizeF> pending_;
    std::int64_t lastTimeMs_ = 0;
};

// Wires the throttle to a timer and a report callback.
class SizeChangeObserver {
public:
    using Report = std::function<void(QSizeF)>;
    using StillWanted = std::function<bool()>;
    SizeChangeObserver(std::function<std::int64_t()> clock, Report report, StillWanted stillWanted);

    void setIntervalMs(std::int64_t ms) { intervalMs_ = ms; }
    void sizeChanged(QSizeF size);
    void reset();

private:
    void send(QSizeF size);
    std::function<std::int64_t()> clock_;
    Report report_;
    StillWanted stillWanted_;
    std::int64_t intervalMs_ = 10;
    SizeChangeThrottle throttle_;
    LoopTimer timer_;
};

}  // namespace qm
