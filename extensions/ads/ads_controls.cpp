/*
 * Connects the three ads controls to an AdProvider. A banner is a renderer that loads its ad while
 * building, redraws when the provider reports back and retries after failures; interstitials and
 * consent are services driven by method calls from the backend. Provider callbacks turn into
 * control events through send(), while method calls are answered through their MethodReply.
 * Callbacks can arrive after a control or renderer is gone, so they hold weak references and check
 * them first.
 */
#include <QKeyEvent>
#include <QMouseEvent>

#include "core/event_loop.h"
#include "extensions/ads/ads_extension.h"
#include "parsers/control_parsers.h"
#include "protocol/debug.h"
#include "render/control_widget.h"
#include "render/items/painted_box.h"
#include "services/service.h"
#include "services/window.h"

namespace qm {

namespace {

constexpr QSize kBannerSize(320, 50);
// A failed banner loads again at the rebuild that follows; the wait before it grows so
// a provider that always fails is not asked in a tight loop.
constexpr std::chrono::milliseconds kFirstRetry(1000);
constexpr std::chrono::milliseconds kLongestRetry(60000);

std::string unitIdOf(const Control& c) {
    return getString(c, "unit_id", kDefaultAdUnitId);
}

// An event for a control that no longer exists is dropped silently, so provider callbacks can call
// this at any time.
void send(const std::weak_ptr<Control>& weak, const std::string& name, const Value& data = Value()) {
    if (auto c = weak.lock()) c->triggerEvent(name, data);
}

// The banner's 320 x 50 box: the creative once loaded, nothing before. Focusable and
// clickable only while it shows something.
class BannerItem final : public PaintedBox {
    Q_OBJECT
public:
    BannerItem() {
        setAcceptedMouseButtons(Qt::LeftButton);
        setObjectName(QStringLiteral("bannerAd"));
    }
    std::function<void()> onActivate;
    std::function<void()> onShown;

    void setCreative(const QImage& image) {
        // Every build passes the creative again; comparing cache keys avoids a repaint when the
        // image is the same one.
        if (image.cacheKey() == creative_.cacheKey()) return;
        creative_ = image;
        setActiveFocusOnTab(!creative_.isNull());
        repaint();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override { return c.constrain(QSizeF(kBannerSize)); }
    bool hasContent() const override { return !creative_.isNull(); }
    void paint(QPainter& p, QSizeF size) const override {
        p.drawImage(QRectF(QPointF(), size), creative_);
        if (hasActiveFocus()) {
            p.setPen(QPen(QColor(255, 255, 255), 2, Qt::DashLine));
            // The pen is 2 wide and centred on the line, so the inset of 1 keeps the frame inside
            // the box: at 320 x 50 the line runs from 1 to 319 and from 1 to 49, and the stroke
            // just reaches the edges.
            p.drawRect(QRectF(QPointF(), size).adjusted(1, 1, -1, -1));
        }
    }
    // Qt Quick may call this on its render thread, so onShown is posted to the loop instead of
    // called here. The QPointer covers an item deleted before the post runs. Repaints come through
    // here too, so onShown can fire many times; BannerAd::shown() is what limits the impression to
    // one.
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override {
        QSGNode* node = PaintedBox::updatePaintNode(old, data);
        // Drawn on screen: the moment an impression counts.
        if (node && onShown) postToLoop([self = QPointer<BannerItem>(this)] {
            if (self && self->onShown) self->onShown();
        });
        return node;
    }
    // Refusing the press while there is no creative also keeps the matching release away, so an
    // empty banner cannot be clicked.
    void mousePressEvent(QMouseEvent* e) override { e->setAccepted(!creative_.isNull()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Letting go outside the box cancels the click.
        if (boundingRect().contains(e->position()) && onActivate) onActivate();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && onActivate)
            return onActivate();
        e->ignore();
    }
    void focusInEvent(QFocusEvent* e) override {
        PaintedBox::focusInEvent(e);
        // Draws the dashed focus frame; losing focus repaints again to remove it.
        repaint();
    }
    void focusOutEvent(QFocusEvent* e) override {
        PaintedBox::focusOutEvent(e);
        repaint();
    }

private:
    QImage creative_;
};

// Owns one banner at a time and replaces it after a failure. The renderer can be destroyed while
// callbacks are outstanding, so they reach it through alive_, a shared pointer to its address that
// expires with it.
class BannerAdControl final : public ControlRenderer {
public:
    BannerAdControl(const WidgetKey& key, const ControlPtr& control, std::shared_ptr<AdProvider> provider)
        : ControlRenderer(key, control), provider_(std::move(provider)),
          alive_(std::make_shared<BannerAdControl*>(this)) {}
    ~BannerAdControl() override {
        if (banner_) banner_->dispose();
    }

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        debugPrint("BannerAd build: " + std::to_string(c.id()) + " (" + std::to_string(c.hash()) + ")");
        std::weak_ptr<Control> weak = ctx.control();
        // Starts a load on the first build, and again once a failed banner's wait is over. Builds
        // in between find either a banner or an active timer and leave both alone, so a changed
        // unit_id or request takes effect only with the next load.
        if (!banner_ && !retry_.active()) startLoad(c, weak);

