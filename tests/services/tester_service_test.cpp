// The Tester service in a real window: finders against rendered controls, actions
// as input events that the controls receive, frames, settling and screenshots.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHoverEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>

#include <chrono>
#include <optional>
#include <set>

#include "services/service.h"
#include "services/tester.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// ---- a probe control that records what reaches it ------------------------------------

struct Received {
    // One of "press", "move", "release" or "hover", or "text:" followed by the whole text after a
    // commit.
    std::string what;
    QPointF at;  // window coordinates
    // Time on the nowMs() clock, which starts at its first use, so only differences between
    // entries mean anything.
    qint64 ms = 0;
};

// All probes write to this one log, in order of arrival. It outlives each fixture, so the fixture
// and the tests clear it before the actions they check.
std::vector<Received>& received() {
    static std::vector<Received> log;
    return log;
}

qint64 nowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Stands in for a control that takes input: it logs mouse, hover and text events with their place
// and time. It can also take focus and hold text, which is what typing needs. Q_OBJECT in a source
// file is why the generated moc file is included at the very end.
class ProbeItem final : public BoxItem {
    Q_OBJECT
public:
    explicit ProbeItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        // Qt Quick items get no mouse buttons, hover or input method events by default, so each
        // kind has to be switched on here.
        setAcceptedMouseButtons(Qt::LeftButton);
        setAcceptHoverEvents(true);
        setFlag(ItemAcceptsInputMethod, true);
    }
    // The size asked for; layout may still cut or stretch it to the constraints it is given.
    QSizeF want;
    bool focusable = false;
    QString text;
    // Becomes null by itself if the input is destroyed. The renderer also tests it to avoid making
    // a second input.
    QPointer<QQuickItem> qtInput;  // Qt's own text input, for controls that ask for one

protected:
    QSizeF performLayout(const BoxConstraints& c) override { return c.constrain(want); }
    void mousePressEvent(QMouseEvent* e) override {
        note("press", e->position());
        // Only a focusable probe takes focus on a press, so tapping the others leaves them unable
        // to receive typed text.
        if (focusable) forceActiveFocus(Qt::MouseFocusReason);
        // Accepting the press makes this item the receiver of the moves and the release that
        // follow it.
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override { note("move", e->position()); }
    void mouseReleaseEvent(QMouseEvent* e) override { note("release", e->position()); }
    void hoverEnterEvent(QHoverEvent* e) override { note("hover", e->position()); }
    // Remembers whether the latest key press was the platform's Select All shortcut; a different
    // key afterwards cancels it.
    void keyPressEvent(QKeyEvent* e) override { selectAll_ = e->matches(QKeySequence::SelectAll); }
    void inputMethodEvent(QInputMethodEvent* e) override {
        // Committed text replaces the old text after Select All and is appended otherwise. With
        // "old" in the field, "new text" gives "new text" in the first case and "oldnew text" in
        // the second.
        text = (selectAll_ ? QString() : text) + e->commitString();
        selectAll_ = false;
        // Text has no position of its own, so the entry carries the item's top left corner in the
        // window.
        note(("text:" + text).toStdString(), {});
        e->accept();
    }

private:
    // Events carry positions local to the item; they are mapped to the scene so that tests can
    // compare them with control geometry.
    void note(std::string what, QPointF local) { received().push_back({std::move(what), mapToScene(local), nowMs()}); }
    bool selectAll_ = false;
};

// A Qt Quick TextInput filling `parent`, made from QML as its class is not public.
QQuickItem* makeQtInput(QQuickItem* parent, const QString& text) {
    // Static, so that the engine outlives each component and the inputs made from it.
    static QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextInput { anchors.fill: parent }", QUrl());
    auto* input = qobject_cast<QQuickItem*>(component.create());
    // Creation yields null if the QML cannot be loaded. The probe's pointer then stays null, and
    // the typing test stops at its null check.
    if (!input) return nullptr;
    // The visual parent places the input and is what "anchors.fill: parent" refers to. The object
    // parent on the next line is a separate link, which gives the probe ownership so that the
    // input is deleted with it.
    input->setParentItem(parent);
    input->setParent(parent);
    input->setProperty("text", text);
    return input;
}

