// Costs of theme work that runs on page builds: solving one HCT colour, generating a
// whole scheme from a seed, parsing a typical theme map, and parsing component themes.

#include "parsers/hct.h"
#include "parsers/material_scheme.h"
#include "parsers/theme.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void BM_SolveInGamut(benchmark::State& state) {
    double hue = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::hct::solveToArgb(hue, 16.0, 40.0));
        hue = hue >= 359 ? 0 : hue + 1;
    }
}
BENCHMARK(BM_SolveInGamut);

// Chroma beyond sRGB sends the solver to the gamut rim.
void BM_SolveOutOfGamut(benchmark::State& state) {
    double hue = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::hct::solveToArgb(hue, 150.0, 60.0));
        hue = hue >= 359 ? 0 : hue + 1;
    }
}
BENCHMARK(BM_SolveOutOfGamut);

// A new seed every time, so the per-thread scheme cache never answers.
void BM_SchemeFromNewSeed(benchmark::State& state) {
    std::uint32_t n = 0;
    for (auto _ : state) {
        const qm::hct::Argb seed = 0xFF000000u | ((++n * 2654435761u) & 0xFFFFFFu);
        benchmark::DoNotOptimize(qm::material::generateScheme(seed, false));
    }
}
BENCHMARK(BM_SchemeFromNewSeed);

void BM_SchemeFromRepeatedSeed(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qm::material::generateScheme(0xFF2196F3, false));
}
BENCHMARK(BM_SchemeFromRepeatedSeed);

void BM_ParseTheme(benchmark::State& state) {
    const qm::Value themeMap(qm::Map{
        {"color_scheme_seed", qm::Value("#6750A4")},
        {"color_scheme", qm::Value(qm::Map{{"primary", qm::Value("red")}, {"on_surface", qm::Value("#222222")}})},
        {"visual_density", qm::Value("compact")},
        {"text_theme", qm::Value(qm::Map{{"body_large", qm::Value(qm::Map{{"size", qm::Value(18)}})}})},
        {"appbar_theme", qm::Value(qm::Map{{"bgcolor", qm::Value("primary")}})},
    });
    for (auto _ : state) benchmark::DoNotOptimize(qm::parseTheme(themeMap, std::nullopt));
}
BENCHMARK(BM_ParseTheme);

// A theme that styles many components, derived from a parent as a control theme is.
void BM_ParseComponentThemes(benchmark::State& state) {
    using qm::Map;
    using qm::Value;
    const qm::Theme parent = qm::parseTheme(Value(), std::nullopt);
    const Value themeMap(Map{
        {"filled_button_theme", Value(Map{{"style", Value(Map{{"bgcolor", Value("primary")}, {"padding", Value(10)}})}})},
        {"chip_theme", Value(Map{{"bgcolor", Value("surfacecontainer")}, {"padding", Value(6)},
                                 {"label_text_style", Value(Map{{"size", Value(12)}})}})},
        {"card_theme", Value(Map{{"color", Value("surface")}, {"elevation", Value(2)}})},
        {"divider_theme", Value(Map{{"thickness", Value(2)}})},
        {"list_tile_theme", Value(Map{{"bgcolor", Value("surface")}, {"dense", Value(true)}})},
        {"switch_theme", Value(Map{{"track_color", Value(Map{{"selected", Value("primary")}})}})},
        {"slider_theme", Value(Map{{"active_track_color", Value("primary")}, {"track_height", Value(6)}})},
        {"dialog_theme", Value(Map{{"bgcolor", Value("surface")}})},
    });
    for (auto _ : state) benchmark::DoNotOptimize(qm::parseTheme(themeMap, std::nullopt, &parent));
}
BENCHMARK(BM_ParseComponentThemes);

}  // namespace
