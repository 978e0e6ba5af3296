#pragma once
// The ads extension: the "BannerAd" control and the "InterstitialAd" and
// "ConsentManager" services, over an AdProvider.

#include <memory>

#include "extensions/ads/ad_provider.h"
#include "render/extension.h"

namespace qm {

// The interstitial ad of a session: one slot shared by every "InterstitialAd" service,
// so a second service's loaded ad replaces the first one's.
struct InterstitialSlot {
    std::shared_ptr<InterstitialAd> ad;
    void disposeAd();
};

class AdsExtension final : public RuvoExtension {
public:
    explicit AdsExtension(std::shared_ptr<AdProvider> provider);

    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey& key, const ControlPtr& control) override;
    std::shared_ptr<RuvoService> createService(const ControlPtr& control) override;
    std::optional<IconData> createIconData(std::int64_t code) override;
    std::vector<std::string> typeNames() const override { return {"BannerAd", "InterstitialAd", "ConsentManager"}; }

    const std::shared_ptr<AdProvider>& provider() const { return provider_; }

private:
    std::shared_ptr<AdProvider> provider_;
    std::shared_ptr<InterstitialSlot> slot_ = std::make_shared<InterstitialSlot>();
};

// What the application's generated extension list calls: the provider named by the
// environment (see makeAdProviderFromEnvironment).
std::shared_ptr<RuvoExtension> makeAdsExtension();

// The sample unit both ad types request when "unit_id" is not given.
inline constexpr std::string_view kDefaultAdUnitId = "ca-app-pub-3940256099942544/1033173712";

}  // namespace qm
