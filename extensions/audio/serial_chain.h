#pragma once
// A queue of asynchronous steps that run one at a time, in order. A step gets a
// `next` callback and must call it once when it has finished, whatever the outcome.

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

class SerialChain {
public:
    using Step = std::function<void(std::function<void()> next)>;

    // Runs `step` after every step appended before it.
    void append(Step step);
    // Runs `fn` once no step is running or waiting, including steps appended while
    // waiting; at once when the chain is idle.
    void whenIdle(std::function<void()> fn);
    bool idle() const { return !state_->running && state_->queue.empty(); }

private:
    struct State {
        std::deque<Step> queue;
        std::vector<std::function<void()>> idleWaiters;
        bool running = false;
    };
    static void runNext(const std::shared_ptr<State>& state);

    // Shared with the steps' `next` callbacks, which may outlive the chain's owner.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qm