        auto* item = ctx.item<BannerItem>("banner");
        item->setCreative(loaded_ && banner_ ? banner_->creative() : QImage());
        // Through the renderer, not the banner: a failed banner is replaced before the next build.
        std::weak_ptr<BannerAdControl*> alive = alive_;
        QPointer<BannerItem> itemRef(item);
        item->onActivate = [alive, itemRef] {
            auto self = alive.lock();
            if (self && (*self)->banner_ && itemRef) (*self)->banner_->activate(itemRef->window());
        };
        item->onShown = [alive, itemRef] {
            auto self = alive.lock();
            if (self && (*self)->loaded_ && (*self)->banner_ && itemRef) (*self)->banner_->shown(itemRef->window());
        };
        return ctx.layoutControl(item);
    }

private:
    void startLoad(const Control& c, const std::weak_ptr<Control>& weak) {
        std::weak_ptr<BannerAdControl*> alive = alive_;
        BannerListener l;
        l.loaded = [alive, weak] {
            // Checked before anything is touched: once the renderer is gone, neither its fields
            // nor the control's events are used.
            auto self = alive.lock();
            if (!self) return;
            (*self)->loaded_ = true;
            (*self)->retryDelay_ = kFirstRetry;
            send(weak, "load");
            // The rebuild is what fetches the creative and hands it to the item.
            if (auto c = weak.lock()) c->notify();
        };
        l.failed = [alive, weak](const AdError& error) {
            auto self = alive.lock();
            if (!self) return;
            BannerAdControl& me = **self;
            send(weak, "error", error.loadErrorText());
            me.loaded_ = false;
            // Disposed on a later turn: this runs inside the banner's own callback.
            std::shared_ptr<BannerAd> old(std::move(me.banner_));
            postToLoop([old] { old->dispose(); });
            // The timer starts before the notify() below, so the rebuild that clears the picture
            // sees an active retry and does not load at once. When the wait ends, the second
            // notify() brings the build that does.
            me.retry_.start(me.retryDelay_, [weak] {
                if (auto c = weak.lock()) c->notify();
            });
            // Waits run 1, 2, 4, 8, 16 and 32 seconds, then stay at 60, since 64 is capped. A
            // successful load sets the delay back to 1 second.
            me.retryDelay_ = std::min(me.retryDelay_ * 2, kLongestRetry);
            if (auto c = weak.lock()) c->notify();
        };
        l.opened = [weak] { send(weak, "open"); };
        l.willDismiss = [weak] { send(weak, "will_dismiss"); };
        l.closed = [weak] { send(weak, "close"); };
        l.impression = [weak] { send(weak, "impression"); };
        l.clicked = [weak] { send(weak, "click"); };
        l.paid = [weak](const AdValue& v) { send(weak, "paid", v.toMap()); };
        // Stored in banner_ before load() is called, so a failure reported from inside load()
        // finds the banner it has to dispose of.
        banner_ = provider_->createBanner(unitIdOf(c), kBannerSize, parseAdRequest(c.get("request")), std::move(l));
        banner_->load();
    }

