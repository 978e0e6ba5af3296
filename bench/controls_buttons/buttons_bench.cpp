// Re-theming a page of 1,000 buttons: every button rebuilds against the new colours and
// the page lays out again. Runs without a display (offscreen platform, software scene graph).

#include <benchmark/benchmark.h>

#include <QQuickWindow>

#include "core/control.h"
#include "parsers/theme.h"
#include "render/control_widget.h"

namespace qm {
namespace {

constexpr int kButtons = 1000;

Map page() {
    static const char* kTypes[] = {"Button", "FilledButton", "FilledTonalButton", "OutlinedButton", "TextButton",
                                   "IconButton", "Chip", "CupertinoFilledButton"};
    List children;
    for (int i = 0; i < kButtons; ++i) {
        const char* type = kTypes[i % std::size(kTypes)];
        Map m{{"_c", type}, {"_i", 10 + i}};
        if (std::string_view(type) == "IconButton")
            m.set("icon", 65536 + 100);
        else if (std::string_view(type) == "Chip")
            m.set("label", "Chip " + std::to_string(i));
        else
            m.set("content", "Button " + std::to_string(i));
        m.set("on_click", true);
        children.push_back(std::move(m));
    }
    return Map{{"_c", "Column"}, {"_i", 1}, {"spacing", 4}, {"scroll", "auto"}, {"controls", std::move(children)}};
}

// A full theme map as an app sends it: a seed, scheme roles, text styles and a few
// component themes.
Value themeMap(const char* seed) {
    return Value(Map{
        {"color_scheme_seed", seed},
        {"color_scheme", Map{{"secondary", "#8E24AA"}, {"on_surface", "#202020"}}},
        {"visual_density", "comfortable"},
        {"text_theme", Map{{"body_large", Map{{"size", 18}}}, {"label_large", Map{{"weight", "w600"}}}}},
        {"filled_button_theme", Map{{"style", Map{{"elevation", 2}}}}},
        {"chip_theme", Map{{"bgcolor", "surfacecontainer"}, {"padding", 6}}},
        {"icon_button_theme", Map{{"style", Map{{"padding", 10}}}}},
        {"divider_theme", Map{{"thickness", 2}}},
    });
}

void BM_RethemeThousandButtons(benchmark::State& state) {
    const Value lightMap = themeMap("#2196F3");
    const Value darkMap = themeMap("#4CAF50");
    bool dark = false;
    RenderSession session;
    session.theme = std::make_shared<const Theme>(parseTheme(lightMap, Brightness::Light));
    auto control = Control::fromMap(page(), nullptr);
    ControlRoot root(&session, nullptr);
    root.setControl(control);
    const BoxConstraints screen = BoxConstraints::tight({800, 600});
    root.layout(screen);

    for (auto _ : state) {
        // What the page does when its theme mode flips: parse its light and dark themes,
        // take the one in effect, then rebuild every control widget below it and lay the
        // page out again.
        dark = !dark;
        auto light = std::make_shared<const Theme>(parseTheme(lightMap, Brightness::Light));
        auto darkTheme = std::make_shared<const Theme>(parseTheme(darkMap, Brightness::Dark));
        session.theme = dark ? std::move(darkTheme) : std::move(light);
        session.markAllNeedsBuild(root.widget());
        session.flushBuilds();
        root.layout(screen);
    }
    state.SetItemsProcessed(state.iterations() * kButtons);
}
BENCHMARK(BM_RethemeThousandButtons)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm
