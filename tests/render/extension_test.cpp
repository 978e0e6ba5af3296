// Which renderer or service a type name gets, and in what order extensions are asked.

#include <gtest/gtest.h>

#include <set>

#include "core/backend.h"
#include "render/control_widget.h"

namespace qm {

// Declared in qm rather than in the unnamed namespace below, because the createService override
// must return exactly the type the base class names. It carries just a label, so a test can read
// back who made the service.
class RuvoService {
public:
    explicit RuvoService(std::string name) : name(std::move(name)) {}
    std::string name;
};

namespace {

// Draws nothing: build returns null because these tests stop at creation. A test recovers it with
// dynamic_cast and reads `from` to learn which factory answered.
class MarkerRenderer final : public ControlRenderer {
public:
    MarkerRenderer(const WidgetKey& key, const ControlPtr& control, std::string from)
        : ControlRenderer(key, control), from(std::move(from)) {}
    BoxItem* build(BuildContext&) override { return nullptr; }
    std::string from;
};

// A feature package that knows one control and one service.
class AdsLikeExtension final : public RuvoExtension {
public:
    // Null means "not mine", so the next extension in the list gets its turn; here that is the
    // core.
    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey& key, const ControlPtr& control) override {
        if (control->type() != "BannerAd") return nullptr;
        return std::make_unique<MarkerRenderer>(key, control, "ads");
    }
    std::shared_ptr<RuvoService> createService(const ControlPtr& control) override {
        return control->type() == "InterstitialAd" ? std::make_shared<RuvoService>("ads") : nullptr;
    }
    std::optional<IconData> createIconData(std::int64_t code) override {
        return code == 7 ? std::optional<IconData>(IconData{U'x', "Ads", false}) : std::nullopt;
    }
};

// Builds a control with no backend: fromMap gets null where a live tree passes one. The default id
// will do, since each control here stands alone.
ControlPtr make(const char* type, std::int64_t id = 1) { return Control::fromMap(Map{{"_c", type}, {"_i", id}}, nullptr); }

TEST(ExtensionTest, CoreTableMapsEveryTypeToItsRenderer) {
    struct Case {
        const char* type;
        const char* renderer;
    };
    const Case cases[] = {
        {"Container", "ContainerControl"},
        {"RuvoApp", "RuvoAppControl"},
        {"FilledTonalButton", "AdaptiveButtonControl"},
        {"AdaptiveButton", "AdaptiveButtonControl"},
        {"OutlinedIconButton", "IconButtonControl"},
        {"CupertinoTintedButton", "CupertinoButtonControl"},
        {"AdaptiveAlertDialog", "AdaptiveAlertDialogControl"},
        {"Switch", "AdaptiveSwitchControl"},
        {"TextField", "AdaptiveTextFieldControl"},
        {"CupertinoTextField", "CupertinoTextFieldControl"},
        {"container", ""},  // names are compared exactly
        {"BannerAd", ""},   // a feature extension's control
        {"Window", ""},     // a service, not a control
    };
    // An empty renderer name means the table has no entry for the type. The type is streamed so
    // that a failure names its row.
    for (const Case& c : cases) EXPECT_EQ(RuvoCoreExtension::rendererNameFor(c.type), c.renderer) << c.type;

    // The standard set: 129 control names served by 113 renderers, 21 services.
    std::set<std::string_view> renderers;
    // The set folds names that share a renderer: FilledTonalButton and AdaptiveButton both add
    // AdaptiveButtonControl once. A new alias therefore raises only the first count below, a new
    // renderer both.
    for (auto name : RuvoCoreExtension::controlTypeNames()) renderers.insert(RuvoCoreExtension::rendererNameFor(name));
    EXPECT_EQ(RuvoCoreExtension::controlTypeNames().size(), 129u);
    EXPECT_EQ(renderers.size(), 113u);
    EXPECT_EQ(RuvoCoreExtension::serviceTypeNames().size(), 21u);
    EXPECT_EQ(RuvoCoreExtension::serviceNameFor("Battery"), "Battery");
    EXPECT_EQ(RuvoCoreExtension::serviceNameFor("Audio"), "");
}

TEST(ExtensionTest, ExtensionsAreAskedInOrderWithTheCoreLast) {
    const ExtensionList list = makeExtensionList({std::make_shared<AdsLikeExtension>()});
    // `made` owns the renderer and must outlive `banner`, which only borrows it.
    const auto made = createControlRenderer(list, {}, make("BannerAd"));
    auto* banner = dynamic_cast<MarkerRenderer*>(made.get());
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->from, "ads");

    // Known to the core but not registered in this test binary: the error box.
    EXPECT_NE(dynamic_cast<ErrorRenderer*>(createControlRenderer(list, {}, make("ListView")).get()), nullptr);
    // A control name nobody knows still yields a renderer, the error box, whereas an unknown
    // service throws, as checked further down.
    EXPECT_NE(dynamic_cast<ErrorRenderer*>(createControlRenderer(list, {}, make("Nope")).get()), nullptr);

    EXPECT_EQ(createService(list, make("InterstitialAd"))->name, "ads");
    try {
        createService(list, make("Teleporter"));
        // Reached only when createService returns normally.
        FAIL() << "an unknown service must fail";
    } catch (const ControlError& e) {
        EXPECT_STREQ(e.what(), "Unknown service: Teleporter");
    }
    EXPECT_EQ(createIconData(list, 7)->fontFamily, "Ads");
    // The extension answers code 7 alone, so 8 passes through the whole list and ends as an empty
    // optional.
    EXPECT_FALSE(createIconData(list, 8).has_value());
}

TEST(ExtensionTest, RegisteredRendererIsFoundThroughTheTable) {
    // The registry is keyed by renderer name, not type name: "Divider" must first be mapped to
    // "DividerControl" by the core table before this factory is found. The entry is not removed
    // afterwards, so later tests in the same process still see it.
    BuiltinRegistry::instance().addRenderer("DividerControl", [](const WidgetKey& k, const ControlPtr& c) {
        // The explicit conversion makes the lambda return the base pointer type.
        return std::unique_ptr<ControlRenderer>(std::make_unique<MarkerRenderer>(k, c, c->type()));
    });
    // No extra extensions, so only the core can supply the marker.
    const ExtensionList list = makeExtensionList({});
    auto r = createControlRenderer(list, {}, make("Divider"));
    auto* marker = dynamic_cast<MarkerRenderer*>(r.get());
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->from, "Divider");
}

}  // namespace
}  // namespace qm
