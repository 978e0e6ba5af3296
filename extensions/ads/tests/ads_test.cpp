// The ads extension with both providers: the default one that has no ads to give, and
// the test provider that serves a labelled creative over loopback HTTP.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

#include "extensions/ads/ads_extension.h"
#include "extensions/ads/providers.h"
#include "services/service.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// Takes the map by value and returns it with one flag per event added, so "load" becomes
// "on_load": true.
Map withHandlers(Map props, std::initializer_list<const char*> events) {
    for (const char* e : events) props.set(std::string("on_") + e, true);
    return props;
}

const auto kBannerEvents = {"load", "error", "open", "will_dismiss", "close", "impression", "click", "paid"};
const auto kInterstitialEvents = {"load", "error", "open", "impression", "click", "close"};

// A 480x360 window with the ads extension over the given provider, plus the services a test
// creates. Members are destroyed in reverse order, so the bindings go before their controls, and
// both before the harness. The click positions and overlay sizes in the tests depend on this
// window size.
struct AdsFixture {
    explicit AdsFixture(std::shared_ptr<AdProvider> provider) : h({480, 360}, {std::make_shared<AdsExtension>(provider)}) {}

    RenderHarness h;
    std::vector<ControlPtr> controls;  // the tree's part: services follow controls that live
    std::vector<std::unique_ptr<ServiceBinding>> services;

    ControlPtr service(const char* type, std::int64_t id, Map props = {}) {
        auto c = Control::fromMap(ctl(type, id, std::move(props)), h.backend().shared_from_this());
        controls.push_back(c);
        services.push_back(std::make_unique<ServiceBinding>(h.session().extensions(), c));
        return c;
    }
    // Turns the asynchronous call into a blocking one by pumping the event loop until the answer
    // comes. The limit of 200 rounds of 10 exceeds the call's own 1000 ms timeout, so "no answer"
    // appears only if not even a timeout was reported.
    MethodResult call(const ControlPtr& c, const std::string& method, Map args = {}) {
        std::optional<MethodResult> result;
        c->invokeMethod(method, Value(std::move(args)), 1000ms, [&](MethodResult r) { result = std::move(r); });
        for (int i = 0; i < 200 && !result; ++i) h.pump(10);
        return result.value_or(MethodResult::fail("no answer"));
    }
    // Event names sent for `id`, oldest first.
    std::vector<std::string> events(std::int64_t id) const {
        std::vector<std::string> names;
        for (const auto& e : h.events())
            if (e.target == id) names.push_back(e.name);
        return names;
    }
    // Looks through the whole log and removes nothing, so an earlier event of the same name
    // satisfies it at once; call clearSent() before waiting for a repeat. It checks before it
    // pumps, and returns false when the time is up.
    bool waitFor(std::int64_t id, const std::string& name, int ms = 5000) {
        for (int waited = 0; waited < ms; waited += 20) {
            const auto names = events(id);
            if (std::find(names.begin(), names.end(), name) != names.end()) return true;
            h.pump(20);
        }
        return false;
    }
    // Found by the object name that the overlay's constructor sets; null when none exists.
    QQuickItem* overlay() { return h.window().contentItem()->findChild<QQuickItem*>("testCreativeOverlay"); }
};

