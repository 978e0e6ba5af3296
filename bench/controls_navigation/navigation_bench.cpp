// Switching between two tab views of 1,000 controls each, measured as the frame that shows
// the other tab (the Tabs rebuild, the view's layout and the window's render), against the
// frame after a one-text patch of the same window, measured in the same run. Runs without a display
// (offscreen platform, software scene graph).

#include <benchmark/benchmark.h>

#include <QQuickWindow>

#include "core/control.h"
#include "render/control_widget.h"

namespace qm {
namespace {

constexpr int kPerTab = 1000;

Map tabPage(std::int64_t firstId, const char* word) {
    List children;
    for (int i = 0; i < kPerTab; ++i)
        children.push_back(Map{{"_c", "Text"}, {"_i", firstId + i}, {"value", std::string(word) + " " + std::to_string(i)}});
    return Map{{"_c", "Column"}, {"_i", firstId - 1}, {"spacing", 2}, {"wrap", false}, {"controls", std::move(children)}};
}

Map tabsPage() {
    const Map bar{{"_c", "TabBar"}, {"_i", 3}, {"scrollable", false},
                  {"tabs", List{Map{{"_c", "Tab"}, {"_i", 4}, {"label", "One"}}, Map{{"_c", "Tab"}, {"_i", 5}, {"label", "Two"}}}}};
    const Map view{{"_c", "TabBarView"}, {"_i", 6}, {"expand", true},
                   {"controls", List{tabPage(101, "Alpha"), tabPage(2001, "Beta")}}};
    return Map{{"_c", "Tabs"}, {"_i", 1}, {"length", 2}, {"animation_duration", 0},
               {"content", Map{{"_c", "Column"}, {"_i", 2}, {"controls", List{bar, view}}}}};
}

struct Scene {
    Scene() {
        window.resize(800, 600);
        root = new ControlRoot(&session, window.contentItem());
        control = Control::fromMap(tabsPage(), nullptr);
        root->setControl(control);
        window.show();
        // Both tabs have been on screen once, as after a user's first visit of each.
        frame();
        select(1);
        select(0);
    }
    // Whether the first control of tab `index` is on screen: the switch really happened.
    bool showing(int index) const {
        ControlWidget* w = root->findWidget(index == 0 ? 101 : 2001);
        return w && w->isVisible() && w->parentItem() && w->parentItem()->isVisible();
    }
    void frame() { benchmark::DoNotOptimize(window.grabWindow()); }
    void select(int index) {
        control->update(Map{{"selected_index", index}}, true);
        frame();
    }

    RenderSession session;  // outlives the window's items
    QQuickWindow window;
    ControlRoot* root = nullptr;
    ControlPtr control;
};

void BM_IdleFrame(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.frame();
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

// The baseline: the frame after a patch of one text on the tab in sight.
void BM_OneTextPatchFrame(benchmark::State& state) {
    Scene scene;
    const ControlPtr view = scene.control->child("content")->children("controls")[1];
    const ControlPtr text = view->children("controls")[0]->children("controls")[9];
    int n = 0;
    for (auto _ : state) {
        text->update(Map{{"value", "Patched " + std::to_string(++n)}}, true);
        scene.frame();
    }
}
BENCHMARK(BM_OneTextPatchFrame)->Unit(benchmark::kMillisecond);

void BM_TabSwitchFrame(benchmark::State& state) {
    Scene scene;
    int index = 0;
    for (auto _ : state) scene.select(index ^= 1);
    if (!scene.showing(index) || scene.showing(index ^ 1)) state.SkipWithError("the tabs did not switch");
    state.SetItemsProcessed(state.iterations() * kPerTab);
}
BENCHMARK(BM_TabSwitchFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm
