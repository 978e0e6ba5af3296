/*
 * Declares an AudioPlayer on top of Qt's media player, holding that player, its audio output, an
 * optional memory buffer, the listener and the callback of a pending load as members. The Qt media
 * classes are only forward-declared, which spares code including this header from QtMultimedia's
 * own headers.
 */
#pragma once
// AudioPlayer on QtMultimedia: one QMediaPlayer playing into one QAudioOutput.

#include <QObject>
#include <QTimer>

#include <memory>

#include "extensions/audio/audio_player.h"

class QAudioOutput;
class QBuffer;
class QMediaPlayer;

namespace qm {

class QtAudioPlayer final : public QObject, public AudioPlayer {
    Q_OBJECT
public:
    QtAudioPlayer();
    // Defined out of line because unique_ptr must see the complete Qt types to delete them, and
    // here they are only declared.
    ~QtAudioPlayer() override;

    void setListener(Listener listener) override;
    void setSourceUrl(const std::string& url, Done done) override;
    void setSourceFile(const std::string& path, Done done) override;
    void setSourceBytes(const Bytes& bytes, Done done) override;
    void setReleaseMode(ReleaseMode mode) override;
    void setVolume(double volume) override;
    void setPlaybackRate(double rate) override;
    // QtMultimedia has no stereo balance; the value is kept and reported only.
    void setBalance(double balance) override;
    void seek(Duration position) override;
    void resume() override;
    void pause() override;
    void release(Done done) override;
    void dispose() override;
    std::optional<Duration> duration() const override;
    std::optional<Duration> position() const override;
    PlayerState state() const override;

private:
    void load(const QUrl& url, std::unique_ptr<QBuffer> buffer, Done done);
    void clearSource();
    void finishLoad(std::optional<std::string> error);
    void reportState();
    void reportPosition();

    std::unique_ptr<QMediaPlayer> player_;
    // QMediaPlayer takes ownership of neither its output nor its source device, so both are held
    // here while it uses them.
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QBuffer> buffer_;
    Listener listener_;
    Done pendingLoad_;
    QTimer positionTicker_;
    QTimer loadTimeout_;
    ReleaseMode releaseMode_ = ReleaseMode::release;
    PlayerState lastState_ = PlayerState::stopped;
    bool completed_ = false;
    bool disposed_ = false;
};

}  // namespace qm
