#include "core/event_loop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace qm {

void postToLoop(std::function<void()> fn) {
    QObject* target = QCoreApplication::instance();
    if (!target) return;  // no loop: nothing could ever run it
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

LoopTimer::LoopTimer() = default;
LoopTimer::~LoopTimer() = default;

void LoopTimer::start(std::chrono::milliseconds delay, std::function<void()> fn) {
    // A fresh QTimer per start drops any connection to an earlier callback.
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, INT_MAX);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this, fn = std::move(fn)]() {
        // The callback may restart or destroy this timer, so let go of it first.
        auto run = fn;
        timer_.release()->deleteLater();
        run();
    });
    timer_->start(static_cast<int>(ms));
}

void LoopTimer::cancel() { timer_.reset(); }

bool LoopTimer::active() const { return timer_ && timer_->isActive(); }

std::int64_t wallClockMillis() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace qm
