#pragma once
// The small slice of the Qt event loop the core needs: run later, run after a delay.
// Kept behind this header so the tree model itself stays free of Qt types.

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace qm {

// Runs `fn` on a later turn of the current thread's event loop.
void postToLoop(std::function<void()> fn);

// A one-shot timer on the event loop. Destroying or cancelling it guarantees the
// callback does not run afterwards.
class LoopTimer {
public:
    LoopTimer();
    ~LoopTimer();
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    // Restarts the timer if it was running.
    void start(std::chrono::milliseconds delay, std::function<void()> fn);
    void cancel();
    bool active() const;

private:
    std::unique_ptr<QTimer> timer_;
};

// Milliseconds since the Unix epoch.
std::int64_t wallClockMillis();

}  // namespace qm