    std::shared_ptr<AdProvider> provider_;
    std::unique_ptr<BannerAd> banner_;
    bool loaded_ = false;
    LoopTimer retry_;
    std::chrono::milliseconds retryDelay_ = kFirstRetry;
    std::shared_ptr<BannerAdControl*> alive_;  // callbacks hold it weakly
};

// Loads an ad as soon as the service starts and shows it when the backend calls "show". The ad is
// kept in a slot that the extension hands to each of these services, so a newly loaded ad replaces
// whatever the slot held.
class InterstitialAdService final : public RuvoService {
public:
    InterstitialAdService(const ControlPtr& control, std::shared_ptr<AdProvider> provider,
                          std::shared_ptr<InterstitialSlot> slot)
        : RuvoService(control), provider_(std::move(provider)), slot_(std::move(slot)) {}

    void init() override {
        auto c = control();
        if (!c) return;
        debugPrint("InterstitialAd(" + std::to_string(c->id()) + ").init: " + Value(c->properties()).toString());
        std::weak_ptr<RuvoService> weakSelf = weak_from_this();
        listener_ = c->addInvokeMethodListener([weakSelf](const std::string& m, const Value&, MethodReply reply) {
            auto self = std::static_pointer_cast<InterstitialAdService>(weakSelf.lock());
            if (m != "show") return reply.reject("Unknown InterstitialAd method: " + m);
            // With no ad in the slot, "show" does nothing and still resolves. A failure to show
            // arrives as an "error" event, not as a rejected call.
            if (self && self->slot_->ad) self->slot_->ad->show(desktopWindow());
            reply.resolve(Value());
        });
        std::weak_ptr<Control> weak = c;
        std::weak_ptr<InterstitialSlot> slot = slot_;
        provider_->loadInterstitial(
            unitIdOf(*c), parseAdRequest(c->get("request")),
            [weakSelf, weak, slot](std::shared_ptr<InterstitialAd> ad) {
                auto s = slot.lock();
                // The service went away during the load; the ad will never reach the slot, so it
                // has to be disposed of here.
                if (!weakSelf.lock() || !s) return ad->dispose();
                FullScreenCallbacks cb;
                cb.shown = [weak] { send(weak, "open"); };
                cb.impression = [weak] { send(weak, "impression"); };
                cb.clicked = [weak] { send(weak, "click"); };
                // The slot is captured weakly because it owns the ad, which holds these callbacks;
                // a strong reference would form a cycle. Dismissal empties the slot, so a later
                // "show" finds nothing until another ad has loaded.
                cb.dismissed = [weak, slot] {
                    send(weak, "close");
                    if (auto s = slot.lock()) s->disposeAd();
                };
                cb.failedToShow = [weak, slot](const AdError& e) {
                    send(weak, "error", e.showErrorText());
                    if (auto s = slot.lock()) s->disposeAd();
                };
                ad->setFullScreenCallbacks(std::move(cb));
                if (s->ad && s->ad != ad) s->ad->dispose();
                // The callbacks and the slot are both in place before "load" is sent, so a "show"
                // made in response finds an ad that is ready.
                s->ad = std::move(ad);
                send(weak, "load");
            },
            [weakSelf, weak, slot](const AdError& e) {
                if (!weakSelf.lock()) return;
                send(weak, "error", e.loadErrorText());
                if (auto s = slot.lock()) s->disposeAd();
            });
    }

    void dispose() override {
        if (auto c = control()) {
            debugPrint("InterstitialAd(" + std::to_string(c->id()) + ").dispose()");
            if (listener_) c->removeInvokeMethodListener(listener_);
        }
        listener_ = 0;
        slot_->disposeAd();
    }

private:
    std::shared_ptr<AdProvider> provider_;
    std::shared_ptr<InterstitialSlot> slot_;
    ListenerId listener_ = 0;
};

// Passes consent calls on to the provider and keeps no consent state of its own, so several
// managers on one provider give the same answers.
class ConsentManagerService final : public RuvoService {
public:
    ConsentManagerService(const ControlPtr& control, std::shared_ptr<AdProvider> provider)
        : RuvoService(control), provider_(std::move(provider)) {}