TEST(AdsParsing, RequestAndConsentParameters) {
    const AdRequest r = parseAdRequest(Map{{"keywords", List{"music", 3}},
                                           {"content_url", "https://example.test/a"},
                                           {"non_personalized_ads", true},
                                           {"http_timeout", 1500},
                                           {"extras", Map{{"k", "v"}}}});
    // List entries that are not strings are turned into text, so the number 3 arrives as "3".
    EXPECT_EQ(r.keywords, (std::vector<std::string>{"music", "3"}));
    EXPECT_EQ(r.contentUrl, "https://example.test/a");
    EXPECT_EQ(r.nonPersonalizedAds, true);
    EXPECT_EQ(r.httpTimeoutMs, 1500);
    EXPECT_EQ(r.extras, (std::vector<std::pair<std::string, std::string>>{{"k", "v"}}));
    // A null value is accepted and gives a request with nothing set.
    EXPECT_EQ(parseAdRequest(Value()), AdRequest{});

    // Names match without regard to case, as "notEea" and "regulatedusstate" show, but
    // underscores, prefixes and values that are not strings give no geography.
    const struct {
        Value text;
        std::optional<DebugGeography> expected;
    } geographies[] = {{"EEA", DebugGeography::eea},           {"notEea", DebugGeography::notEea},
                       {"regulatedusstate", DebugGeography::regulatedUsState},
                       {"not_eea", std::nullopt},              {"debugGeographyEea", std::nullopt},
                       {3, std::nullopt}};
    for (const auto& g : geographies) EXPECT_EQ(parseDebugGeographyName(g.text), g.expected) << g.text.toString();

    const ConsentRequestParameters p = parseConsentRequestParameters(
        Map{{"tag_for_under_age_of_consent", true},
            {"consent_debug_settings", Map{{"debug_geography", "other"}, {"test_identifiers", List{"A1", 22}}}}});
    EXPECT_EQ(p.tagForUnderAgeOfConsent, true);
    EXPECT_EQ(p.debugGeography, DebugGeography::other);
    EXPECT_EQ(p.testIdentifiers, (std::vector<std::string>{"A1", "22"}));
}

// Follows the default provider through the extension: both ad types report the failure as an
// event, the banner keeps its space, and the consent calls still give definite answers.
TEST(AdsUnavailable, LoadsFailThroughErrorEventsAndConsentHasNoForm) {
    AdsFixture f(std::make_shared<UnavailableAdProvider>());
    f.h.show(ctl("Column", 1, Map{{"controls", List{ctl("BannerAd", 2, withHandlers({}, kBannerEvents))}}}));
    auto interstitial = f.service("InterstitialAd", 3, withHandlers({}, kInterstitialEvents));
    ASSERT_TRUE(f.waitFor(2, "error"));
    ASSERT_TRUE(f.waitFor(3, "error"));
    // Covers the whole log, so it also proves that nothing but these failures has been sent so
    // far.
    for (const auto& e : f.h.events())
        EXPECT_NE(e.data.toString().find("Ads are not available on this platform"), std::string::npos);
    EXPECT_EQ(f.h.geometry(2).size(), QSizeF(320, 50));  // the box is kept, empty

    // Showing an interstitial that never loaded succeeds and does nothing; only an unknown method
    // name is an error.
    const MethodResult show = f.call(interstitial, "show");
    EXPECT_FALSE(show.isError());
    EXPECT_EQ(f.call(interstitial, "hide").error, "Unknown InterstitialAd method: hide");

    // A failed banner tries again, but not at once.
    f.h.clearSent();
    // Together with the wait below this brackets the retry delay: no new error within about 300
    // ms, but one within the following 3 seconds.
    f.h.pump(300);
    EXPECT_TRUE(f.events(2).empty());
    EXPECT_TRUE(f.waitFor(2, "error", 3000));

    auto consent = f.service("ConsentManager", 4);
    // A null `error` means the call must succeed with `result`; otherwise the error text must
    // match exactly and `result` is not looked at. The rows run in order against the same service.
    const struct {
        const char* method;
        Value result;
        const char* error;
    } calls[] = {
        {"request_consent_info_update", Value(), nullptr},
        {"is_consent_form_available", false, nullptr},
        {"get_consent_status", "notRequired", nullptr},
        {"can_request_ads", false, nullptr},
        {"get_privacy_options_requirement_status", "notRequired", nullptr},
        {"load_and_show_consent_form_if_required", Value(), nullptr},
        {"show_privacy_options_form", Value(), "Privacy options form error (0): There is no privacy options form on this platform"},
        {"reset", Value(), nullptr},
        {"revoke", Value(), "Unknown ConsentManager method: revoke"},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.method);
        // The same arguments go to each method, though only the consent update has a use for
        // parameters.
        const MethodResult r = f.call(consent, c.method, Map{{"params", Map{{"tag_for_under_age_of_consent", false}}}});
        if (c.error) {
            EXPECT_EQ(r.error, c.error);
        } else {
            // The message is evaluated only when the expectation fails, and then the error is
            // present to dereference.
            EXPECT_FALSE(r.isError()) << *r.error;
            EXPECT_EQ(r.value, c.result);
        }
    }
}