class ProbeRenderer final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    // Copies the control's properties onto the probe, with 50 by 50 as the default size. It may
    // run again after a change, so the steps below must not undo state that the probe gained from
    // input.
    BoxItem* build(BuildContext& ctx) override {
        auto c = control();
        auto* probe = ctx.item<ProbeItem>("probe");
        probe->want = {c->get<double>("w", 50.0), c->get<double>("h", 50.0)};
        probe->focusable = c->get<bool>("focusable", false);
        // Set only while the text is empty, so that a rebuild reusing the item does not overwrite
        // what was typed.
        if (probe->text.isEmpty()) probe->text = QString::fromStdString(c->get<std::string>("typed", ""));
        // Must follow the line above, because the input starts with the probe's text. It is made
        // once and then kept.
        if (c->get<bool>("qt_input", false) && !probe->qtInput) probe->qtInput = makeQtInput(probe, probe->text);
        // The wanted size is a plain field, so assigning it does not start a layout by itself.
        probe->markNeedsLayout();
        return ctx.layoutControl(probe);
    }
};

class ProbeExtension final : public RuvoExtension {
public:
    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey& key, const ControlPtr& control) override {
        // Null declines the type, so Text, Column and the rest have to be rendered by something
        // other than this extension.
        if (control->type() != "Probe") return nullptr;
        return std::make_unique<ProbeRenderer>(key, control);
    }
    std::shared_ptr<RuvoService> createService(const ControlPtr&) override { return nullptr; }
    std::optional<IconData> createIconData(std::int64_t) override { return std::nullopt; }
};

// Builds the map for one control from its type and id, then adds the given properties. Values can
// be such maps too, which is how the trees below nest their content.
Map ctl(const char* type, std::int64_t id, Map props = {}) {
    Map m{{"_c", type}, {"_i", id}};
    for (const auto& [k, v] : props) m.set(k, v);
    return m;
}

// The fixture uses 99 for the tester and 1 for the column, so the trees passed in must use other
// ids.
constexpr std::int64_t kTesterId = 99;
constexpr std::int64_t kIconCode = (1 << 16) | 3;

// A window showing `tree` (under a column that also holds the Tester control) and
// the service bound to that control, as a page would bind it.
class TesterFixture {
public:
    // The order matters: the tree is shown and drawn first so that controls have a place, then the
    // service is bound and given the window. Only after that can tests call it.
    explicit TesterFixture(List controls)
        : h_({400, 300}, ExtensionList{std::make_shared<ProbeExtension>()}) {
        h_.show(ctl("Column", 1, {{"controls", std::move(controls)}, {"_tester", ctl("Tester", kTesterId)}}));
        h_.frame();
        binding_ = std::make_unique<ServiceBinding>(h_.session().extensions(), h_.control(kTesterId));
        auto* tester = dynamic_cast<TesterService*>(binding_->service());
        // An ASSERT cannot be used in a constructor because it returns, so a failed cast is
        // reported here and guarded by the next line.
        EXPECT_NE(tester, nullptr) << "Tester is not served by the core extension";
        if (tester) tester->setWindow(&h_.window());
        // Drops what the probes may have logged while the window came up, so tests begin with an
        // empty log.
        received().clear();
    }

