#pragma once
// The "Audio" service: plays one sound source through an AudioPlayer.
//
// Property updates and method calls arrive independently and each needs several
// asynchronous player operations. Two rules keep them in order: source operations run
// one at a time on a serial chain, and two generation counters let newer requests win.
// The source generation rises whenever the source changes, so a source step or an
// update that was overtaken gives up; the play generation rises with "pause",
// "release" and a cleared source, so a "play" still waiting for its source gives up.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extensions/audio/audio_player.h"
#include "extensions/audio/serial_chain.h"
#include "services/service.h"

namespace qm {

class AudioService final : public RuvoService {
public:
    AudioService(const ControlPtr& control, std::unique_ptr<AudioPlayer> player);
    ~AudioService() override;

    // Throws ControlError("Audio src decode error: ...") for a "src" that cannot be read.
    void init() override;
    void update() override;
    void dispose() override;

private:
    using Done = AudioPlayer::Done;

    bool hasSource() const { return sourceUrl_.has_value() || sourceBytes_.has_value(); }
    std::weak_ptr<AudioService> weakSelf();
    void applyProperties();
    void applySource(Done done);
    void reloadSource(std::function<void()> then);
    void applySettings();
    void resumeUnder(std::uint64_t playGeneration);
    void raiseLoaded();
    void onMethod(const std::string& method, const Value& args, MethodReply reply);
    void runMethod(const std::string& method, const Value& args, std::uint64_t p, MethodReply reply);

    void onDuration(Duration d);
    void onPosition(Duration position);

    std::unique_ptr<AudioPlayer> player_;
    std::int64_t id_ = 0;
    ListenerId methodListener_ = 0;
    bool disposed_ = false;

    std::optional<Duration> duration_;
    std::int64_t lastPositionMs_ = -1;
    std::optional<std::string> sourceUrl_;
    std::optional<Value> sourceBytes_;  // a byte-array value
    std::optional<ReleaseMode> releaseMode_;
    std::optional<double> appliedVolume_;
    std::optional<double> appliedBalance_;
    std::optional<double> appliedRate_;
    std::uint64_t sourceGeneration_ = 0;
    std::uint64_t playGeneration_ = 0;
    SerialChain sourceChain_;
    std::optional<std::string> sourceError_;
    bool released_ = false;
};

}  // namespace qm
