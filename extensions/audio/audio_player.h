#pragma once
// The platform audio player the "Audio" service drives, as a small interface so the
// service's ordering rules can be run against a scripted player in tests.

#include <functional>
#include <optional>
#include <string>

#include "parsers/enum_parse.h"
#include "protocol/value.h"

namespace qm {

// What the player does when the sound ends.
QM_PARSED_ENUM(ReleaseMode, "release,loop,stop", release, loop, stop)

// The player's state; the names are what "state_change" sends.
QM_PARSED_ENUM(PlayerState, "stopped,playing,paused,completed,disposed", stopped, playing, paused, completed, disposed)

class AudioPlayer {
public:
    // The player's notifications. Each may be empty; all run on the UI loop.
    struct Listener {
        std::function<void(Duration)> duration;
        std::function<void(PlayerState)> state;
        std::function<void(Duration)> position;
        std::function<void()> seekComplete;
    };
    // Reports the end of an asynchronous operation: nothing on success, else the failure.
    using Done = std::function<void(std::optional<std::string> error)>;

    virtual ~AudioPlayer() = default;

    // Replaces the listener; an empty one unsubscribes everything.
    virtual void setListener(Listener listener) = 0;

    // Loading a source always starts afresh, even when it is the source already loaded.
    virtual void setSourceUrl(const std::string& url, Done done) = 0;
    virtual void setSourceFile(const std::string& path, Done done) = 0;
    virtual void setSourceBytes(const Bytes& bytes, Done done) = 0;

    virtual void setReleaseMode(ReleaseMode mode) = 0;
    virtual void setVolume(double volume) = 0;        // 0..1
    virtual void setPlaybackRate(double rate) = 0;
    virtual void setBalance(double balance) = 0;      // -1 (left) .. 1 (right)

    virtual void seek(Duration position) = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    // Frees what the loaded source holds; the source must be given again to play.
    virtual void release(Done done) = 0;
    // Last call; the player does nothing afterwards.
    virtual void dispose() = 0;

    virtual std::optional<Duration> duration() const = 0;
    virtual std::optional<Duration> position() const = 0;
    virtual PlayerState state() const = 0;
};

}  // namespace qm