// A service that answers consent requests with errors, and twice.
class RefusingConsent final : public UnavailableAdProvider {
public:
    void requestConsentInfoUpdate(const ConsentRequestParameters& params, ConsentDone done) override {
        seen = params;
        done(FormError{3, "no network"});
        done(std::nullopt);  // a late second answer is ignored
    }
    void loadAndShowConsentFormIfRequired(ConsentDone done) override { done(FormError{5, "dismissed"}); }
    ConsentRequestParameters seen;
};

// The provider's code and message end up in the call's error text, behind a prefix that names the
// step that failed. The stored parameters show that the nested debug settings reached the
// provider.
TEST(AdsConsent, FailuresBecomeTheCallsErrorText) {
    auto provider = std::make_shared<RefusingConsent>();
    AdsFixture f(provider);
    auto consent = f.service("ConsentManager", 4);
    const MethodResult update = f.call(
        consent, "request_consent_info_update",
        Map{{"params", Map{{"consent_debug_settings", Map{{"debug_geography", "EEA"}}}}}});
    // The first answer decides: had the later success counted, there would be no error here.
    EXPECT_EQ(update.error, "Consent info update failed (3): no network");
    EXPECT_EQ(provider->seen.debugGeography, DebugGeography::eea);
    EXPECT_EQ(f.call(consent, "load_and_show_consent_form_if_required").error, "Consent form error (5): dismissed");
}

TEST(AdsTestProvider, BannerShowsTheCreativeAndRaisesEveryEvent) {
    AdsFixture f(std::make_shared<TestAdProvider>());
    f.h.show(ctl("Column", 1, Map{{"controls", List{ctl("BannerAd", 2, withHandlers({}, kBannerEvents))}}}));
    // "paid" is the last event of a successful load and first display, so the earlier ones are
    // already in the log.
    ASSERT_TRUE(f.waitFor(2, "paid"));
    EXPECT_EQ(f.h.geometry(2), QRectF(0, 0, 320, 50));
    f.h.frame();
    const QImage frame = f.h.grab();
    // At least a quarter of the 16000 banner pixels must be near the creative's green; the rest
    // leaves room for stripes, border, lettering and smoothing.
    EXPECT_GT(countNear(frame, QRect(0, 0, 320, 50), QColor(0x2e, 0x7d, 0x32), 40), 320 * 50 / 4);
    f.h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/ads_banner.png"));

    f.h.click(2);
    ASSERT_TRUE(f.waitFor(2, "open"));
    ASSERT_NE(f.overlay(), nullptr);
    EXPECT_EQ(f.overlay()->size(), QSizeF(480, 360));
    f.h.frame();
    f.h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/ads_banner_open.png"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the window rather than to the overlay, so it arrives only if the overlay really
    // holds the keyboard focus.
    QCoreApplication::sendEvent(&f.h.window(), &escape);
    ASSERT_TRUE(f.waitFor(2, "close"));
    // The order is part of the contract: the click is reported before the overlay opens, and
    // will_dismiss before close.
    EXPECT_EQ(f.events(2), (std::vector<std::string>{"load", "impression", "paid", "click", "open", "will_dismiss", "close"}));
    // Index 2 is "paid" in the sequence just checked.
    const auto paid = f.h.events()[2].data;
    EXPECT_EQ(paid, Value(Map{{"value", 0.0}, {"precision", "precise"}, {"currency_code", "XTS"}}));

    // From the keyboard: Enter on the focused banner opens it again, and closing gives
    // the focus back to the banner.
    auto* banner = f.h.window().contentItem()->findChild<QQuickItem*>("bannerAd");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->activeFocusOnTab());
    banner->forceActiveFocus();
    // Otherwise the wait for "open" below would be satisfied by the mouse click's event.
    f.h.clearSent();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.h.window(), &enter);
    ASSERT_TRUE(f.waitFor(2, "open"));
    EXPECT_FALSE(banner->hasActiveFocus());
    QCoreApplication::sendEvent(&f.h.window(), &escape);
    ASSERT_TRUE(f.waitFor(2, "close"));
    EXPECT_TRUE(banner->hasActiveFocus());
    // No second impression or paid event: those are reported once per loaded banner, not once per
    // opening.
    EXPECT_EQ(f.events(2), (std::vector<std::string>{"click", "open", "will_dismiss", "close"}));
}

