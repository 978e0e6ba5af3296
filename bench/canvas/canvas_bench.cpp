// The canvas with 10,000 shapes: the first frame and the frame after one shape changed,
// against QPainter drawing the same shapes straight into an image (the floor); and how
// many pan updates a gesture detector sends per second, with none dropped.
// Runs without a display (offscreen platform, software scene graph).

#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/control.h"
#include "render/control_widget.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

constexpr int kShapes = 10000;
constexpr QSize kSize(1000, 800);

std::map<std::string, double> g_perIteration;  // microseconds per iteration, by case name

void record(benchmark::State& state, const std::string& name, double totalUs) {
    g_perIteration[name] = totalUs / static_cast<double>(state.iterations());
}

double elapsedUs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

// One shape of the drawing: circles, rectangles and lines in turn, spread over the canvas.
struct Figure {
    int kind;
    double x, y, size;
    QColor color;
};

std::vector<Figure> figures() {
    std::vector<Figure> out;
    std::uint32_t seed = 12345;
    auto next = [&seed](int mod) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(mod));
    };
    for (int i = 0; i < kShapes; ++i)
        out.push_back({i % 3, double(next(kSize.width())), double(next(kSize.height())), 4.0 + next(20),
                       QColor::fromHsv(next(360), 200, 220)});
    return out;
}

Map shapeMap(const Figure& s, std::int64_t id) {
    const std::string color = s.color.name().toStdString();
    switch (s.kind) {
    case 0: return Map{{"_c", "Circle"}, {"_i", id}, {"x", s.x}, {"y", s.y}, {"radius", s.size}, {"paint", Map{{"color", color}}}};
    case 1:
        return Map{{"_c", "Rect"}, {"_i", id}, {"x", s.x}, {"y", s.y}, {"width", s.size * 2}, {"height", s.size},
                   {"paint", Map{{"color", color}, {"style", "stroke"}, {"stroke_width", 2}}}};
    default:
        return Map{{"_c", "Line"}, {"_i", id}, {"x1", s.x}, {"y1", s.y}, {"x2", s.x + s.size * 3}, {"y2", s.y + s.size},
                   {"paint", Map{{"color", color}, {"stroke_width", 2}, {"stroke_cap", "round"}}}};
    }
}

