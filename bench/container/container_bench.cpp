// Painting a decorated box into its texture: the cost paid once per size or look, never
// per frame. Shadows dominate: each is drawn into its own image and blurred there.

#include <benchmark/benchmark.h>

#include <QPainter>

#include "render/items/decorated_box.h"
#include "render/items/paint_support.h"

namespace qm {
namespace {

BoxPaint cardPaint(int shadows, double blur) {
    BoxPaint paint;
    paint.color = QColor(0xF7, 0xF2, 0xFA);
    paint.radius = BorderRadius::circular(12);
    for (int i = 0; i < shadows; ++i) {
        BoxShadow s;
        s.color = QColor(0, 0, 0, 60);
        s.offset = QPointF(0, 2.0 * (i + 1));
        s.blurRadius = blur;
        paint.shadows.push_back(s);
    }
    Gradient g;
    g.colors = {QColor(0x67, 0x50, 0xA4, 40), QColor(0x67, 0x50, 0xA4, 0)};
    paint.gradient = g;
    return paint;
}

// A 300 x 160 card at device pixel ratio 1 and 2, with 0, 1 and 2 shadows of blur 16.
void BM_PaintCard(benchmark::State& state) {
    const qreal dpr = static_cast<qreal>(state.range(0));
    const BoxPaint paint = cardPaint(static_cast<int>(state.range(1)), 16);
    const QSizeF size(300, 160);
    const EdgeInsets over = paint.overflow();
    for (auto _ : state) {
        QImage img = transparentImage(QSizeF(size.width() + over.horizontal(), size.height() + over.vertical()), dpr);
        QPainter p(&img);
        p.translate(over.left, over.top);
        paintBox(p, paint, size);
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_PaintCard)->Args({1, 0})->Args({1, 1})->Args({1, 2})->Args({2, 2})->Unit(benchmark::kMicrosecond);

// The blur alone on a square image of the given side, sigma 10.
void BM_BlurImage(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    QImage src(side, side, QImage::Format_ARGB32_Premultiplied);
    src.fill(Qt::transparent);
    {
        QPainter p(&src);
        p.fillRect(QRect(side / 4, side / 4, side / 2, side / 2), QColor(0, 0, 0, 200));
    }
    for (auto _ : state) {
        QImage img = src;
        img.detach();
        blurImage(img, 10, 10);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_BlurImage)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm
