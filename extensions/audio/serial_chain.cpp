#include "extensions/audio/serial_chain.h"

#include <utility>

namespace qm {

void SerialChain::append(Step step) {
    state_->queue.push_back(std::move(step));
    if (!state_->running) runNext(state_);
}

void SerialChain::whenIdle(std::function<void()> fn) {
    if (idle()) return fn();
    state_->idleWaiters.push_back(std::move(fn));
}

void SerialChain::runNext(const std::shared_ptr<State>& state) {
    // A loop rather than recursion, so steps that finish at once do not deepen the stack.
    while (!state->queue.empty()) {
        state->running = true;
        Step step = std::move(state->queue.front());
        state->queue.pop_front();
        auto finishedNow = std::make_shared<bool>(false);
        auto inStep = std::make_shared<bool>(true);
        step([state, finishedNow, inStep, called = std::make_shared<bool>(false)] {
            if (*called) return;
            *called = true;
            if (*inStep) {
                *finishedNow = true;  // the loop below goes on
                return;
            }
            runNext(state);
        });
        *inStep = false;
        if (!*finishedNow) return;  // the step calls next later, which resumes the queue
    }
    state->running = false;
    // Waiters may append steps; those that do wait again through their own calls.
    auto waiters = std::exchange(state->idleWaiters, {});
    for (auto& fn : waiters) {
        if (!state->running && state->queue.empty()) fn();
        else state->idleWaiters.push_back(std::move(fn));
    }
}

}  // namespace qm
