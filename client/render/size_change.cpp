/*
 * Decides when a new size is reported and carries that out. sizeChanged asks the throttle, then
 * sends at once, starts the timer for the remaining time, or cancels it. Reports from both paths
 * go through send, which keeps the throttle's record up to date.
 */
#include "render/size_change.h"

#include <algorithm>

namespace qm {

SizeChangeThrottle::Decision SizeChangeThrottle::onSize(QSizeF size, std::int64_t nowMs, std::int64_t intervalMs) {
    if (last_ && *last_ == size) {
        // Back to what was reported: nothing new to say, and nothing left pending.
        pending_.reset();
        return {};
    }
    if (!last_ || intervalMs < 1 || nowMs - lastTimeMs_ >= intervalMs) return {true, std::nullopt};
    pending_ = size;
    // With an interval of 10 and the last report at 100, a size arriving at 104 waits 100 + 10 -
    // 104 = 6 ms.
    return {false, std::max<std::int64_t>(0, lastTimeMs_ + intervalMs - nowMs)};
}

void SizeChangeThrottle::reported(QSizeF size, std::int64_t nowMs) {
    pending_.reset();
    last_ = size;
    lastTimeMs_ = nowMs;
}

void SizeChangeThrottle::reset() {
    last_.reset();
    pending_.reset();
    lastTimeMs_ = 0;
}

SizeChangeObserver::SizeChangeObserver(std::function<std::int64_t()> clock, Report report, StillWanted stillWanted)
    : clock_(std::move(clock)), report_(std::move(report)), stillWanted_(std::move(stillWanted)) {}

void SizeChangeObserver::sizeChanged(QSizeF size) {
    const auto d = throttle_.onSize(size, clock_(), intervalMs_);
    if (d.reportNow) return send(size);
    if (d.waitMs) {
        timer_.start(std::chrono::milliseconds(*d.waitMs), [this] {
            if (auto pending = throttle_.takePending(); pending && stillWanted_()) send(*pending);
        });
    } else {
        timer_.cancel();
    }
}

void SizeChangeObserver::send(QSizeF size) {
    timer_.cancel();
    // Recorded before the callback runs, so a size change raised from inside it is compared with
    // this report.
    throttle_.reported(size, clock_());
    report_(size);
}

void SizeChangeObserver::reset() {
    timer_.cancel();
    throttle_.reset();
}

}  // namespace qm
