#pragma once
// Ordered listener lists without Qt: subscribers are called in subscription order,
// and may unsubscribe (themselves or others) while being called.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qm {

template <class... Args>
class Listeners {
public:
    using Id = std::uint64_t;
    using Fn = std::function<void(Args...)>;

    Id add(Fn fn) {
        entries_->push_back({next_, std::make_shared<Fn>(std::move(fn))});
        return next_++;
    }
    void remove(Id id) {
        auto& e = *entries_;
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (it->first == id) {
                e.erase(it);
                return;
            }
        }
    }
    void clear() { entries_->clear(); }
    bool empty() const { return entries_->empty(); }
    std::size_t size() const { return entries_->size(); }

    void call(Args... args) const {
        // Walk a snapshot; skip any removed since the walk began.
        const auto snapshot = *entries_;
        for (const auto& [id, fn] : snapshot) {
            if (!contains(id)) continue;
            (*fn)(args...);
        }
    }

private:
    bool contains(Id id) const {
        for (const auto& [i, fn] : *entries_)
            if (i == id) return true;
        return false;
    }
    Id next_ = 1;
    std::shared_ptr<std::vector<std::pair<Id, std::shared_ptr<Fn>>>> entries_ =
        std::make_shared<std::vector<std::pair<Id, std::shared_ptr<Fn>>>>();
};

// A shared value that tells its subscribers when it really changes.
template <class T>
class Observable {
public:
    using Id = typename Listeners<const T&>::Id;

    explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
    const T& value() const { return value_; }
    // Stores and notifies only when the value differs; returns whether it did.
    bool set(T value) {
        if (value == value_) return false;
        value_ = std::move(value);
        listeners_.call(value_);
        return true;
    }
    Id subscribe(std::function<void(const T&)> fn) { return listeners_.add(std::move(fn)); }
    void unsubscribe(Id id) { listeners_.remove(id); }
    void dispose() { listeners_.clear(); }

private:
    T value_;
    Listeners<const T&> listeners_;
};

}  // namespace qm
