#pragma once
// The audio extension: serves the "Audio" service type and nothing else.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extensions/audio/audio_player.h"
#include "render/extension.h"

namespace qm {

class AudioExtension final : public RuvoExtension {
public:
    using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;
    // Each "Audio" control gets a player of its own from `players`; by default a
    // QtMultimedia player from the player module, opened when the first one is made.
    explicit AudioExtension(PlayerFactory players = {});

    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey& key, const ControlPtr& control) override;
    std::shared_ptr<RuvoService> createService(const ControlPtr& control) override;
    std::optional<IconData> createIconData(std::int64_t code) override;
    std::vector<std::string> typeNames() const override { return {"Audio"}; }

private:
    PlayerFactory players_;
};

// Opens the player module at the first of `paths` that loads and returns its players;
// when none does, players that fail every load with the reason.
AudioExtension::PlayerFactory loadPlayerModule(const std::vector<std::string>& paths);

// What the application's generated extension list calls.
std::shared_ptr<RuvoExtension> makeAudioExtension();

}  // namespace qm
