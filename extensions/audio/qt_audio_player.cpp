#include "extensions/audio/qt_audio_player.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

namespace qm {

namespace {
// On a later turn of the UI loop, even when the player is gone by then: whoever waits
// for `done` must hear it. (This module links Qt only, so not the core's helper.)
void postToLoop(std::function<void()> fn) {
    if (QObject* target = QCoreApplication::instance())
        QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

// Position reports while playing; fine enough for whole-second events and a seek bar.
constexpr int kPositionIntervalMs = 200;
// A source that neither loads nor fails (a stalled stream) must not hold up the
// sources queued behind it for ever.
constexpr int kLoadTimeoutMs = 30000;
}  // namespace

QtAudioPlayer::QtAudioPlayer()
    : player_(std::make_unique<QMediaPlayer>()), output_(std::make_unique<QAudioOutput>()) {
    player_->setAudioOutput(output_.get());
    positionTicker_.setInterval(kPositionIntervalMs);
    connect(&positionTicker_, &QTimer::timeout, this, &QtAudioPlayer::reportPosition);
    loadTimeout_.setSingleShot(true);
    loadTimeout_.setInterval(kLoadTimeoutMs);
    connect(&loadTimeout_, &QTimer::timeout, this, [this] { finishLoad(std::string("The audio source did not load in time")); });

    connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
            finishLoad(std::nullopt);
            break;
        case QMediaPlayer::InvalidMedia:
            finishLoad(player_->errorString().isEmpty() ? std::string("The audio source cannot be played")
                                                        : player_->errorString().toStdString());
            break;
        case QMediaPlayer::EndOfMedia:
            completed_ = true;
            reportPosition();
            reportState();
            break;
        default: break;
        }
    });
    connect(player_.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        finishLoad(text.toStdString());
    });
    connect(player_.get(), &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        if (s == QMediaPlayer::PlayingState) {
            completed_ = false;
            positionTicker_.start();
        } else {
            positionTicker_.stop();
        }
        reportState();
    });
    connect(player_.get(), &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (ms > 0 && listener_.duration) listener_.duration(Duration::fromMillis(ms));
    });
    connect(player_.get(), &QMediaPlayer::positionChanged, this, [this](qint64) {
        if (player_->playbackState() != QMediaPlayer::PlayingState) reportPosition();
    });
}

QtAudioPlayer::~QtAudioPlayer() { dispose(); }

void QtAudioPlayer::setListener(Listener listener) { listener_ = std::move(listener); }

void QtAudioPlayer::setSourceUrl(const std::string& url, Done done) {
    load(QUrl(QString::fromStdString(url)), nullptr, std::move(done));
}

void QtAudioPlayer::setSourceFile(const std::string& path, Done done) {
    load(QUrl::fromLocalFile(QString::fromStdString(path)), nullptr, std::move(done));
}

void QtAudioPlayer::setSourceBytes(const Bytes& bytes, Done done) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    buffer->open(QIODevice::ReadOnly);
    load(QUrl(), std::move(buffer), std::move(done));
}

void QtAudioPlayer::load(const QUrl& url, std::unique_ptr<QBuffer> buffer, Done done) {
    if (disposed_) return done(std::string("The audio player was disposed"));
    // A load that was overtaken still ends, so the caller's chain goes on.
    finishLoad(std::string("The audio source was replaced"));
    clearSource();
    pendingLoad_ = std::move(done);
    loadTimeout_.start();
    buffer_ = std::move(buffer);
    if (buffer_) player_->setSourceDevice(buffer_.get(), QUrl(QStringLiteral("audio")));
    else player_->setSource(url);
}

void QtAudioPlayer::clearSource() {
    // Cleared first, so giving the same source again really loads it again.
    completed_ = false;
    player_->stop();
    player_->setSource(QUrl());
    buffer_.reset();
}

void QtAudioPlayer::finishLoad(std::optional<std::string> error) {
    if (!pendingLoad_) return;
    loadTimeout_.stop();
    Done done = std::exchange(pendingLoad_, {});
    // Reported on a later turn: QMediaPlayer may be inside its own signal here.
    postToLoop([done = std::move(done), error = std::move(error)] { done(error); });
}

void QtAudioPlayer::setReleaseMode(ReleaseMode mode) {
    releaseMode_ = mode;
    player_->setLoops(mode == ReleaseMode::loop ? QMediaPlayer::Infinite : QMediaPlayer::Once);
}

void QtAudioPlayer::setVolume(double volume) { output_->setVolume(static_cast<float>(volume)); }

void QtAudioPlayer::setPlaybackRate(double rate) { player_->setPlaybackRate(rate); }

void QtAudioPlayer::setBalance(double) {}

void QtAudioPlayer::seek(Duration position) {
    player_->setPosition(position.millis());
    if (listener_.seekComplete) {
        QPointer<QtAudioPlayer> self(this);
        postToLoop([self] {
            if (self && !self->disposed_ && self->listener_.seekComplete) self->listener_.seekComplete();
        });
    }
}

void QtAudioPlayer::resume() {
    if (!disposed_) player_->play();
}

void QtAudioPlayer::pause() {
    if (!disposed_) player_->pause();
}

void QtAudioPlayer::release(Done done) {
    finishLoad(std::string("The audio source was released"));
    clearSource();
    done(std::nullopt);
}

void QtAudioPlayer::dispose() {
    if (disposed_) return;
    finishLoad(std::string("The audio player was disposed"));
    positionTicker_.stop();
    player_->disconnect(this);
    player_->stop();
    disposed_ = true;
    if (listener_.state) listener_.state(PlayerState::disposed);
    listener_ = {};
}

std::optional<Duration> QtAudioPlayer::duration() const {
    const qint64 ms = player_->duration();
    return ms > 0 ? std::optional<Duration>(Duration::fromMillis(ms)) : std::nullopt;
}

std::optional<Duration> QtAudioPlayer::position() const {
    if (player_->source().isEmpty() && !buffer_) return std::nullopt;
    return Duration::fromMillis(player_->position());
}

PlayerState QtAudioPlayer::state() const {
    if (disposed_) return PlayerState::disposed;
    if (completed_) return PlayerState::completed;
    switch (player_->playbackState()) {
    case QMediaPlayer::PlayingState: return PlayerState::playing;
    case QMediaPlayer::PausedState: return PlayerState::paused;
    default: return PlayerState::stopped;
    }
}

void QtAudioPlayer::reportState() {
    const PlayerState s = state();
    if (s == lastState_) return;
    lastState_ = s;
    if (listener_.state) listener_.state(s);
}

void QtAudioPlayer::reportPosition() {
    if (!listener_.position) return;
    // At the end the backend hears the exact length, whatever the last tick was.
    const qint64 ms = completed_ && player_->duration() > 0 ? player_->duration() : player_->position();
    listener_.position(Duration::fromMillis(ms));
}

}  // namespace qm

// The module's one entry point, looked up by the audio extension when it loads the module.
extern "C" __attribute__((visibility("default"))) qm::AudioPlayer* qm_audio_player_new() {
    return new qm::QtAudioPlayer();
}
