// Re-theming a page of 1,000 buttons: every button rebuilds against the new colours and
// the page lays out again. Runs without a display (offscreen platform, software scene graph).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQuickWindow>

#include "core/control.h"
#include "parsers/color_scheme.h"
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

void BM_RethemeThousandButtons(benchmark::State& state) {
    const ColorScheme light = ColorScheme::fromSeed(QColor(0x21, 0x96, 0xF3), Brightness::Light);
    const ColorScheme dark = ColorScheme::fromSeed(QColor(0x4C, 0xAF, 0x50), Brightness::Dark);
    const ColorScheme* current = &light;
    RenderSession session;
    session.themeColors = [&current](const Control&) -> const ThemeColors* { return current; };
    auto control = Control::fromMap(page(), nullptr);
    ControlRoot root(&session, nullptr);
    root.setControl(control);
    const BoxConstraints screen = BoxConstraints::tight({800, 600});
    root.layout(screen);
    std::vector<ControlWidget*> widgets;
    for (const auto& c : control->children("controls")) widgets.push_back(root.findWidget(c->id()));

    for (auto _ : state) {
        // What the page does when its theme changes: every control rebuilds.
        current = current == &light ? &dark : &light;
        for (ControlWidget* w : widgets) w->markNeedsBuild();
        session.flushBuilds();
        root.layout(screen);
    }
    state.SetItemsProcessed(state.iterations() * kButtons);
}
BENCHMARK(BM_RethemeThousandButtons)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