    // Turns the asynchronous call into a blocking one by running the event loop until the reply
    // arrives. Timers and input events that the action depends on are handled in the same loop. If
    // no reply comes within 15 s the result is an ordinary error, so callers need to check
    // isError() only.
    MethodResult call(const std::string& method, Map args = {}) {
        std::optional<MethodResult> out;
        h_.control(kTesterId)->invokeMethod(method, Value(std::move(args)), 2000ms,
                                             [&out](MethodResult r) { out = std::move(r); });
        QElapsedTimer clock;
        clock.start();
        while (!out && clock.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return out ? *out : MethodResult::fail("no answer within 15 s");
    }
    // A finder's id, after checking it found exactly `ids` where they are drawn.
    std::int64_t find(const std::string& method, Map args, const std::vector<std::int64_t>& ids) {
        const MethodResult r = call(method, std::move(args));
        EXPECT_FALSE(r.isError()) << method << ": " << r.error.value_or("");
        // Zero is returned after a failed call, since there is no finder to name; the failure
        // itself is already recorded above.
        if (r.isError()) return 0;
        EXPECT_EQ(r.value["count"].asInt(), static_cast<std::int64_t>(ids.size())) << method;
        const List& bounds = r.value["bounds"].asList();
        // Bounded by both sizes, so a wrong match count is reported above without reading past the
        // returned bounds.
        for (std::size_t i = 0; i < ids.size() && i < bounds.size(); ++i) {
            // Matches are compared by position in the list, so the ids must be given in the order
            // in which the service returns them.
            const QRectF expected = h_.geometry(ids[i]);
            const Value& b = bounds[i];
            EXPECT_EQ(QRectF(b["left"].asDouble(), b["top"].asDouble(), b["width"].asDouble(), b["height"].asDouble()),
                      expected)
                << method << " match " << i << " should be control " << ids[i];
        }
        return r.value["id"].asInt();
    }

    RenderHarness& h() { return h_; }

private:
    RenderHarness h_;
    // Declared after the harness so that it is destroyed first, while the control and session it
    // was made from still exist.
    std::unique_ptr<ServiceBinding> binding_;
};

// Holds near misses on purpose: "hello" is shown exactly, as part of a longer text and in a hidden
// control. Keys come as a text, a number and a map, and tooltips as a text and a map. The type
// "Nowhere" has no renderer.
List finderTree() {
    return List{
        ctl("Text", 2, {{"value", "hello"}}),
        ctl("Probe", 3, {{"key", "probe-key"}, {"tooltip", "Probe tip"}, {"w", 100}, {"h", 40}}),
        ctl("Icon", 4, {{"icon", kIconCode}}),
        ctl("Semantics", 5, {{"identifier", "sem-id"}, {"content", ctl("Text", 6, {{"value", "inside"}})}}),
        ctl("Probe", 7, {{"key", 7}, {"tooltip", Map{{"message", "Map tip"}}}}),
        ctl("Text", 8, {{"value", "hello world"}}),
        ctl("Probe", 9, {{"label", "Go"}, {"key", Map{{"value", "scroll"}}}}),
        ctl("Text", 10, {{"value", "hello"}, {"visible", false}}),
        ctl("Nowhere", 11),
    };
}

// Runs each kind of finder on one tree and compares both the matches and their rectangles with the
// rendered controls. It then checks which types are reported as having no renderer.
TEST(TesterServiceTest, FindersMatchVisibleControlsWhereTheyAreDrawn) {
    TesterFixture t(finderTree());
    struct Case {
        const char* method;
        Map args;
        std::vector<std::int64_t> ids;
    };
    // An empty id list is a valid result: the search for "absent" still succeeds, with a count of
    // zero and an id.
    const Case cases[] = {
        {"find_by_text", {{"text", "hello"}}, {2}},  // the hidden one is not on screen
        {"find_by_text", {{"text", "hello"}, {"substring", true}}, {2, 8}},
        {"find_by_text", {{"text", "Go"}}, {9}},  // a label is the control's text
        {"find_by_text", {{"text", "absent"}}, {}},
        {"find_by_key", {{"key", "probe-key"}}, {3}},
        {"find_by_key", {{"key", 7.0}}, {7}},        // numbers compare by value
        {"find_by_key", {{"key", "scroll"}}, {9}},   // scroll keys by their value
        {"find_by_tooltip", {{"tooltip", "Probe tip"}}, {3}},
        {"find_by_tooltip", {{"tooltip", "Map tip"}}, {7}},
        {"find_by_icon", {{"icon", kIconCode}}, {4}},
        {"find_by_semantics_id", {{"semantics_id", "sem-id"}}, {5}},
    };
    std::set<std::int64_t> ids;
    for (const Case& c : cases) {
        // Failures inside the find helper then name the case they belong to.
        SCOPED_TRACE(std::string(c.method) + " " + Value(c.args).toString());
        ids.insert(t.find(c.method, c.args, c.ids));
    }
    // The set merges equal ids, so its size matches the eleven cases only if no id was handed out
    // twice. The search without matches counts as well.
    EXPECT_EQ(ids.size(), std::size(cases)) << "every finder gets its own id";

    const MethodResult missing = t.call("missing_renderers");
    ASSERT_FALSE(missing.isError()) << *missing.error;
    const List& types = missing.value.asList();
    EXPECT_NE(std::find(types.begin(), types.end(), Value("Nowhere")), types.end());
    // Types that are rendered must be left out of the list, whether they come from the core or
    // from the probe extension.
    for (const char* served : {"Text", "Probe", "Column", "Icon"})
        EXPECT_EQ(std::find(types.begin(), types.end(), Value(served)), types.end()) << served;
}

// A finder keeps its query and not the controls it once matched, so its result changes with the
// tree.
TEST(TesterServiceTest, FindersFollowRebuilds) {
    TesterFixture t(List{ctl("Text", 2, {{"value", "0"}})});
    const std::int64_t zero = t.find("find_by_text", {{"text", "0"}}, {2});
    t.h().update(2, {{"value", "1"}});
    // The frame lets the new text reach the rendered tree before the old finder is used again.
    t.h().frame();
    // The same finder now matches nothing; a tap through it says so.
    const MethodResult tap = t.call("tap", {{"finder", zero}});
    ASSERT_TRUE(tap.isError());
    EXPECT_NE(tap.error->find("matches no control on screen"), std::string::npos) << *tap.error;
    // A new finder reaches the same control through its new text, so the control itself never left
    // the window.
    t.find("find_by_text", {{"text", "1"}}, {2});
}

TEST(TesterServiceTest, BadCallsFailWithTheReason) {
    // The first probe takes 280 of the window's 300 in height, which pushes the second one's
    // centre below the edge. That centre is (25, 320): x is half the default width of 50, and y is
    // 280 plus a gap of 10 plus half of 60.
    TesterFixture t(List{ctl("Probe", 3, {{"w", 60}, {"h", 280}}), ctl("Probe", 4, {{"key", "below"}, {"h", 60}})});
    // Matching nothing is no error for a finder, so this id is known and fails only when an action
    // needs a control.
    const std::int64_t none = t.find("find_by_key", {{"key", "none"}}, {});
    // Being outside the window does not stop a control from being found; only acting on its centre
    // fails.
    const std::int64_t below = t.find("find_by_key", {{"key", "below"}}, {4});
    struct Case {
        const char* method;
        Map args;
        const char* error;
    };
    // Several cases hold two faults to fix which one is reported. A drag with dx "far" complains
    // about dx although its finder matches nothing. In the same way, bad points, a bad button or a
    // scale of 0 are reported before the centre outside the window.
    const Case cases[] = {
        {"find_by_text", {}, "\"text\" is required"},
        {"find_by_text", {{"text", 5}}, "\"text\" must be a text"},
        {"find_by_icon", {{"icon", "add"}}, "\"icon\" must be an icon code"},
        {"tap", {{"finder", 999}}, "Unknown finder: 999"},
        {"tap", {}, "\"finder\" must be a finder id"},
        {"tap", {{"finder", none}}, "matches no control on screen"},
        {"long_press", {{"finder", none}}, "matches no control on screen"},
        {"pump", {{"count", -1}}, "\"count\" must be between 0 and"},
        {"drag", {{"finder", none}, {"dx", "far"}}, "\"dx\" must be a number"},
        {"tap", {{"finder", below}}, "the control's centre (25, 320) is outside the window"},
        {"fly", {}, "Unknown Tester method: fly"},
        {"drag", {{"finder", below}, {"points", List{List{1}}}}, "\"points\" must be a list of [dx, dy] pairs"},
        {"drag", {{"finder", below}, {"button", "thumb"}}, "\"button\" must be \"left\", \"right\" or \"middle\""},
        {"scroll", {{"finder", none}}, "matches no control on screen"},
        {"pinch", {{"finder", below}, {"scale", 0}}, "\"scale\" must be a positive number"},
        {"key_down", {{"key", "Hyper Turbo"}}, "Unknown key: Hyper Turbo"},
        {"key_up", {}, "\"key\" must be a key label"},
    };
    for (const Case& c : cases) {
        const MethodResult r = t.call(c.method, c.args);
        // Must be an ASSERT, because the next line reads the error text, which a successful result
        // need not have.
        ASSERT_TRUE(r.isError()) << c.method << " " << Value(c.args).toString();
        // Only a part of the message is compared, so texts around it, such as the rest of the
        // count range, stay open.
        EXPECT_NE(r.error->find(c.error), std::string::npos) << c.method << ": " << *r.error;
    }
}

// Wheel, pinch, keys and paths with other buttons, as the gesture controls receive them.
TEST(TesterServiceTest, GestureInputsReachTheControls) {
    // The event names are compared exactly below, so the handlers switched on here decide what is
    // expected. The listener needs autofocus because the key calls name no finder and nothing else
    // here gives it focus.
    TesterFixture t(List{
        ctl("GestureDetector", 3, {{"key", "pad"}, {"on_scroll", true}, {"on_scale_start", true}, {"on_scale_update", true},
                                   {"on_scale_end", true}, {"on_right_pan_start", true}, {"on_right_pan_update", true},
                                   {"on_right_pan_end", true},
                                   {"content", ctl("Container", 4, {{"width", 200}, {"height", 100}})}}),
        ctl("KeyboardListener", 5, {{"autofocus", true}, {"on_key_down", true}, {"on_key_up", true}, {"on_key_repeat", true},
                                    {"content", ctl("Text", 6, {{"value", "keys"}})}}),
    });
    const std::int64_t pad = t.find("find_by_key", {{"key", "pad"}}, {3});
    // Lists the names of the events sent since the last clearSent(), which is why each block
    // starts by clearing.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : t.h().events()) out.push_back(e.name);
        return out;
    };

