// The test provider: labelled creatives fetched over loopback HTTP, so the banner's
// layout, the interstitial's show/dismiss cycle and every event can be seen working.

#include <QBuffer>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/event_loop.h"
#include "extensions/ads/providers.h"
#include "extensions/ads/test_overlay.h"

namespace qm {

namespace {

// Plainly a test picture: stripes and the words "TEST CREATIVE", nothing that could
// pass for an advertisement.
QByteArray creativePng(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(0x2e, 0x7d, 0x32));
    p.setPen(QPen(QColor(255, 255, 255, 60), 8));
    // Starts one height left of the picture, because each stripe leans right by the full height;
    // starting at 0 would leave the upper left corner bare.
    for (int x = -size.height(); x < size.width(); x += 24) p.drawLine(x, size.height(), x + size.height(), 0);
    p.setPen(QPen(Qt::white, 2));
    p.drawRect(QRectF(image.rect()).adjusted(2, 2, -2, -2));
    QFont font;
    font.setBold(true);
    // A third of the height or a tenth of the width, whichever is smaller, but at least 12: 320x50
    // gives min(16, 32) = 16 and 480x320 gives min(106, 48) = 48.
    font.setPixelSize(std::max(12, std::min(size.height() / 3, size.width() / 10)));
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("TEST CREATIVE"));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

AdError testError(int code, std::string message) { return AdError{code, std::string(kAdsDomain) + ".test", std::move(message)}; }

}  // namespace

// Answers GET /banner.png and GET /interstitial.png on 127.0.0.1; 404 for the rest.
class TestCreativeServer final : public QTcpServer {
public:
    TestCreativeServer() {
        // Port 0 lets the system pick a free port, which creativeBase() then reads back with
        // serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained. Each
            // socket is the context of its own handlers and deletes itself once disconnected.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // Runs on every readyRead, since a request may arrive in pieces: bytes gather per socket until
    // the blank line that ends the headers, and only then is one answer sent.
    void answer(QTcpSocket* socket) {
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) return;
        // Copies the request line out before the entry is removed, because `request` refers into
        // the hash and dangles afterwards. "GET /banner.png HTTP/1.1" splits into three parts, of
        // which the first two are compared.
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        pending_.remove(socket);
        QByteArray body;
        if (line.size() >= 2 && line[0] == "GET" && line[1] == "/banner.png") body = creativePng({320, 50});
        else if (line.size() >= 2 && line[0] == "GET" && line[1] == "/interstitial.png") body = creativePng({480, 320});
        // An empty body is the mark of an unknown path or method; it becomes the 404 that
        // fetchCreative() reports as a network error.
        const QByteArray status = body.isEmpty() ? "404 Not Found" : "200 OK";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the bytes already written have gone out, so the picture is not cut
        // short.
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket*, QByteArray> pending_;
};

namespace {

// A banner whose listener, picture and overlay live in a shared State. Callbacks from the network
// and the overlay hold it weakly, so after dispose() a late reply or dismissal finds nothing and
// stays silent. The banner also keeps its provider alive, and with it the network manager behind a
// running fetch.
class TestBanner final : public BannerAd {
public:
    TestBanner(std::shared_ptr<TestAdProvider> provider, AdRequest request, BannerListener listener)
        : provider_(std::move(provider)), request_(std::move(request)),
          state_(std::make_shared<State>(State{std::move(listener), {}, false, {}})) {}
    ~TestBanner() override { dispose(); }

    // Returns at once; the result comes later through the listener, with the creative stored
    // before `loaded` runs so that the callback can already read it.
    void load() override {
        provider_->fetchCreative(QStringLiteral("banner.png"), request_.httpTimeoutMs,
                                 [weak = std::weak_ptr<State>(state_)](QImage image, std::optional<AdError> error) {
                                     auto s = weak.lock();
                                     if (!s) return;
                                     if (error) return s->listener.failed ? s->listener.failed(*error) : void();
                                     s->creative = std::move(image);
                                     if (s->listener.loaded) s->listener.loaded();
                                 });
    }
    QImage creative() const override { return state_ ? state_->creative : QImage(); }

