/*
 * Creates one audio service with a player of its own for each control of type "Audio", and decides
 * where players come from. Unless the constructor is given a factory, the first player made opens
 * the module, and that choice stands for the rest of the process. If no path yields the module's
 * entry point, the factory makes players whose loads report the reason, so callers meet the
 * failure through the normal load callback.
 */
#include "extensions/audio/audio_extension.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <unistd.h>

#include "core/event_loop.h"
#include "extensions/audio/audio_service.h"
#include "render/control_widget.h"

namespace qm {

namespace {

// What plays when the player module cannot be opened: every load fails with the reason,
// so the app hears why instead of a silent player.
class UnavailablePlayer final : public AudioPlayer {
public:
    explicit UnavailablePlayer(std::string reason) : reason_(std::move(reason)) {}
    void setListener(Listener) override {}
    void setSourceUrl(const std::string&, Done done) override { fail(std::move(done)); }
    void setSourceFile(const std::string&, Done done) override { fail(std::move(done)); }
    void setSourceBytes(const Bytes&, Done done) override { fail(std::move(done)); }
    void setReleaseMode(ReleaseMode) override {}
    void setVolume(double) override {}
    void setPlaybackRate(double) override {}
    void setBalance(double) override {}
    void seek(Duration) override {}
    void resume() override {}
    void pause() override {}
    // Nothing is held, so this reports success; the callback must still come, because the
    // service's source chain waits for it before its next step.
    void release(Done done) override {
        postToLoop([done = std::move(done)] { done(std::nullopt); });
    }
    void dispose() override { disposed_ = true; }
    std::optional<Duration> duration() const override { return std::nullopt; }
    std::optional<Duration> position() const override { return std::nullopt; }
    PlayerState state() const override { return disposed_ ? PlayerState::disposed : PlayerState::stopped; }

private:
    // Runs on a later turn with its own copy of the reason, so the report arrives even if this
    // player has been destroyed by then.
    void fail(Done done) const {
        postToLoop([done = std::move(done), reason = reason_] { done(reason); });
    }
    std::string reason_;
    bool disposed_ = false;
};

std::vector<std::string> defaultModulePaths() {
    // Beside the executable in a bundle; in the build tree, where the build put it.
    const std::string beside = QCoreApplication::applicationDirPath().toStdString() + "/" QM_AUDIO_MODULE_NAME;
    return {beside, QM_AUDIO_MODULE};
}

}  // namespace

AudioExtension::PlayerFactory loadPlayerModule(const std::vector<std::string>& paths) {
    using Make = AudioPlayer* (*)();
    std::string reason = "Audio playback is unavailable: the player module was not found";
    for (const std::string& path : paths) {
        // Never closed: its players' code must outlive them, and they may live until exit.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // The error text is kept only for a file that exists: a module that lacks a library is
            // worth reporting, a path with no file is not. With a broken first file and a missing
            // second, the first error remains.
            if (const char* error = dlerror(); error && access(path.c_str(), F_OK) == 0)
                reason = std::string("Audio playback is unavailable: ") + error;
            continue;
        }
        if (auto make = reinterpret_cast<Make>(dlsym(module, "qm_audio_player_new")))
            return [make] { return std::unique_ptr<AudioPlayer>(make()); };
        reason = "Audio playback is unavailable: " + path + " is not the player module";
    }
    return [reason] { return std::make_unique<UnavailablePlayer>(reason); };
}

AudioExtension::AudioExtension(PlayerFactory players) : players_(std::move(players)) {
    if (!players_) {
        players_ = [] {
            // The static is filled on the first call and shared by every extension using the
            // default, so the paths are tried once per process, and a failure is remembered as
            // well.
            static const PlayerFactory qtPlayers = loadPlayerModule(defaultModulePaths());
            return qtPlayers();
        };
    }
}

std::unique_ptr<ControlRenderer> AudioExtension::createWidget(const WidgetKey&, const ControlPtr&) { return nullptr; }

std::shared_ptr<RuvoService> AudioExtension::createService(const ControlPtr& control) {
    if (control->type() != "Audio") return nullptr;
    return std::make_shared<AudioService>(control, players_());
}

std::optional<IconData> AudioExtension::createIconData(std::int64_t) { return std::nullopt; }

std::shared_ptr<RuvoExtension> makeAudioExtension() { return std::make_shared<AudioExtension>(); }

}  // namespace qm