TEST(AdsTestProvider, InterstitialCoversTheWindowUntilDismissed) {
    AdsFixture f(std::make_shared<TestAdProvider>());
    f.h.show(ctl("Container", 1, Map{{"bgcolor", "white"}}));
    auto ad = f.service("InterstitialAd", 3, withHandlers({}, kInterstitialEvents));
    EXPECT_FALSE(f.call(ad, "show").isError());  // before it loaded: nothing happens
    EXPECT_EQ(f.overlay(), nullptr);
    ASSERT_TRUE(f.waitFor(3, "load"));

    f.call(ad, "show");
    // The last event that showing raises, so "open" is already in the log.
    ASSERT_TRUE(f.waitFor(3, "impression"));
    QQuickItem* overlay = f.overlay();
    ASSERT_NE(overlay, nullptr);
    f.h.frame();
    f.h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/ads_interstitial.png"));
    // In this window the 480x320 creative is drawn 408x272 at (36, 72), so the point lies well
    // inside it. The click is reported and the overlay stays up for the next step.
    f.h.clickAt({240, 200});  // the creative
    ASSERT_TRUE(f.waitFor(3, "click"));
    // The button is 40 wide and 16 from the top and right edges, so its centre is (444, 36).
    f.h.clickAt({480 - 16 - 20, 16 + 20});  // the close button
    ASSERT_TRUE(f.waitFor(3, "close"));
    EXPECT_EQ(f.events(3), (std::vector<std::string>{"load", "open", "impression", "click", "close"}));

    // Dismissed means disposed: no new ad until the service is created again.
    f.h.clearSent();
    f.call(ad, "show");
    // Leaves time for an unwanted event to arrive before the log is checked for being empty.
    f.h.pump(200);
    EXPECT_TRUE(f.events(3).empty());
    EXPECT_EQ(f.overlay(), nullptr);
}

TEST(AdsTestProvider, MissingCreativeIsALoadError) {
    RenderHarness app({10, 10});  // the creative server needs the application first
    auto serving = std::make_shared<TestAdProvider>();
    // The second provider borrows the first one's server but asks below a path it does not serve,
    // so the request for /nothing-here/interstitial.png gets a 404. `serving` must stay alive for
    // that, as it owns the server.
    AdsFixture f(std::make_shared<TestAdProvider>(serving->creativeBase().resolved(QUrl("nothing-here/"))));
    f.service("InterstitialAd", 3, withHandlers({}, kInterstitialEvents));
    ASSERT_TRUE(f.waitFor(3, "error"));
    const std::string text = f.h.events().front().data.toString();
    // Code 2, not 3: the 404 is caught as a network error before its body is tried as an image.
    EXPECT_NE(text.find("LoadAdError(code: 2, domain: quillmoss.ads.test"), std::string::npos) << text;
}

}  // namespace
}  // namespace qm
