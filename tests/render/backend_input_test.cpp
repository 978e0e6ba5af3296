// What a buggy or hostile backend sends must never take the client down or freeze it:
// wrong kinds in the common properties, exceptions inside Qt's callbacks, properties
// removed while their items are shown, and texts of hundreds of thousands of characters.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/debug.h"
#include "render/extension.h"
#include "controls/wheel_pickers.h"
#include "render/items/layout_items.h"
#include "render/items/painted_box.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

const QColor kErrorRed(0xF4, 0x43, 0x36);

bool showsError(RenderHarness& h, std::int64_t id) {
    const QRectF r = h.geometry(id);
    return !r.isEmpty() && colorsNear(h.pixel(r.topLeft() + QPointF(2, 2)), kErrorRed, 30);
}

// Collects debug lines while alive.
struct DebugLines {
    std::vector<std::string> lines;
    DebugLines() {
        setDebugPrintEnabled(true);
        setDebugSink([this](std::string_view l) { lines.emplace_back(l); });
    }
    ~DebugLines() {
        setDebugSink({});
        setDebugPrintEnabled(false);
    }
    bool has(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST(BackendInput, WrongKindOfRtlShowsTheErrorBoxInsteadOfEndingTheClient) {
    const Value wrong[] = {"x", 7, 1.5, List{true}, Map{{"a", 1}}};
    for (const Value& v : wrong) {
        SCOPED_TRACE(v.toString());
        RenderHarness h({200, 100});
        h.show(ctl("Column", 1, {{"controls", List{ctl("Container", 2, {{"width", 50}, {"height", 20},
                                                                         {"bgcolor", "#00ff00"}})}}}));
        h.update(2, Map{{"rtl", v}});
        h.frame();
        EXPECT_TRUE(showsError(h, 2));
        // The same on the top control, whose direction nothing above supplies.
        h.update(1, Map{{"rtl", v}});
        h.frame();
        EXPECT_TRUE(showsError(h, 1));
        h.update(1, Map{{"rtl", true}});
        h.update(2, Map{{"rtl", Value()}});
        h.frame();
        ASSERT_NE(h.widget(2), nullptr);
        EXPECT_EQ(h.widget(2)->direction(), TextDirection::Rtl);  // inherited again
    }
}

// A box whose work throws from the Qt callback named by its control's "boundary".
class ThrowingItem final : public BoxItem {
    Q_OBJECT
public:
    explicit ThrowingItem(QQuickItem* parent = nullptr) : BoxItem(parent) { setAcceptedMouseButtons(Qt::LeftButton); }
    std::string boundary;

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        if (boundary == "polish") throw std::runtime_error("layout failed");
        return c.constrain({60, 30});
    }
    void mousePressEvent(QMouseEvent*) override {
        if (boundary == "event") throw std::runtime_error("press failed");
        if (boundary == "timer") QTimer::singleShot(0, this, [] { throw std::runtime_error("timer failed"); });
    }
};

class ThrowingRenderer final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        auto* item = ctx.item<ThrowingItem>("item");
        item->boundary = ctx.control()->get<std::string>("boundary", "");
        item->markNeedsLayout();
        return ctx.baseControl(item);
    }
};

class ThrowingExtension final : public RuvoExtension {
public:
    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey& key, const ControlPtr& c) override {
        if (c->type() != "Thrower") return nullptr;
        return std::make_unique<ThrowingRenderer>(key, c);
    }
    std::shared_ptr<RuvoService> createService(const ControlPtr&) override { return nullptr; }
    std::optional<IconData> createIconData(std::int64_t) override { return std::nullopt; }
};