// The floor: the same shapes, drawn with QPainter into an image of the window's size.
void BM_QPainterFloor(benchmark::State& state) {
    const auto all = figures();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QImage img(kSize, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        for (const Figure& s : all) {
            switch (s.kind) {
            case 0:
                p.setPen(Qt::NoPen);
                p.setBrush(s.color);
                p.drawEllipse(QPointF(s.x, s.y), s.size, s.size);
                break;
            case 1:
                p.setPen(QPen(s.color, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRect(QRectF(s.x, s.y, s.size * 2, s.size));
                break;
            default: {
                QPen pen(s.color, 2);
                pen.setCapStyle(Qt::RoundCap);
                p.setPen(pen);
                p.drawLine(QPointF(s.x, s.y), QPointF(s.x + s.size * 3, s.y + s.size));
            }
            }
        }
        p.end();
        benchmark::DoNotOptimize(img.constBits());
        total += elapsedUs(start);
    }
    record(state, "floor", total);
}
BENCHMARK(BM_QPainterFloor)->Unit(benchmark::kMillisecond);

struct CanvasWindow {
    QQuickWindow window;
    RenderSession session;
    ControlPtr control;
    ControlRoot* root = nullptr;

    CanvasWindow() {
        window.resize(kSize);
        root = new ControlRoot(&session, window.contentItem());
        window.show();
    }
    void show(const Map& canvas) {
        control = Control::fromMap(canvas, nullptr);
        root->setControl(control);
        frame();
    }
    // Builds, lays out and draws one frame (the software renderer draws into the grabbed image).
    void frame() {
        session.flushBuilds();
        root->layout(BoxConstraints::tight(kSize));
        benchmark::DoNotOptimize(window.grabWindow());
    }
};

Map canvasOf(const std::vector<Figure>& all) {
    List shapes;
    shapes.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) shapes.push_back(shapeMap(all[i], 10 + static_cast<std::int64_t>(i)));
    return Map{{"_c", "Canvas"}, {"_i", 1}, {"shapes", std::move(shapes)}};
}

// From the control tree to the first frame showing it: build, read every shape, draw.
void BM_CanvasFirstFrame(benchmark::State& state) {
    const Map canvas = canvasOf(figures());
    double total = 0;
    for (auto _ : state) {
        CanvasWindow w;
        const auto start = std::chrono::steady_clock::now();
        w.show(canvas);
        total += elapsedUs(start);
    }
    record(state, "first", total);
}
BENCHMARK(BM_CanvasFirstFrame)->Unit(benchmark::kMillisecond);

// One shape moves (a patch on that shape): the frame that shows it.
void BM_CanvasOneShapeChanged(benchmark::State& state) {
    CanvasWindow w;
    w.show(canvasOf(figures()));
    const ControlPtr shape = w.control->children("shapes")[kShapes / 2];
    shape->update(Map{{"x", 120}}, true);  // the first change settles the texture and caches
    w.frame();
    double x = 100;
    double total = 0;
    for (auto _ : state) {
        x = x == 100 ? 140 : 100;
        const auto start = std::chrono::steady_clock::now();
        shape->update(Map{{"x", x}}, true);
        w.frame();
        total += elapsedUs(start);
    }
    record(state, "one", total);
}
BENCHMARK(BM_CanvasOneShapeChanged)->Unit(benchmark::kMillisecond);

// The same frame with nothing changed: what drawing the window costs by itself.
void BM_CanvasIdleFrame(benchmark::State& state) {
    CanvasWindow w;
    w.show(canvasOf(figures()));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.window.update();
        w.frame();
        total += elapsedUs(start);
    }
    record(state, "idle", total);
}
BENCHMARK(BM_CanvasIdleFrame)->Unit(benchmark::kMillisecond);

// The alternative the canvas does not take: one scene-graph node per shape (circles as
// triangle fans, rectangles and lines as strips, flat colour, no antialiasing), drawn to the
// first frame in the same kind of window. Only meaningful with a GPU scene graph (run with
// a DISPLAY); the software scene graph cannot draw custom geometry.
class NodesItem final : public QQuickItem {
public:
    explicit NodesItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }
    std::vector<Figure> shapes;

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        delete old;
        auto* root = new QSGNode;
        for (const Figure& s : shapes) {
            QSGGeometry* g = nullptr;
            if (s.kind == 0) {
                constexpr int kSegments = 24;
                g = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), kSegments * 3);
                g->setDrawingMode(QSGGeometry::DrawTriangles);
                auto* v = g->vertexDataAsPoint2D();
                for (int i = 0; i < kSegments; ++i) {
                    const double a0 = 2 * 3.14159265358979 * i / kSegments, a1 = 2 * 3.14159265358979 * (i + 1) / kSegments;
                    v[3 * i].set(float(s.x), float(s.y));
                    v[3 * i + 1].set(float(s.x + s.size * std::cos(a0)), float(s.y + s.size * std::sin(a0)));
                    v[3 * i + 2].set(float(s.x + s.size * std::cos(a1)), float(s.y + s.size * std::sin(a1)));
                }
            } else {
                const QPointF a(s.x, s.y), b = s.kind == 1 ? QPointF(s.x + s.size * 2, s.y + s.size)
                                                           : QPointF(s.x + s.size * 3, s.y + s.size);
                g = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 4);
                g->setDrawingMode(QSGGeometry::DrawTriangleStrip);
                auto* v = g->vertexDataAsPoint2D();
                v[0].set(float(a.x()), float(a.y()));
                v[1].set(float(b.x()), float(a.y()));
                v[2].set(float(a.x()), float(b.y()));
                v[3].set(float(b.x()), float(b.y()));
            }
            auto* node = new QSGGeometryNode;
            node->setGeometry(g);
            node->setFlag(QSGNode::OwnsGeometry);
            auto* m = new QSGFlatColorMaterial;
            m->setColor(s.color);
            node->setMaterial(m);
            node->setFlag(QSGNode::OwnsMaterial);
            root->appendChildNode(node);
        }
        return root;
    }
};

