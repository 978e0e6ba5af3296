// What a Container rebuild costs in property parsing: the usual styling properties,
// read through the accessors the renderer uses.

#include "parsers/control_parsers.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qm;

// Gives each property the benchmark reads a value, so no accessor is timed on a missing key. The
// shapes differ on purpose of coverage: padding names four sides in a map while margin is the
// single number 4, and both go through getEdgeInsets.
ControlPtr typicalContainer() {
    return Control::fromMap(
        Map{{"_c", "Container"},
            {"_i", 1},
            {"bgcolor", "bluegrey100"},
            {"padding", Map{{"left", 12}, {"top", 8}, {"right", 12}, {"bottom", 8}}},
            {"margin", 4},
            {"width", 240},
            {"height", 120},
            {"alignment", Map{{"x", 0}, {"y", 0}}},
            {"border_radius", 8},
            {"border", Map{{"top", Map{{"color", "#ff336699"}, {"width", 1}}},
                           {"bottom", Map{{"color", "#ff336699"}, {"width", 1}}}}},
            {"shadow", Map{{"color", "black26"}, {"blur_radius", 6}, {"offset", List{0, 2}}}},
            {"gradient", Map{{"_type", "linear"}, {"colors", List{"red,0.5", "blue"}}}},
            {"animate", Map{{"duration", 200}, {"curve", "easeInOut"}}},
            {"clip_behavior", "antiAlias"},
            {"tooltip", "Details"}},
        nullptr);
}

void BM_ContainerProperties(benchmark::State& state) {
    // Built once ahead of the loop, so turning the map into a control is not part of the figure.
    const ControlPtr c = typicalContainer();
    for (auto _ : state) {
        // DoNotOptimize makes each parsed result count as used; without it the compiler could drop
        // a call whose value nobody reads.
        benchmark::DoNotOptimize(getColor(*c, "bgcolor", nullptr));
        benchmark::DoNotOptimize(getEdgeInsets(*c, "padding"));
        benchmark::DoNotOptimize(getEdgeInsets(*c, "margin"));
        benchmark::DoNotOptimize(getDouble(*c, "width", 0));
        benchmark::DoNotOptimize(getDouble(*c, "height", 0));
        benchmark::DoNotOptimize(getAlignment(*c, "alignment"));
        benchmark::DoNotOptimize(getBorderRadius(*c, "border_radius"));
        benchmark::DoNotOptimize(getBorder(*c, "border", nullptr));
        benchmark::DoNotOptimize(getBoxShadows(*c, "shadow", nullptr));
        benchmark::DoNotOptimize(getGradient(*c, "gradient", nullptr));
        benchmark::DoNotOptimize(getAnimation(*c, "animate"));
        benchmark::DoNotOptimize(getClipBehavior(*c, "clip_behavior"));
        benchmark::DoNotOptimize(getString(*c, "tooltip"));
    }
    // One item is one whole container, that is 13 accessor calls, not one property.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContainerProperties)->Iterations(100000);

// Times parseColor alone, on four differently written colours held as ready-made values, so
// building the texts is not measured.
void BM_ColorForms(benchmark::State& state) {
    const Value texts[] = {Value("#ff336699"), Value("red,0.5"), Value("bluegrey100"), Value("systemgrey3")};
    for (auto _ : state)
        for (const Value& t : texts) benchmark::DoNotOptimize(parseColor(t, nullptr, std::optional<QColor>()));
    // The factor is the length of texts and must change with it: 100 iterations count as 400
    // colours.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ColorForms);

}  // namespace
