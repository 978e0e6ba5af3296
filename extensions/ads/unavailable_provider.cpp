// The provider used on this desktop by default: there is no advertising service, so
// every load fails through the ad's own error event and the consent flow has no form.

#include "extensions/ads/providers.h"

#include "core/event_loop.h"

namespace qm {

namespace {

AdError unavailable() {
    return AdError{0, std::string(kAdsDomain), "Ads are not available on this platform"};
}

class UnavailableBanner final : public BannerAd {
public:
    explicit UnavailableBanner(BannerListener listener) : listener_(std::make_shared<BannerListener>(std::move(listener))) {}
    void load() override {
        // Reported later, as a real service would: the caller is still building.
        postToLoop([weak = std::weak_ptr<BannerListener>(listener_)] {
            if (auto l = weak.lock(); l && l->failed) l->failed(unavailable());
        });
    }
    QImage creative() const override { return {}; }
    void shown(QQuickWindow*) override {}
    void activate(QQuickWindow*) override {}
    void dispose() override { listener_.reset(); }

private:
    std::shared_ptr<BannerListener> listener_;
};

}  // namespace

std::unique_ptr<BannerAd> UnavailableAdProvider::createBanner(const std::string&, QSize, const AdRequest&,
                                                              BannerListener listener) {
    return std::make_unique<UnavailableBanner>(std::move(listener));
}

void UnavailableAdProvider::loadInterstitial(const std::string&, const AdRequest&,
                                             std::function<void(std::shared_ptr<InterstitialAd>)>,
                                             std::function<void(const AdError&)> failed) {
    postToLoop([failed = std::move(failed)] { failed(unavailable()); });
}

void UnavailableAdProvider::requestConsentInfoUpdate(const ConsentRequestParameters&, ConsentDone done) {
    done(std::nullopt);
}

bool UnavailableAdProvider::isConsentFormAvailable() { return false; }

ConsentStatus UnavailableAdProvider::consentStatus() { return ConsentStatus::notRequired; }

bool UnavailableAdProvider::canRequestAds() { return false; }

PrivacyOptionsRequirementStatus UnavailableAdProvider::privacyOptionsRequirementStatus() {
    return PrivacyOptionsRequirementStatus::notRequired;
}

void UnavailableAdProvider::loadAndShowConsentFormIfRequired(ConsentDone done) { done(std::nullopt); }

void UnavailableAdProvider::showPrivacyOptionsForm(ConsentDone done) {
    done(FormError{0, "There is no privacy options form on this platform"});
}

void UnavailableAdProvider::reset() {}

}  // namespace qm
