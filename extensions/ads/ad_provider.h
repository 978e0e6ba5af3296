#pragma once
// What the ads extension asks of an advertising service, as an interface: the
// desktop has no advertising SDK, so a provider of our own stands behind it. The
// default provider fails every load with a clear message; the test provider serves a
// labelled test creative over loopback HTTP so every event can be seen working.

#include <QImage>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parsers/enum_parse.h"
#include "protocol/value.h"

namespace qm {

// The "request" of both ad types; a missing map gives a request with nothing set.
struct AdRequest {
    std::vector<std::string> keywords;
    std::optional<std::string> contentUrl;
    std::optional<bool> nonPersonalizedAds;
    std::vector<std::string> neighboringContentUrls;
    std::optional<std::int64_t> httpTimeoutMs;
    std::vector<std::pair<std::string, std::string>> extras;
    bool operator==(const AdRequest&) const = default;
};
AdRequest parseAdRequest(const Value& value);

QM_PARSED_ENUM(DebugGeography,
               "debugGeographyDisabled,debugGeographyEea,debugGeographyNotEea,debugGeographyRegulatedUsState,"
               "debugGeographyOther",
               disabled, eea, notEea, regulatedUsState, other)

// The backend sends the names without their "debugGeography" prefix, in any case.
std::optional<DebugGeography> parseDebugGeographyName(const Value& value);

struct ConsentRequestParameters {
    std::optional<bool> tagForUnderAgeOfConsent;
    std::optional<DebugGeography> debugGeography;
    std::vector<std::string> testIdentifiers;
    bool operator==(const ConsentRequestParameters&) const = default;
};
ConsentRequestParameters parseConsentRequestParameters(const Value& value);

// A load or show failure as the service reports it.
struct AdError {
    int code = 0;
    std::string domain;
    std::string message;
    // The load error's text: "LoadAdError(code: 3, domain: ..., message: ...)".
    std::string loadErrorText() const;
    // A show failure's text: "AdError(code: ..., domain: ..., message: ...)".
    std::string showErrorText() const;
};

QM_PARSED_ENUM(AdValuePrecision, "unknown,estimated,publisherProvided,precise", unknown, estimated, publisherProvided,
               precise)

// Revenue reported for an ad.
struct AdValue {
    double value = 0;
    AdValuePrecision precision = AdValuePrecision::unknown;
    std::string currencyCode;
    Map toMap() const;
};

struct BannerListener {
    std::function<void()> loaded;
    std::function<void(const AdError&)> failed;
    std::function<void()> opened;
    std::function<void()> willDismiss;
    std::function<void()> closed;
    std::function<void()> impression;
    std::function<void()> clicked;
    std::function<void(const AdValue&)> paid;
};

class BannerAd {
public:
    virtual ~BannerAd() = default;
    virtual void load() = 0;
    // What to draw in the banner's box once loaded; a null image draws nothing.
    virtual QImage creative() const = 0;
    // The banner became visible in `window`; records the impression once.
    virtual void shown(QQuickWindow* window) = 0;
    // The user activated the banner (click, Enter or Space).
    virtual void activate(QQuickWindow* window) = 0;
    // No callback runs afterwards.
    virtual void dispose() = 0;
};

struct FullScreenCallbacks {
    std::function<void()> shown;
    std::function<void()> impression;
    std::function<void(const AdError&)> failedToShow;
    std::function<void()> dismissed;
    std::function<void()> clicked;
};

class InterstitialAd {
public:
    virtual ~InterstitialAd() = default;
    virtual void setFullScreenCallbacks(FullScreenCallbacks callbacks) = 0;
    // Covers `window` until dismissed; null window: fails to show.
    virtual void show(QQuickWindow* window) = 0;
    virtual void dispose() = 0;
};

QM_PARSED_ENUM(ConsentStatus, "unknown,required,notRequired,obtained", unknown, required, notRequired, obtained)
QM_PARSED_ENUM(PrivacyOptionsRequirementStatus, "unknown,required,notRequired", unknown, required, notRequired)

// A consent operation's failure.
struct FormError {
    int code = 0;
    std::string message;
};
using ConsentDone = std::function<void(std::optional<FormError>)>;

class AdProvider {
public:
    virtual ~AdProvider() = default;

    virtual std::unique_ptr<BannerAd> createBanner(const std::string& unitId, QSize size, const AdRequest& request,
                                                   BannerListener listener) = 0;
    // Calls exactly one of the two, later.
    virtual void loadInterstitial(const std::string& unitId, const AdRequest& request,
                                  std::function<void(std::shared_ptr<InterstitialAd>)> loaded,
                                  std::function<void(const AdError&)> failed) = 0;

    // Consent information is one per process; every ConsentManager sees the same.
    virtual void requestConsentInfoUpdate(const ConsentRequestParameters& params, ConsentDone done) = 0;
    virtual bool isConsentFormAvailable() = 0;
    virtual ConsentStatus consentStatus() = 0;
    virtual bool canRequestAds() = 0;
    virtual PrivacyOptionsRequirementStatus privacyOptionsRequirementStatus() = 0;
    virtual void loadAndShowConsentFormIfRequired(ConsentDone done) = 0;
    virtual void showPrivacyOptionsForm(ConsentDone done) = 0;
    virtual void reset() = 0;
};

// The provider for this machine: "test" in QUILLMOSS_ADS_PROVIDER selects the loopback
// test provider; anything else the one that reports ads as unavailable.
std::shared_ptr<AdProvider> makeAdProviderFromEnvironment();

}  // namespace qm
