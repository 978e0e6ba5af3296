#pragma once
// The two advertising providers of this desktop. Neither shows a real ad.

#include <QUrl>

#include <memory>

#include "extensions/ads/ad_provider.h"

class QNetworkAccessManager;

namespace qm {

inline constexpr std::string_view kAdsDomain = "quillmoss.ads";

// Fails every load with "Ads are not available on this platform"; consent is not
// required and no form exists.
class UnavailableAdProvider : public AdProvider {
public:
    std::unique_ptr<BannerAd> createBanner(const std::string& unitId, QSize size, const AdRequest& request,
                                           BannerListener listener) override;
    void loadInterstitial(const std::string& unitId, const AdRequest& request,
                          std::function<void(std::shared_ptr<InterstitialAd>)> loaded,
                          std::function<void(const AdError&)> failed) override;
    void requestConsentInfoUpdate(const ConsentRequestParameters& params, ConsentDone done) override;
    bool isConsentFormAvailable() override;
    ConsentStatus consentStatus() override;
    bool canRequestAds() override;
    PrivacyOptionsRequirementStatus privacyOptionsRequirementStatus() override;
    void loadAndShowConsentFormIfRequired(ConsentDone done) override;
    void showPrivacyOptionsForm(ConsentDone done) override;
    void reset() override;
};

class TestCreativeServer;

// Loads a labelled test creative over HTTP ("banner.png", "interstitial.png" under the
// creative base) and shows it in the banner's box or over the whole window. Its
// revenue reports are zero in the test currency "XTS".
class TestAdProvider final : public AdProvider, public std::enable_shared_from_this<TestAdProvider> {
public:
    // Without a base the provider serves its own creatives from a loopback server.
    explicit TestAdProvider(QUrl creativeBase = {});
    ~TestAdProvider() override;

    QUrl creativeBase();
    // Fetches `name` under the creative base; `done` gets the image or the failure.
    void fetchCreative(const QString& name, std::optional<std::int64_t> timeoutMs,
                       std::function<void(QImage, std::optional<AdError>)> done);

    std::unique_ptr<BannerAd> createBanner(const std::string& unitId, QSize size, const AdRequest& request,
                                           BannerListener listener) override;
    void loadInterstitial(const std::string& unitId, const AdRequest& request,
                          std::function<void(std::shared_ptr<InterstitialAd>)> loaded,
                          std::function<void(const AdError&)> failed) override;
    void requestConsentInfoUpdate(const ConsentRequestParameters& params, ConsentDone done) override;
    bool isConsentFormAvailable() override;
    ConsentStatus consentStatus() override;
    bool canRequestAds() override;
    PrivacyOptionsRequirementStatus privacyOptionsRequirementStatus() override;
    void loadAndShowConsentFormIfRequired(ConsentDone done) override;
    void showPrivacyOptionsForm(ConsentDone done) override;
    void reset() override;

private:
    QUrl base_;
    std::unique_ptr<TestCreativeServer> server_;
    std::unique_ptr<QNetworkAccessManager> network_;
    ConsentStatus consent_ = ConsentStatus::unknown;
};

}  // namespace qm