    t.h().clearSent();
    ASSERT_FALSE(t.call("scroll", {{"finder", pad}, {"dy", 100}}).isError());
    ASSERT_EQ(names(), (std::vector<std::string>{"scroll"}));
    // The requested dy of 100 has to arrive unchanged as the vertical scroll distance.
    EXPECT_DOUBLE_EQ(t.h().events()[0].data["sd"]["y"].toDouble().value(), 100);

    t.h().clearSent();
    // With one step there is a single update, so the event at index 1 already carries the full
    // scale of 3.
    ASSERT_FALSE(t.call("pinch", {{"finder", pad}, {"scale", 3}, {"steps", 1}}).isError());
    ASSERT_EQ(names(), (std::vector<std::string>{"scale_start", "scale_update", "scale_end"}));
    EXPECT_NEAR(t.h().events()[1].data["s"].toDouble().value(), 3.0, 1e-9);

    t.h().clearSent();
    ASSERT_FALSE(t.call("drag", {{"finder", pad}, {"button", "right"}, {"interval_ms", 20},
                                 {"points", List{List{10, 0}, List{20, 5}}}}).isError());
    const auto dragged = names();
    // How many updates lie between start and end is left open. At least three events ensure that
    // the drag had a start, something in between and an end.
    ASSERT_GE(dragged.size(), 3u);
    EXPECT_EQ(dragged.front(), "right_pan_start");
    EXPECT_EQ(dragged.back(), "right_pan_end");