    void init() override {
        auto c = control();
        if (!c) return;
        // Kept so that dispose() can still log the id when the control is already gone.
        id_ = c->id();
        debugPrint("ConsentManager(" + std::to_string(id_) + ").init");
        listener_ = c->addInvokeMethodListener(
            [provider = provider_](const std::string& m, const Value& args, MethodReply reply) {
                call(*provider, m, args, std::move(reply));
            });
    }

    void dispose() override {
        debugPrint("ConsentManager(" + std::to_string(id_) + ").dispose()");
        if (auto c = control(); c && listener_) c->removeInvokeMethodListener(listener_);
        listener_ = 0;
    }

private:
    // Failures become the call's error text, "<what> (<code>): <message>".
    static ConsentDone answer(MethodReply reply, std::string what) {
        return [reply, what](std::optional<FormError> e) {
            if (e) return reply.reject(what + " (" + std::to_string(e->code) + "): " + e->message);
            reply.resolve(Value());
        };
    }

    // Status queries are answered on the spot, with enums sent as their names; the update and the
    // two forms reply when the provider runs the callback from answer(). Arguments that are not a
    // map give an update request with nothing set.
    static void call(AdProvider& p, const std::string& m, const Value& args, MethodReply reply) {
        debugPrint("ConsentManager." + m + "(" + args.toString() + ")");
        const Map* a = args.ifMap();
        if (m == "request_consent_info_update")
            return p.requestConsentInfoUpdate(parseConsentRequestParameters(a ? a->get("params") : Value()),
                                              answer(reply, "Consent info update failed"));
        if (m == "is_consent_form_available") return reply.resolve(p.isConsentFormAvailable());
        if (m == "get_consent_status") return reply.resolve(std::string(enumName(p.consentStatus())));
        if (m == "can_request_ads") return reply.resolve(p.canRequestAds());
        if (m == "get_privacy_options_requirement_status")
            return reply.resolve(std::string(enumName(p.privacyOptionsRequirementStatus())));
        if (m == "load_and_show_consent_form_if_required")
            return p.loadAndShowConsentFormIfRequired(answer(reply, "Consent form error"));
        if (m == "show_privacy_options_form") return p.showPrivacyOptionsForm(answer(reply, "Privacy options form error"));
        if (m == "reset") {
            p.reset();
            return reply.resolve(Value());
        }
        reply.reject("Unknown ConsentManager method: " + m);
    }

    std::shared_ptr<AdProvider> provider_;
    std::int64_t id_ = 0;
    ListenerId listener_ = 0;
};

}  // namespace

void InterstitialSlot::disposeAd() {
    // The slot is emptied before dispose() runs, so a callback that comes back here finds it empty
    // and the ad is not disposed of twice. The local pointer keeps the ad alive until dispose()
    // returns, which matters when the call comes from the ad's own callback.
    if (auto ad = std::exchange(this->ad, nullptr)) ad->dispose();
}

AdsExtension::AdsExtension(std::shared_ptr<AdProvider> provider) : provider_(std::move(provider)) {}

std::unique_ptr<ControlRenderer> AdsExtension::createWidget(const WidgetKey& key, const ControlPtr& control) {
    if (control->type() != "BannerAd") return nullptr;
    return std::make_unique<BannerAdControl>(key, control, provider_);
}

// Both services get the same provider as the banners, so consent and ad loading act on one
// provider object.
std::shared_ptr<RuvoService> AdsExtension::createService(const ControlPtr& control) {
    if (control->type() == "InterstitialAd") return std::make_shared<InterstitialAdService>(control, provider_, slot_);
    if (control->type() == "ConsentManager") return std::make_shared<ConsentManagerService>(control, provider_);
    return nullptr;
}

std::optional<IconData> AdsExtension::createIconData(std::int64_t) { return std::nullopt; }

std::shared_ptr<RuvoExtension> makeAdsExtension() {
    // The environment is read once, when the extension is made; later changes to it do not switch
    // the provider.
    return std::make_shared<AdsExtension>(makeAdProviderFromEnvironment());
}

}  // namespace qm

#include "ads_controls.moc"
