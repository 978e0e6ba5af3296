#pragma once
// The audio extension: serves the "Audio" service type and nothing else.

#include <functional>
#include <memory>

#include "extensions/audio/audio_player.h"
#include "render/extension.h"

namespace qm {

class AudioExtension final : public RuvoExtension {
public:
    using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;
    // Each "Audio" control gets a player of its own from `players` (QtMultimedia by default).
    explicit AudioExtension(PlayerFactory players = {});

    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey& key, const ControlPtr& control) override;
    std::shared_ptr<RuvoService> createService(const ControlPtr& control) override;
    std::optional<IconData> createIconData(std::int64_t code) override;
    std::vector<std::string> typeNames() const override { return {"Audio"}; }

private:
    PlayerFactory players_;
};

// What the application's generated extension list calls.
std::shared_ptr<RuvoExtension> makeAudioExtension();

}  // namespace qm