    t.h().clearSent();
    // Each call sends one half of a key stroke, so "Arrow Left" goes down here without coming up.
    for (const auto& [method, key] : {std::pair{"key_down", "a"}, std::pair{"key_up", "a"}, std::pair{"key_down", "Arrow Left"}})
        ASSERT_FALSE(t.call(method, {{"key", key}}).isError()) << method;
    // The repeat flag alone turns the press into "key_repeat"; no earlier press of Enter is
    // needed.
    ASSERT_FALSE(t.call("key_down", {{"key", "Enter"}, {"repeat", true}}).isError());
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& e : t.h().events()) keys.emplace_back(e.name, e.data["key"].asString());
    // The key sent as "a" is reported by its label "A".
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{
                        {"key_down", "A"}, {"key_up", "A"}, {"key_down", "Arrow Left"}, {"key_repeat", "Enter"}}));
}

// Works through the pointer and text actions in one window. The finder ids are taken once and
// reused, as the layout stays the same, and the probe log is cleared before each action whose
// entries are checked.
TEST(TesterServiceTest, ActionsArriveAsInputEvents) {
    TesterFixture t(List{
        ctl("Probe", 3, {{"key", "pad"}, {"w", 100}, {"h", 40}}),
        ctl("Probe", 4, {{"key", "field"}, {"w", 100}, {"h", 20}, {"focusable", true}, {"typed", "old"}}),
        ctl("Container", 5, {{"key", "button"}, {"on_click", true}, {"width", 80}, {"height", 30}, {"bgcolor", "blue"}}),
        ctl("Probe", 6, {{"key", "second"}, {"w", 10}, {"h", 10}}),
        ctl("Probe", 7, {{"key", "second"}, {"w", 10}, {"h", 10}}),
        ctl("Probe", 8, {{"key", "qt"}, {"w", 100}, {"h", 20}, {"qt_input", true}, {"typed", "old text"}}),
    });
    const std::int64_t pad = t.find("find_by_key", {{"key", "pad"}}, {3});
    const std::int64_t field = t.find("find_by_key", {{"key", "field"}}, {4});
    const std::int64_t button = t.find("find_by_key", {{"key", "button"}}, {5});
    // Two controls share this key on purpose, to give the index something to choose between.
    const std::int64_t seconds = t.find("find_by_key", {{"key", "second"}}, {6, 7});
    // Geometry and logged positions both use window coordinates, so they can be compared directly.
    const QPointF centre = t.h().geometry(3).center();
    auto whats = [] {
        std::vector<std::string> out;
        for (const Received& r : received()) out.push_back(r.what);
        return out;
    };

    // A tap on a real control reaches its renderer and becomes its event.
    t.h().clearSent();
    ASSERT_FALSE(t.call("tap", {{"finder", button}}).isError());
    const auto events = t.h().events();
    // Exactly one event is allowed, so a tap must not be reported as two clicks.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, 5);
    EXPECT_EQ(events[0].name, "click");

    // Tap: press and release at the centre.
    received().clear();
    ASSERT_FALSE(t.call("tap", {{"finder", pad}}).isError());
    ASSERT_EQ(whats(), (std::vector<std::string>{"press", "release"}));
    EXPECT_EQ(received()[0].at, centre);

    // The index picks among the matches.
    received().clear();
    ASSERT_FALSE(t.call("tap", {{"finder", seconds}, {"index", 1}}).isError());
    ASSERT_EQ(received().size(), 2u);
    // The index counts from zero: 1 picks control 7, and 2 is already past the two matches.
    EXPECT_EQ(received()[0].at, t.h().geometry(7).center());
    EXPECT_TRUE(t.call("tap", {{"finder", seconds}, {"index", 2}}).error.value_or("").find("index 2 is out of range") !=
                std::string::npos);

    // Long press: the release comes only after the hold.
    received().clear();
    ASSERT_FALSE(t.call("long_press", {{"finder", pad}, {"duration", 300}}).isError());
    ASSERT_EQ(whats(), (std::vector<std::string>{"press", "release"}));
    // Both times are taken when the probe receives the events, so this measures the hold as the
    // control sees it.
    EXPECT_GE(received()[1].ms - received()[0].ms, 300);

    // Drag: moves step by step to the offset, released there.
    received().clear();
    ASSERT_FALSE(t.call("drag", {{"finder", pad}, {"dx", 40}, {"dy", -10}, {"steps", 4}}).isError());
    ASSERT_EQ(whats(), (std::vector<std::string>{"press", "move", "move", "move", "move", "release"}));
    // Entry 0 is the press, so entry 1 is the first of four moves: 40 / 4 = 10 across and -10 / 4
    // = -2.5 down.
    EXPECT_EQ(received()[1].at, centre + QPointF(10, -2.5));
    // The release is entry 5 and lies at the full offset, the same point as the last move.
    EXPECT_EQ(received()[5].at, centre + QPointF(40, -10));

    // Hover: a move without buttons enters the control.
    received().clear();
    ASSERT_FALSE(t.call("mouse_hover", {{"finder", field}}).isError());
    // Checked before the last entry is read, as back() on an empty vector is undefined.
    ASSERT_FALSE(received().empty());
    EXPECT_EQ(received().back().what, "hover");
    EXPECT_EQ(received().back().at, t.h().geometry(4).center());

    // Typing replaces the field's text; a control that takes no focus refuses it.
    received().clear();
    ASSERT_FALSE(t.call("enter_text", {{"finder", field}, {"text", "new text"}}).isError());
    ASSERT_FALSE(received().empty());
    // The field began with "old", so this result needs a Select All before the commit; otherwise
    // the text would be "oldnew text".
    EXPECT_EQ(received().back().what, "text:new text");
    // Qt's own text input takes focus on the tap and the typed text replaces its old text.
    const std::int64_t qt = t.find("find_by_key", {{"key", "qt"}}, {8});
    ASSERT_FALSE(t.call("enter_text", {{"finder", qt}, {"text", "typed"}}).isError());
    // If the item is missing or of another type, the cast gives null and the assertion below stops
    // the test before the input is read.
    auto* probe = qobject_cast<ProbeItem*>(t.h().widget(8)->boxChild());
    QQuickItem* input = probe ? probe->qtInput.data() : nullptr;
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("typed"));
    // The pad was built without "focusable", so the tap reaches it but does not give it focus.
    const MethodResult refused = t.call("enter_text", {{"finder", pad}, {"text", "x"}});
    ASSERT_TRUE(refused.isError());
    EXPECT_NE(refused.error->find("did not take keyboard focus"), std::string::npos) << *refused.error;
}