    // Reports the impression and its zero revenue once per banner, however often it is shown.
    // Before the creative has loaded a call does nothing and does not use up that one report.
    void shown(QQuickWindow*) override {
        if (!state_ || state_->creative.isNull() || state_->impressed) return;
        state_->impressed = true;
        if (state_->listener.impression) state_->listener.impression();
        // Checked again because the impression callback may have disposed the banner, which resets
        // state_.
        if (state_ && state_->listener.paid) state_->listener.paid(AdValue{0.0, AdValuePrecision::precise, "XTS"});
    }

    // A click opens the creative over the whole window, as an ad's landing page would.
    void activate(QQuickWindow* window) override {
        if (!state_ || state_->creative.isNull() || !window || state_->overlay) return;
        // A local reference keeps the State alive through the callbacks below, even if one of them
        // disposes the banner.
        const auto s = state_;
        if (s->listener.clicked) s->listener.clicked();
        s->overlay = new TestCreativeOverlay(window, s->creative);
        s->overlay->onDismissed = [weak = std::weak_ptr<State>(s)] {
            auto s = weak.lock();
            if (!s) return;
            s->overlay = nullptr;  // deleted later; open again at once if asked
            if (s->listener.willDismiss) s->listener.willDismiss();
            if (s->listener.closed) s->listener.closed();
        };
        if (s->listener.opened) s->listener.opened();
    }

    // Drops the overlay without dismissing it, so neither willDismiss nor closed is reported. A
    // second call, such as the destructor's after an explicit dispose, finds state_ empty and does
    // nothing.
    void dispose() override {
        if (state_ && state_->overlay) state_->overlay->deleteLater();
        state_.reset();
    }

private:
    struct State {
        BannerListener listener;
        QImage creative;
        bool impressed;
        // The window's content item owns the overlay, so this pointer only observes it and turns
        // null if the window destroys it first.
        QPointer<TestCreativeOverlay> overlay;
    };
    std::shared_ptr<TestAdProvider> provider_;
    AdRequest request_;
    std::shared_ptr<State> state_;
};

// An interstitial that can be shown once. It must be owned by a shared_ptr, as loadInterstitial()
// arranges, because the overlay's callbacks reach it through weak_from_this().
class TestInterstitial final : public InterstitialAd, public std::enable_shared_from_this<TestInterstitial> {
public:
    explicit TestInterstitial(QImage creative) : creative_(std::move(creative)) {}
    ~TestInterstitial() override { dispose(); }

    void setFullScreenCallbacks(FullScreenCallbacks callbacks) override { callbacks_ = std::move(callbacks); }

    void show(QQuickWindow* window) override {
        // Works on a copy because a callback may dispose the ad, which clears callbacks_; if
        // `shown` does so, `impression` is still reported from the copy.
        const FullScreenCallbacks c = callbacks_;
        if (disposed_ || shown_) {
            if (c.failedToShow) c.failedToShow(testError(1, "The ad has already been shown or was disposed"));
            return;
        }
        // Checked before shown_ is set, so a call without a window fails but leaves the ad usable
        // for a later show().
        if (!window) {
            if (c.failedToShow) c.failedToShow(testError(2, "There is no window to show the ad in"));
            return;
        }
        shown_ = true;
        overlay_ = new TestCreativeOverlay(window, creative_);
        // The overlay belongs to the window and may outlive the ad, so its callbacks hold the ad
        // weakly and do nothing once it is gone.
        std::weak_ptr<TestInterstitial> weak = weak_from_this();
        overlay_->onClicked = [weak] {
            if (auto self = weak.lock(); self && self->callbacks_.clicked) self->callbacks_.clicked();
        };
        overlay_->onDismissed = [weak] {
            if (auto self = weak.lock(); self && self->callbacks_.dismissed) self->callbacks_.dismissed();
        };
        if (c.shown) c.shown();
        if (c.impression) c.impression();
    }

    // Also runs from the destructor, so dropping the last reference takes a visible overlay down.
    // When the overlay is already closing, its own guard turns the dismiss() here into a no-op.
    void dispose() override {
        disposed_ = true;
        callbacks_ = {};
        if (overlay_) {
            // Closing an ad the app disposed: no callback, the layer just goes.
            overlay_->onDismissed = {};
            overlay_->dismiss();
        }
    }

private:
    QImage creative_;
    FullScreenCallbacks callbacks_;
    QPointer<TestCreativeOverlay> overlay_;
    bool shown_ = false;
    bool disposed_ = false;
};

}  // namespace

TestAdProvider::TestAdProvider(QUrl creativeBase)
    : base_(std::move(creativeBase)), network_(std::make_unique<QNetworkAccessManager>()) {}

TestAdProvider::~TestAdProvider() = default;

// Starts the loopback server on the first call without a base and stores its address in base_, so
// later calls reuse the same server. A provider given a base never starts one.
QUrl TestAdProvider::creativeBase() {
    if (base_.isEmpty()) {
        server_ = std::make_unique<TestCreativeServer>();
        base_ = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_->serverPort()));
    }
    return base_;
}

