#include "extensions/audio/audio_extension.h"

#include "extensions/audio/audio_service.h"
#include "extensions/audio/qt_audio_player.h"
#include "render/control_widget.h"

namespace qm {

AudioExtension::AudioExtension(PlayerFactory players) : players_(std::move(players)) {
    if (!players_) players_ = [] { return std::make_unique<QtAudioPlayer>(); };
}

std::unique_ptr<ControlRenderer> AudioExtension::createWidget(const WidgetKey&, const ControlPtr&) { return nullptr; }

std::shared_ptr<RuvoService> AudioExtension::createService(const ControlPtr& control) {
    if (control->type() != "Audio") return nullptr;
    return std::make_shared<AudioService>(control, players_());
}

std::optional<IconData> AudioExtension::createIconData(std::int64_t) { return std::nullopt; }

std::shared_ptr<RuvoExtension> makeAudioExtension() { return std::make_shared<AudioExtension>(); }

}  // namespace qm