TEST(BackendInput, AnExceptionInAQtCallbackBecomesTheControlsErrorBox) {
    struct Case {
        const char* boundary;
        const char* message;
    };
    const Case cases[] = {{"polish", "layout failed"}, {"event", "press failed"}, {"timer", "timer failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boundary);
        DebugLines debug;
        RenderHarness h({200, 100}, {std::make_shared<ThrowingExtension>()});
        h.show(ctl("Column", 1, {{"controls", List{ctl("Thrower", 2)}}}));
        ASSERT_FALSE(h.geometry(2).isEmpty());
        h.update(2, Map{{"boundary", c.boundary}});
        h.frame();
        if (std::string(c.boundary) != "polish") h.click(2);
        h.pump(20);
        EXPECT_TRUE(debug.has(std::string("Exception stopped at ") + (std::string(c.boundary) == "polish" ? "layout" : "event") +
                              ": " + c.message));
        EXPECT_TRUE(showsError(h, 2));
        // The next change of the control gives its renderer another chance.
        h.update(2, Map{{"boundary", ""}});
        h.frame();
        EXPECT_FALSE(showsError(h, 2));
    }
}

TEST(BackendInput, RemovingATooltipWhileItsItemsLiveIsSafe) {
    // Null and a wrong kind both drop the tooltip's items, shown or not.
    for (const Value& removed : {Value(), Value(7)}) {
        for (bool hovered : {false, true}) {
            SCOPED_TRACE(std::string(hovered ? "shown, " : "hidden, ") + removed.toString());
            RenderHarness h({200, 200});
            h.show(ctl("Column", 1, {{"controls", List{ctl("Container", 2, {{"width", 80}, {"height", 40},
                                                                             {"bgcolor", "#0000ff"},
                                                                             {"tooltip", "a"}})}}}));
            if (hovered) {
                h.moveMouse(h.geometry(2).center());
                h.pump(1000);
            }
            h.update(2, Map{{"tooltip", removed}});
            h.frame();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            h.update(2, Map{{"tooltip", "b"}});
            h.frame();
            h.moveMouse({190, 190});
            // Back from the error box (for 7) at its own size.
            EXPECT_EQ(h.geometry(2).size(), QSizeF(80, 40));
        }
    }
}

TEST(BackendInput, ErrorBoxesQuoteOnlyTheStartOfAHugeValue) {
    RenderHarness h({400, 300});
    const std::string huge(300000, '7');
    for (const char* prop : {"padding", "theme"}) {
        SCOPED_TRACE(prop);
        h.show(ctl("Column", 1, {{"controls", List{ctl("Container", 2, {{prop, huge}})}}}));
        h.update(2, Map{{prop, huge}});
        h.frame();
        // Were the whole value laid out, the box would be thousands of lines high.
        EXPECT_TRUE(showsError(h, 2));
        EXPECT_LT(h.geometry(2).height(), 400.0);
    }
}

TEST(BackendInput, TextSizesOutsideAFontsRangeGiveTheEditorAUsableFont) {
    RenderHarness h({400, 300});
    const Value sizes[] = {-INFINITY, NAN, INFINITY, 1e308, -5.0, 0.0};
    for (const Value& size : sizes) {
        SCOPED_TRACE(size.toString());
        h.show(ctl("Column", 1, {{"controls", List{ctl("TextField", 2, {{"value", "a"}})}}}));
        h.update(2, Map{{"text_size", size}});
        h.frame();
        // The editor is the item with a cursor; its font once took the size through a bare int cast.
        int editors = 0;
        for (QQuickItem* item : h.widget(2)->findChildren<QQuickItem*>()) {
            if (!item->property("cursorPosition").isValid()) continue;
            ++editors;
            const int px = item->property("font").value<QFont>().pixelSize();
            EXPECT_GE(px, 1);
            EXPECT_LE(px, 10000);
        }
        EXPECT_EQ(editors, 1);
    }
}

TEST(BackendInput, ShadowsOfNonsenseSizesAreLeftOutAndTheBoxStillPaints) {
    RenderHarness h({400, 300});
    const Map shadows[] = {
        Map{{"blur_radius", 6}, {"spread_radius", NAN}},
        Map{{"blur_radius", 6}, {"spread_radius", INFINITY}},
        Map{{"blur_radius", 6}, {"spread_radius", 1e300}},
        Map{{"blur_radius", 6}, {"offset", Map{{"x", NAN}, {"y", -INFINITY}}}},
    };
    for (const Map& shadow : shadows) {
        SCOPED_TRACE(Value(shadow).toString());
        h.show(ctl("Container", 1, {{"width", 100}, {"height", 60}, {"bgcolor", "#0000ff"}, {"shadow", shadow}}));
        h.frame();
        EXPECT_GT(countNear(h.grab(), QRect(0, 0, 200, 120), QColor(0, 0, 255), 30), 4000);
    }
}

template <typename T>
std::vector<T*> itemsUnder(QQuickItem* item) {
    std::vector<T*> found;
    for (QQuickItem* child : item->childItems()) {
        if (auto* t = qobject_cast<T*>(child)) found.push_back(t);
        for (T* t : itemsUnder<T>(child)) found.push_back(t);
    }
    return found;
}

// Sizes far past any screen must cost no more than a screenful: these stalled the UI
// thread for seconds at every frame.
TEST(BackendInput, BoxesStretchedBeyondAnyScreenDoOnlyAScreenfulOfWork) {
    RenderHarness h({400, 300});
    // A date picker stretched a billion pixels tall by its margin: the wheel of 9,999
    // years would make a row for every year, and thousands even with reach bounded in
    // pixels once its rows are a pixel apart.
    for (const Map& props : {Map{{"margin", -1e9}}, Map{{"margin", -1e9}, {"item_extent", 0}}}) {
        h.show(ctl("Column", 1, {{"controls", List{ctl("CupertinoDatePicker", 2, props)}}}));
        h.frame();
        const auto rows = itemsUnder<WheelRowItem>(h.widget(2));
        EXPECT_GT(rows.size(), 0u);
        EXPECT_LT(rows.size(), 3u * 1000u);
    }

    // NaN row sizes take the defaults (std::clamp lets NaN through): the rows still show.
    for (const char* prop : {"item_extent", "squeeze", "diameter_ratio"}) {
        SCOPED_TRACE(prop);
        h.show(ctl("Column", 1, {{"controls", List{ctl("CupertinoDatePicker", 4, {{prop, NAN}})}}}));
        h.frame();
        EXPECT_GT(itemsUnder<WheelRowItem>(h.widget(4)).size(), 10u);
    }

    // A progress ring's stroke a billion pixels wide: the painted margin past the box
    // stays small instead of filling the largest texture on every animation frame.
    h.show(ctl("Column", 1, {{"controls", List{ctl("ProgressRing", 3, {{"stroke_width", 1e9}})}}}));
    h.frame();
    const auto painted = itemsUnder<PaintedBox>(h.widget(3));
    ASSERT_FALSE(painted.empty());
    for (PaintedBox* box : painted) {
        const QRectF area = box->paintedArea();
        EXPECT_LE(area.width(), box->width() + 1024.0);
        EXPECT_LE(area.height(), box->height() + 1024.0);
    }
}

// Centring inside a box made infinitely tall gives no place at all (NaN); drawn there, an
// image made the software renderer read pixels from nowhere.
TEST(BackendInput, InfiniteSizesPlaceEveryItemSomewhereFinite) {
    RenderHarness h({320, 240});
    h.show(ctl("Column", 1, {{"controls", List{ctl("Checkbox", 2, {{"label", "a"}, {"height", INFINITY}}),
                                                ctl("FilledButton", 3, {{"content", "b"}, {"height", INFINITY}}),
                                                ctl("Container", 4, {{"transform", ""}})}}}));
    h.frame();
    int checked = 0;
    for (QQuickItem* item : itemsUnder<QQuickItem>(h.window().contentItem())) {
        ++checked;
        EXPECT_TRUE(std::isfinite(item->x()) && std::isfinite(item->y())) << item->metaObject()->className();
    }
    EXPECT_GT(checked, 10);
}

TEST(BackendInput, LongTextsBreakAtNewlinesAndPaintWhereverTheyAreScrolledTo) {
    RenderHarness h({400, 300});
    // 100,000 characters in 1,000 paragraphs: far taller than one texture may be.
    std::string text;
    for (int i = 0; i < 1000; ++i) text += std::string(99, 'W') + "\n";
    h.show(ctl("Column", 1, {{"scroll", "always"}, {"controls", List{ctl("Text", 2, {{"value", text}, {"size", 14}})}}}));
    const QRectF shown = h.geometry(2);
    ASSERT_GT(shown.height(), 20000.0);  // at least one line a paragraph, each wrapped
    auto inkIn = [&](QRect area) { return area.width() * area.height() - countNear(h.grab(), area, Qt::white, 60); };
    EXPECT_GT(inkIn({0, 0, 380, 300}), 1000);
    // Scrolled to the very end, the last lines are painted too.
    ScrollItem* scroll = nullptr;
    for (QQuickItem* p = h.widget(2)->parentItem(); p && !scroll; p = p->parentItem())
        scroll = qobject_cast<ScrollItem*>(p);
    ASSERT_NE(scroll, nullptr);
    scroll->setOffset(scroll->maxExtent());
    h.frame();
    h.saveScreenshot("/tmp/backend_input_long_text_end.png");
    EXPECT_GT(inkIn({0, 0, 380, 300}), 1000);

    // A newline starts a new line.
    h.show(ctl("Column", 1, {{"controls", List{ctl("Text", 3, {{"value", "a"}}), ctl("Text", 4, {{"value", "a\nb"}})}}}));
    EXPECT_GT(h.geometry(4).height(), 1.5 * h.geometry(3).height());
}

}  // namespace
}  // namespace qm

#include "backend_input_test.moc"
