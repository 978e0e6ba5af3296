/*
 * Keeps a player in step with its control: property changes are compared with what was last
 * applied, a changed source goes through a serial chain of loads, and settings follow once it has
 * loaded. Method calls either reach the player at once or wait for that chain to be idle,
 * reloading the source first if it failed or was released. Work that waits holds a weak reference
 * and copies of the generation counters, and checks them on waking. The object must be owned by a
 * shared pointer before init, and after dispose waiting steps leave the player alone.
 */
#include "extensions/audio/audio_service.h"

#include <QUrl>

#include <cmath>
#include <utility>

#include "core/backend.h"
#include "core/event_loop.h"
#include "parsers/animation.h"
#include "parsers/control_parsers.h"
#include "parsers/image_source.h"
#include "protocol/debug.h"

namespace qm {

namespace {

std::string missingSource(const std::string& method) {
    return "Audio must have \"src\" specified to " + method + ".";
}

std::int64_t toWholeSeconds(std::int64_t ms) { return std::llround(static_cast<double>(ms) / 1000.0) * 1000; }

}  // namespace

AudioService::AudioService(const ControlPtr& control, std::unique_ptr<AudioPlayer> player)
    : RuvoService(control), player_(std::move(player)), id_(control ? control->id() : 0) {}

AudioService::~AudioService() {
    if (!disposed_) dispose();
}

// Needs a living shared owner, so it cannot be used in the constructor or destructor; callbacks
// are therefore hooked up in init.
std::weak_ptr<AudioService> AudioService::weakSelf() {
    return std::static_pointer_cast<AudioService>(shared_from_this());
}

void AudioService::init() {
    auto c = control();
    if (!c) return;
    debugPrint("Audio(" + std::to_string(id_) + ").init: " + Value(c->properties()).toString());
    methodListener_ = c->addInvokeMethodListener(
        [weak = weakSelf()](const std::string& method, const Value& args, MethodReply reply) {
            if (auto self = weak.lock()) return self->onMethod(method, args, std::move(reply));
            reply.resolve(Value());
        });
    AudioPlayer::Listener listener;
    // These capture this directly, which holds because the service owns the player and dispose
    // empties the listener before the player is let go.
    listener.duration = [this](Duration d) { onDuration(d); };
    listener.state = [this](PlayerState s) {
        if (auto c = control()) c->triggerEvent("state_change", Map{{"state", std::string(enumName(s))}});
    };
    listener.position = [this](Duration p) { onPosition(p); };
    listener.seekComplete = [this] {
        if (auto c = control()) c->triggerEvent("seek_complete");
    };
    player_->setListener(std::move(listener));
    applyProperties();  // a failure here fails the binding
}

void AudioService::update() {
    // A change notification has no caller to report to: an unreadable "src" is logged
    // and the previous source stays.
    try {
        applyProperties();
    } catch (const std::exception& e) {
        debugPrint(std::string("Audio(") + std::to_string(id_) + ").update failed: " + e.what());
    }
}

void AudioService::applyProperties() {
    auto c = control();
    if (!c || disposed_) return;
    debugPrint("Audio(" + std::to_string(id_) + ").update: " + Value(c->properties()).toString());

    const ResolvedAssetSource src = getSrc(*c);
    if (src.kind == ResolvedAssetSource::Kind::Error) throw ControlError("Audio src decode error: " + src.error);

    // 1. Did the source change? A removed source stops playback but is not a change.
    bool changed = false;
    // Dropping the source raises both counters, so a load in progress and a play waiting for it
    // give up. The player is only paused, but the remembered source is gone, so setting the same
    // "src" again counts as a change and reloads it.
    if (src.isEmpty()) {
        if (hasSource()) {
            sourceUrl_.reset();
            sourceBytes_.reset();
            ++sourceGeneration_;
            ++playGeneration_;
            player_->pause();
        }
    } else if (src.kind == ResolvedAssetSource::Kind::Uri) {
        if (src.uri != sourceUrl_) {
            sourceUrl_ = src.uri;
            sourceBytes_.reset();
            changed = true;
        }
    } else if (!sourceBytes_ || src.byteArray() != sourceBytes_->asBytes()) {
        sourceBytes_ = src.bytes;  // shared, not copied
        sourceUrl_.reset();
        changed = true;
    }
    if (changed) ++sourceGeneration_;
    const std::uint64_t g = sourceGeneration_;
    const std::uint64_t p = playGeneration_;

    // Settings alone go to the player at once, even during a load; they are sent again when that
    // load succeeds.
    if (!changed) return applySettings();

    // 2. Load the new source, then settle settings and tell the backend, unless a newer
    //    source overtook this one meanwhile.
    applySource([weak = weakSelf(), g, p](std::optional<std::string> error) {
        auto self = weak.lock();
        if (!self || g != self->sourceGeneration_) return;
        if (error) {
            // Remembered as the source error, so the next "play" loads it again.
            debugPrint("Audio(" + std::to_string(self->id_) + ") could not load its source: " + *error);
            return;
        }
        // Forgetting the applied values makes applySettings send volume, balance and rate again
        // for the new source; the release mode is sent only when it differs.
        self->appliedVolume_.reset();
        self->appliedBalance_.reset();
        self->appliedRate_.reset();
        self->applySettings();
        self->raiseLoaded();
        // Read now: "autoplay" may arrive in a later change of the same batch as "src".
        auto c = self->control();
        // p dates from the change of source, so a pause or release during the load stops the
        // autoplay.
        if (c && getBool(*c, "autoplay", false)) self->resumeUnder(p);
    });
}

void AudioService::applySource(Done done) {
    // Cleared when the load is queued, not when it ends; a release queued earlier still runs
    // before this load, because both use the chain.
    released_ = false;
    const std::optional<std::string> url = sourceUrl_;
    const std::optional<Value> bytes = sourceBytes_;
    const std::uint64_t g = sourceGeneration_;
    // The step starts on a later turn, so a source replaced within the same batch of
    // messages is never given to the player at all.
    sourceChain_.append([weak = weakSelf(), url, bytes, g, done = std::move(done)](std::function<void()> next) {
        postToLoop([weak, url, bytes, g, done, next] {
            auto self = weak.lock();
            if (!self || g != self->sourceGeneration_ || self->disposed_) {
                // An overtaken step reports no error although it loaded nothing; applyProperties
                // and reloadSource compare the generation themselves.
                next();
                return done(std::nullopt);
            }
            // The result is stored before next runs, so whatever the chain starts then sees it.
            // next must be called on every path, or later sources and waiting calls would stall.
            auto finished = [weak, next, done](std::optional<std::string> error) {
                if (auto s = weak.lock()) s->sourceError_ = error;
                next();
                done(std::move(error));
            };
            if (bytes) return self->player_->setSourceBytes(bytes->asBytes(), std::move(finished));
            if (!url) return finished(std::nullopt);
            std::string pageUrl, assetsDir;
            if (auto c = self->control()) {
                if (auto b = c->backendOrNull()) {
                    pageUrl = b->options().pageUrl;
                    assetsDir = b->options().assetsDir;
                }
            }
            const AssetSource asset = getAssetSrc(*url, QUrl(QString::fromStdString(pageUrl)), assetsDir);
            if (asset.isFile) self->player_->setSourceFile(asset.path, std::move(finished));
            else self->player_->setSourceUrl(asset.path, std::move(finished));
        });
    });
}

void AudioService::reloadSource(std::function<void()> then) {
    const std::uint64_t g = sourceGeneration_;
    // then runs whatever the outcome, since a caller's reply depends on it. A failed load stays in
    // sourceError_, so a later play, resume or seek tries again.
    applySource([weak = weakSelf(), g, then = std::move(then)](std::optional<std::string> error) {
        auto self = weak.lock();
        if (self && g == self->sourceGeneration_ && !error) {
            self->appliedVolume_.reset();
            self->appliedBalance_.reset();
            self->appliedRate_.reset();
            self->applySettings();
            self->raiseLoaded();
        }
        then();
    });
}

void AudioService::applySettings() {
    auto c = control();
    if (!c || disposed_) return;
    if (auto mode = parseReleaseMode(c->get("release_mode")); mode && mode != releaseMode_) {
        player_->setReleaseMode(*mode);
        releaseMode_ = mode;
    }
    // Out-of-range volume and balance are ignored and not remembered, so going back to
    // a valid value applies it.
    const double volume = getDouble(*c, "volume", 1.0);
    // An unset applied value differs from any number, so the first pass after a load sends even
    // the default 1.0. With 0.5 applied, a change to 1.5 is skipped and a return to 0.5 needs no
    // call, as the player still has 0.5.
    if (volume != appliedVolume_ && volume >= 0.0 && volume <= 1.0) {
        player_->setVolume(volume);
        appliedVolume_ = volume;
    }
    const double rate = getDouble(*c, "playback_rate", 1.0);
    if (rate != appliedRate_) {
        player_->setPlaybackRate(rate);
        appliedRate_ = rate;
    }
    const double balance = getDouble(*c, "balance", 0.0);
    if (balance != appliedBalance_ && balance >= -1.0 && balance <= 1.0) {
        player_->setBalance(balance);
        appliedBalance_ = balance;
    }
}

void AudioService::resumeUnder(std::uint64_t playGeneration) {
    if (!disposed_ && playGeneration == playGeneration_) player_->resume();
}

void AudioService::raiseLoaded() {
    if (auto c = control()) c->triggerEvent("loaded");
}

void AudioService::onMethod(const std::string& method, const Value& args, MethodReply reply) {
    debugPrint("Audio." + method + "(" + args.toString() + ")");
    if (disposed_) return reply.resolve(Value());
    // Raised before p is read. Example: a play stores 0 while the source loads, a pause makes the
    // counter 1, and the play then finds 0 against 1 and resolves without starting.
    if (method == "pause" || method == "release") ++playGeneration_;
    const std::uint64_t p = playGeneration_;
    const bool starts = method == "play" || method == "resume";
    if (!starts && method != "seek") return runMethod(method, args, p, std::move(reply));

    // Play, resume and seek act on a loaded source: wait for every pending source step,
    // load again what failed or was released, and give up if a pause came meanwhile.
    if (!hasSource()) return reply.reject(missingSource(method));
    sourceChain_.whenIdle([weak = weakSelf(), method, args, p, starts, reply] {
        auto self = weak.lock();
        // A seek ignores the play counter, so a pause does not cancel it; a call that is given up
        // resolves with an empty value rather than an error.
        if (!self || self->disposed_ || (starts && p != self->playGeneration_)) return reply.resolve(Value());
        // Checks everything again, because a reload can take many turns, in which a pause, a
        // dispose or a removed source may arrive.
        auto act = [weak, method, args, p, starts, reply] {
            auto self = weak.lock();
            if (!self || self->disposed_ || (starts && p != self->playGeneration_)) return reply.resolve(Value());
            if (!self->hasSource()) return reply.reject(missingSource(method));
            self->runMethod(method, args, p, reply);
        };
        if (self->sourceError_ || self->released_) return self->reloadSource(std::move(act));
        act();
    });
}

void AudioService::runMethod(const std::string& method, const Value& args, std::uint64_t p, MethodReply reply) {
    const Map* argMap = args.ifMap();
    const Value positionArg = argMap ? argMap->get("position") : Value();
    const bool completed = player_->state() == PlayerState::completed;
    // After the sound ended in release mode the player no longer holds it.
    const bool mustReload = completed && (!releaseMode_ || releaseMode_ == ReleaseMode::release);
    try {
        if (method == "play") {
            const std::optional<Duration> position = parseDuration(positionArg);
            auto start = [weak = weakSelf(), position, completed, p, reply] {
                auto self = weak.lock();
                if (!self || self->disposed_ || p != self->playGeneration_) return reply.resolve(Value());
                // Position 0 is sought only if the sound had not ended: at 5 s it rewinds, after
                // the end it is skipped because playing then starts from the beginning.
                if (position && (!completed || position->micros > 0)) self->player_->seek(*position);
                self->resumeUnder(p);
                reply.resolve(Value());
            };
            // A load error is dropped here and start runs anyway, so the call gets its reply; the
            // error remains in sourceError_ for the next call.
            if (mustReload) return applySource([start](std::optional<std::string>) { start(); });
            return start();
        }
        if (method == "resume") {
            resumeUnder(p);
            return reply.resolve(Value());
        }
        if (method == "pause") {
            player_->pause();
            return reply.resolve(Value());
        }
        if (method == "release") {
            // Set at once while the release itself waits in the chain, so a play sent right after
            // it waits for the release and then reloads. The reply does not wait for the release
            // to finish.
            released_ = true;
            sourceChain_.append([weak = weakSelf()](std::function<void()> next) {
                auto self = weak.lock();
                if (!self || self->disposed_) return next();
                self->player_->release([next](std::optional<std::string> error) {
                    if (error) debugPrint("Audio could not be released: " + *error);
                    next();
                });
            });
            return reply.resolve(Value());
        }
        if (method == "seek") {
            const std::optional<Duration> position = parseDuration(positionArg);
            if (!position) return reply.resolve(Value());
            if (!mustReload) {
                player_->seek(*position);
                return reply.resolve(Value());
            }
            return applySource([weak = weakSelf(), position, reply](std::optional<std::string>) {
                auto self = weak.lock();
                if (self && !self->disposed_) self->player_->seek(*position);
                reply.resolve(Value());
            });
        }
        if (method == "get_duration") {
            const auto d = player_->duration();
            return reply.resolve(d ? Value(*d) : Value());
        }
        if (method == "get_current_position") {
            const auto d = player_->position();
            return reply.resolve(d ? Value(*d) : Value());
        }
    } catch (const std::exception& e) {
        return reply.reject(std::string("Exception: ") + e.what());
    }
    reply.reject("Unknown Audio method: " + method);
}

void AudioService::onDuration(Duration d) {
    duration_ = d;
    if (auto c = control()) c->triggerEvent("duration_change", Map{{"duration", Value(d)}});
}

void AudioService::onPosition(Duration position) {
    const std::int64_t ms = position.millis();
    // A stored -1 lets the first report through, even 0. After that a new whole second passes:
    // 1400 gives 1000, 1600 gives 2000, 1900 is dropped. With a length of 2300, a report of 2300
    // also rounds to 2000 but passes once as the end; the event carries 2000, and a repeat is
    // dropped because lastPositionMs_ is now 2300.
    const std::int64_t rounded = toWholeSeconds(ms);
    // The last position may be the exact end of the sound; compare it rounded too, so a
    // player that keeps reporting the end does not raise the event again and again.
    if (lastPositionMs_ < 0 || rounded != toWholeSeconds(lastPositionMs_)) {
        lastPositionMs_ = rounded;
    } else if (duration_ && ms == duration_->millis() && lastPositionMs_ != ms) {
        // The last tick of a sound whose length is not whole seconds still reaches the end.
        lastPositionMs_ = ms;
    } else {
        return;
    }
    if (auto c = control()) c->triggerEvent("position_change", Map{{"position", rounded}});
}

void AudioService::dispose() {
    if (disposed_) return;
    debugPrint("Audio(" + std::to_string(id_) + ").dispose()");
    ++sourceGeneration_;
    ++playGeneration_;
    disposed_ = true;
    if (auto c = control(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
    methodListener_ = 0;
    // The listener goes before the player is disposed, so the player's final state change is not
    // sent to the control and no callback can reach a service being destroyed.
    player_->setListener({});
    player_->dispose();
}

}  // namespace qm
