#pragma once
// What the fuzzers share: the application object, a session whose channel goes nowhere,
// and a reader of the input as a little program.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/backend.h"
#include "protocol/debug.h"

namespace qm {

// The process's application object of kind App (QCoreApplication, QGuiApplication), made
// on first use with debug lines off; Qt wants argc and argv to outlive it.
template <class App>
App& fuzzApplication() {
    static int argc = 1;
    static char name[] = "fuzzer";
    static char* argv[] = {name, nullptr};
    static App* app = [] {
        setDebugPrintEnabled(false);
        return new App(argc, argv);
    }();
    return *app;
}

// A channel that connects at once and drops what is sent.
class NullChannel final : public RuvoBackendChannel {
public:
    void connect(OnConnected done) override { done(QString()); }
    void send(const QByteArray&) override {}
    void disconnect() override {}
    bool isLocalConnection() const override { return true; }
    int defaultReconnectIntervalMs() const override { return 1000; }
};

// A connected session over a NullChannel, registered with `page` as its page patch.
inline std::shared_ptr<RuvoBackend> nullChannelSession(const Map& page = {}) {
    RuvoBackendOptions o;
    o.channelBuilder = [](auto, auto) { return std::make_unique<NullChannel>(); };
    auto backend = RuvoBackend::create(std::move(o));
    backend->connect();
    backend->handleMessage(Message{MessageAction::registerClient, Map{{"page_patch", page}}});
    return backend;
}

// Reads the input from the front, a byte or a run of bytes at a time; past the end it gives
// zeros and empty runs, so every input is a whole program.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Up to `n` bytes, fewer at the end.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        n = std::min(n, size_ - pos_);
        const std::span<const std::uint8_t> out(data_ + pos_, n);
        pos_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace qm