void BM_SceneGraphNodesFirstFrame(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a GPU scene graph: run with a DISPLAY");
        return;
    }
    const auto all = figures();
    const Map canvas = canvasOf(all);
    // One window for all: each pass adds the drawing, draws a frame, and takes it away.
    // An empty frame of the same window is measured too and taken off both.
    CanvasWindow w;
    double nodes = 0, canvasUs = 0, empty = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        w.window.update();
        benchmark::DoNotOptimize(w.window.grabWindow());
        empty += elapsedUs(start);

        start = std::chrono::steady_clock::now();
        auto* item = new NodesItem(w.window.contentItem());
        item->setSize(QSizeF(kSize));
        item->shapes = all;
        benchmark::DoNotOptimize(w.window.grabWindow());
        nodes += elapsedUs(start);
        delete item;

        start = std::chrono::steady_clock::now();
        w.show(canvas);
        canvasUs += elapsedUs(start);
        w.show(Map{{"_c", "Container"}, {"_i", 1}});
    }
    record(state, "gpu_nodes", nodes);
    record(state, "gpu_canvas", canvasUs);
    record(state, "gpu_empty", empty);
}
BENCHMARK(BM_SceneGraphNodesFirstFrame)->Unit(benchmark::kMillisecond);

// Pan updates of a detector fed 10,000 moves one millisecond apart, through the real
// session to the backend's channel: how many moves per second, and how many went missing.
void BM_PanUpdates(benchmark::State& state) {
    constexpr int kMoves = 10000;
    double total = 0;
    std::int64_t dropped = 0;
    for (auto _ : state) {
        RenderHarness h({400, 300});
        std::int64_t now = 1000;
        h.session().clockMs = [&now] { return now; };
        h.show(Map{{"_c", "GestureDetector"}, {"_i", 1}, {"on_pan_update", true},
                   {"content", Map{{"_c", "Container"}, {"_i", 2}, {"bgcolor", "#0000ff"}}}});
        h.frame();
        const auto start = std::chrono::steady_clock::now();
        h.mouseDown({10, 150});
        h.mouseMove({40, 150});  // past the slop: the pan starts
        for (int i = 1; i <= kMoves; ++i) {
            ++now;
            h.mouseMove({10.0 + (i % 380), 150.0 + (i % 7)});
        }
        h.mouseUp({20, 150});
        total += elapsedUs(start);
        std::int64_t updates = 0;
        for (const auto& e : h.events()) updates += e.name == "pan_update";
        dropped += kMoves - updates;
    }
    record(state, "pan", total);
    state.counters["dropped"] = static_cast<double>(dropped);
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_PanUpdates)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm

QM_BENCH_SUMMARY([] {
    auto& r = qm::g_perIteration;
    auto ratio = [&](const char* a, const char* b) { return r.count(a) && r.count(b) && r[b] > 0 ? r[a] / r[b] : 0.0; };
    std::printf("canvas first frame / QPainter floor: %.2f (target <= 1.5)\n", ratio("first", "floor"));
    std::printf("one shape changed / first frame: %.3f (target <= 0.1)\n", ratio("one", "first"));
    std::printf("one shape changed, less an idle frame / first frame: %.3f\n",
                r.count("one") && r.count("idle") && r["first"] > 0 ? (r["one"] - r["idle"]) / r["first"] : 0.0);
    if (r.count("gpu_nodes"))
        std::printf("GPU scene graph, first frame less an empty one: one node per shape %.1f ms, canvas %.1f ms\n",
                    (r["gpu_nodes"] - r["gpu_empty"]) / 1000, (r["gpu_canvas"] - r["gpu_empty"]) / 1000);
    if (r.count("pan")) std::printf("pan moves handled: %.0f per second\n", 10000.0 / (r["pan"] / 1e6));
});