// Covers drawing a number of frames, waiting for animations and capturing the window. The opacity
// changes link the parts: an animated one gives settling something to wait for, and one without
// animation restores full red for the screenshot.
TEST(TesterServiceTest, PumpSettleAndScreenshot) {
    TesterFixture t(List{ctl("Container", 2, {{"width", 100}, {"height", 100}, {"bgcolor", "#ff0000"},
                                              {"opacity", 1.0}, {"animate_opacity", 400}})});
    ASSERT_FALSE(t.call("pump", {{"count", 3}}).isError());

    // An implicit animation runs; settling waits for its end, a short timeout reports it.
    t.h().update(2, {{"opacity", 0.2}});
    // A limit of 50 ms ends well inside the 400 ms opacity animation, so the call must give up and
    // name the animation as the reason.
    const MethodResult early = t.call("pump_and_settle", {{"timeout_ms", 50}});
    ASSERT_TRUE(early.isError());
    EXPECT_NE(early.error->find("pump_and_settle timed out after 50 ms: an animation is running"), std::string::npos)
        << *early.error;
    // The timed out call leaves the animation running, and this one waits for the rest of it with
    // the default limit.
    const MethodResult settled = t.call("pump_and_settle");
    ASSERT_FALSE(settled.isError()) << *settled.error;
    EXPECT_GE(settled.value["frames"].asInt(), 1);
    EXPECT_TRUE(windowSettled(t.h().window()));

    // Clearing animate_opacity along with the change makes the opacity jump back to 1, so that the
    // screenshot shows the final colour.
    t.h().update(2, {{"opacity", 1.0}, {"animate_opacity", Value()}});
    ASSERT_FALSE(t.call("pump_and_settle").isError());
    const MethodResult shot = t.call("take_screenshot");
    ASSERT_FALSE(shot.isError()) << *shot.error;
    const Bytes& png = shot.value.asBytes();
    QImage image;
    // Loading with the format named proves that the returned bytes are a PNG image.
    ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(400, 300));
    // The point (50, 50) lies inside the 100 by 100 container. It is scaled by the ratio because
    // pixelColor() takes device pixels.
    const QColor inside = image.pixelColor(QPoint(50, 50) * image.devicePixelRatio());
    // An exact match needs full opacity; at 0.2 the background would show through the red.
    EXPECT_EQ(inside, QColor(Qt::red));
}

}  // namespace
}  // namespace qm

#include "tester_service_test.moc"