void TestAdProvider::fetchCreative(const QString& name, std::optional<std::int64_t> timeoutMs,
                                   std::function<void(QImage, std::optional<AdError>)> done) {
    // The name replaces whatever follows the last slash of the base, so a base directory must end
    // in a slash: ".../ads/" gives ".../ads/banner.png", while ".../ads" would give
    // ".../banner.png".
    QNetworkRequest request(creativeBase().resolved(QUrl(name)));
    // Milliseconds; a request without its own timeout gets ten seconds.
    request.setTransferTimeout(static_cast<int>(timeoutMs.value_or(10000)));
    QNetworkReply* reply = network_->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        // The reply is still emitting its signal here, so it is deleted later, on each path out of
        // the handler.
        reply->deleteLater();
        // HTTP error statuses such as 404 count as errors here too, so they give code 2; code 3 is
        // kept for a successful answer whose body does not decode as an image.
        if (reply->error() != QNetworkReply::NoError)
            return done({}, testError(2, "Network error: " + reply->errorString().toStdString()));
        QImage image = QImage::fromData(reply->readAll());
        if (image.isNull()) return done({}, testError(3, "No fill: the creative is not an image"));
        done(std::move(image), std::nullopt);
    });
}

// The unit and size are ignored: the creative is the same for each banner. The provider must
// already be owned by a shared_ptr, or shared_from_this() throws.
std::unique_ptr<BannerAd> TestAdProvider::createBanner(const std::string&, QSize, const AdRequest& request,
                                                       BannerListener listener) {
    return std::make_unique<TestBanner>(shared_from_this(), request, std::move(listener));
}

void TestAdProvider::loadInterstitial(const std::string&, const AdRequest& request,
                                      std::function<void(std::shared_ptr<InterstitialAd>)> loaded,
                                      std::function<void(const AdError&)> failed) {
    // One of the two callbacks runs later from the event loop. Unlike the banner's listener they
    // are called without a check, so both must be set.
    fetchCreative(QStringLiteral("interstitial.png"), request.httpTimeoutMs,
                  [loaded = std::move(loaded), failed = std::move(failed)](QImage image, std::optional<AdError> error) {
                      if (error) return failed(*error);
                      loaded(std::make_shared<TestInterstitial>(std::move(image)));
                  });
}

// Answers before it returns. Until this has run, consentStatus() is unknown and canRequestAds() is
// false; the load methods themselves do not look at the consent state.
void TestAdProvider::requestConsentInfoUpdate(const ConsentRequestParameters&, ConsentDone done) {
    consent_ = ConsentStatus::notRequired;
    done(std::nullopt);
}

bool TestAdProvider::isConsentFormAvailable() { return false; }

ConsentStatus TestAdProvider::consentStatus() { return consent_; }

bool TestAdProvider::canRequestAds() { return consent_ != ConsentStatus::unknown; }

PrivacyOptionsRequirementStatus TestAdProvider::privacyOptionsRequirementStatus() {
    return consent_ == ConsentStatus::unknown ? PrivacyOptionsRequirementStatus::unknown
                                              : PrivacyOptionsRequirementStatus::notRequired;
}

void TestAdProvider::loadAndShowConsentFormIfRequired(ConsentDone done) { done(std::nullopt); }

void TestAdProvider::showPrivacyOptionsForm(ConsentDone done) {
    done(FormError{0, "There is no privacy options form on this platform"});
}

// Back to the state before the first update, so canRequestAds() turns false again.
void TestAdProvider::reset() { consent_ = ConsentStatus::unknown; }

// The comparison is exact and case-sensitive; another value, or no variable, selects the provider
// that fails its loads.
std::shared_ptr<AdProvider> makeAdProviderFromEnvironment() {
    if (qEnvironmentVariable("QUILLMOSS_ADS_PROVIDER") == QLatin1String("test")) return std::make_shared<TestAdProvider>();
    return std::make_shared<UnavailableAdProvider>();
}

}  // namespace qm
