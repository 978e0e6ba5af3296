// The control model: building from maps, typed reads, components, inherited flags,
// ownership through the index, method calls and client actions.

#include <gtest/gtest.h>

#include "core/control.h"
#include "core/widget_from_control.h"
#include "test_support.h"

namespace qm {
namespace {

using test::ctl;

// Places controls inside a map, inside nested lists and inside components, and checks that the
// index finds them and that their parent links lead back to the stack.
TEST(Control, BuildFromMapRecognisesControlsEverywhere) {
    auto backend = test::offlineBackend();
    auto root = Control::fromMap(
        ctl("Stack", 10,
            {{"data", Map{{"inner", ctl("Text", 11)}}},
             {"blob", Bytes{0, 255}},
             {"rows", List{List{ctl("Text", 12)}}},
             {"wrapped", ctl("C", 13, {{"_b", ctl("C", 14, {{"_b", ctl("Text", 15)}})}})}})
            .asMap(),
        backend);
    // Maps and lists between a control and its owner do not count as parents, so 11 and 12 have
    // the stack as direct parent. 14 and 15 are left out because they sit inside components.
    for (std::int64_t id : {11, 12, 13}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(backend->findControl(id));
        EXPECT_EQ(backend->findControl(id)->directParent(), root);
    }
    // Bytes stay one value and are not turned into a list of numbers.
    EXPECT_TRUE(root->raw("blob").isBytes());
    // Components are transparent: reads and parent links skip them.
    EXPECT_TRUE(backend->findControl(13)->notifyParent());
    // get() goes through both components, 13 and 14, down to the text 15. raw() hands back what is
    // stored, so there the caller has to unwrap it.
    EXPECT_EQ(Control::controlOf(root->get("wrapped"))->id(), 15);
    EXPECT_EQ(Control::unwrapComponent(root->raw("wrapped"))->id(), 15);
    EXPECT_EQ(backend->findControl(15)->parent(), root);
    // A value that is not a control unwraps to a null pointer, not to an error.
    EXPECT_FALSE(Control::unwrapComponent(Value(3)));
}

TEST(Control, BadControlMapsFail) {
    auto backend = test::offlineBackend();
    struct Case {
        Map map;
        std::string error;
    };
    // The cases cover a missing "_c", a "_c" that is not a string and an "_i" that is not an
    // integer.
    const std::vector<Case> cases = {
        {Map{{"_i", 1}}, "Missing _c field in data: {_i: 1}"},
        {Map{{"_c", 5}, {"_i", 1}}, "type 'int' is not a subtype of type 'String'"},
        {Map{{"_c", "Text"}, {"_i", "x"}}, "type 'String' is not a subtype of type 'int'"},
    };
    for (const auto& c : cases) {
        // ADD_FAILURE records a failure and goes on, so a bad map that builds after all is
        // reported together with its contents while the remaining cases still run.
        try {
            Control::fromMap(c.map, backend);
            ADD_FAILURE() << "built " << Value(c.map).toString();
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// Reading as a string accepts numbers and lists and formats them. Numbers and flags are stricter:
// an integer widens to double, but a wrong type throws instead of falling back to the default.
TEST(Control, TypedReads) {
    auto backend = test::offlineBackend();
    auto c = Control::fromMap(ctl("Text", 5,
                                  {{"n", 3},
                                   {"r", 2.5},
                                   {"s", "str"},
                                   {"b", true},
                                   {"nothing", Value()},
                                   {"list", List{1, 2}},
                                   {"empty", ctl("C", 6, {{"_b", Value()}})}})
                                  .asMap(),
                              backend);
    EXPECT_EQ(c->get<double>("n", 0.0), 3.0);
    EXPECT_EQ(c->get<std::string>("n", ""), "3");
    EXPECT_EQ(c->get<std::string>("r", ""), "2.5");
    EXPECT_EQ(c->get<std::string>("list", ""), "[1, 2]");
    // The default stands in both for a property that is absent and for one that is present but
    // null.
    EXPECT_EQ(c->get<std::int64_t>("missing", 7), 7);
    EXPECT_EQ(c->get<std::int64_t>("nothing", 7), 7);
    EXPECT_EQ(c->get<std::int64_t>("empty", 8), 8);  // a component without "_b" reads as absent
    EXPECT_EQ(c->get<bool>("b", false), true);
    // There is no notion of a truthy string: anything but a bool is an error here.
    EXPECT_THROW(c->get<bool>("s", false), TypeError);
    // 2.5 is refused rather than cut to 2, so no fraction gets lost unnoticed.
    EXPECT_THROW(c->get<std::int64_t>("r", 0), TypeError);
    // The null default does not help when a value is present but is not a control.
    EXPECT_THROW(c->get<ControlPtr>("n", nullptr), TypeError);
}

TEST(Control, ChildrenAndChild) {
    auto backend = test::offlineBackend();
    auto c = Control::fromMap(
        ctl("Row", 1,
            {{"one", ctl("Text", 2)},
             {"hidden", ctl("Text", 3, {{"visible", false}})},
             {"list", List{ctl("Text", 4), Value(), ctl("Text", 5, {{"visible", false}}),
                           ctl("C", 6, {{"_b", ctl("Text", 7)}}), ctl("C", 8, {{"_b", Value()}})}},
             {"bad", List{ctl("Text", 9), 3}}})
            .asMap(),
        backend);
    // Turns the controls into their ids, so that results can be compared and printed as plain
    // numbers.
    auto ids = [](const std::vector<ControlPtr>& v) {
        std::vector<std::int64_t> out;
        for (auto& c : v) out.push_back(c->id());
        return out;
    };
    // A property that holds one control, not a list, reads as a list of one.
    EXPECT_EQ(ids(c->children("one")), std::vector<std::int64_t>{2});
    EXPECT_EQ(ids(c->children("hidden")), std::vector<std::int64_t>{});
    EXPECT_EQ(ids(c->children("missing")), std::vector<std::int64_t>{});
    // Of the five entries, the null, the invisible 5 and the empty component 8 drop out, and
    // component 6 is replaced by its content, 7.
    EXPECT_EQ(ids(c->children("list")), (std::vector<std::int64_t>{4, 7}));
    // Nulls are skipped, but any other value that is not a control makes the whole read fail, even
    // though 9 is valid.
    EXPECT_THROW(c->children("bad"), TypeError);
    EXPECT_EQ(c->child("one")->id(), 2);
    EXPECT_FALSE(c->child("hidden"));
    // Passing false lifts the visibility filter and returns the hidden control.
    EXPECT_EQ(c->child("hidden", false)->id(), 3);
}

// The two flags are inherited by different rules: a disabled ancestor wins over the control's own
// value, while for adaptive the nearest value wins.
TEST(Control, InheritedFlags) {
    auto backend = test::offlineBackend();
    auto root = Control::fromMap(
        ctl("Column", 1,
            {{"adaptive", true},
             {"controls",
              List{ctl("Row", 2,
                       {{"disabled", true},
                        {"controls", List{ctl("C", 3, {{"_b", ctl("Text", 4, {{"disabled", false}})}})}}}),
                   ctl("Row", 5, {{"adaptive", false}, {"controls", List{ctl("Text", 6)}}})}}})
            .asMap(),
        backend);
    struct Case {
        std::int64_t id;
        bool disabled;
        std::optional<bool> adaptive;
    };
    // Text 4 sets disabled to false but stays disabled through row 2, with component 3 in between.
    // Text 6 takes adaptive false from row 5, although the column above says true.
    for (const Case& c : std::vector<Case>{{1, false, true}, {2, true, true}, {4, true, true}, {6, false, false}}) {
        SCOPED_TRACE(c.id);
        auto control = backend->findControl(c.id);
        EXPECT_EQ(control->disabled(), c.disabled);
        EXPECT_EQ(control->adaptive(), c.adaptive);
    }
    // Where no adaptive value is found the result is empty, which a caller can tell apart from an
    // explicit false.
    EXPECT_EQ(backend->page()->adaptive(), std::nullopt);
}

TEST(Control, ToMapEqualityAndOwnership) {
    auto backend = test::offlineBackend();
    // Builds the same tree afresh on each call, with the same ids, so that two equal but separate
    // controls compete for the same index entries.
    auto build = [&] {
        return Control::fromMap(
            ctl("Row", 1, {{"gone", Value()}, {"x", 1}, {"controls", List{ctl("Text", 2, {{"value", "v"}})}}}).asMap(),
            backend);
    };
    auto a = build();
    // The null property "gone" is left out, child controls become plain maps, and neither ids nor
    // types appear.
    EXPECT_EQ(Value(a->toMap()).toString(), "{x: 1, controls: [{value: v}]}");
    auto b = build();  // same id again: the index now points at the newer control
    EXPECT_TRUE(a->equals(*b));
    // Equal controls must have equal hashes, or lookups in hashed containers would miss them.
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(backend->findControl(2), Control::controlOf(b->raw("controls").asList()[0]));
    // `b` is the last owner of the newer tree, which shows that the index itself keeps nothing
    // alive.
    b.reset();
    // Dropping the owner drops its subtree from the index.
    EXPECT_FALSE(backend->findControl(1));
    EXPECT_FALSE(backend->findControl(2));
    // The older tree lives on through `a`, but losing the newer one does not put it back into the
    // index.
    EXPECT_TRUE(a);
    // A control keeps the backend it was built with; setting one again throws, even if it is the
    // same one.
    EXPECT_THROW(a->setBackend(backend), ControlError);
}

TEST(Control, TreesStayWithinTheirDepthBound) {
    // Each step nests a new control inside the deepest one, as repeated patches could.
    auto backend = test::offlineBackend();
    auto root = Control::fromMap(ctl("Column", 1).asMap(), backend);
    ControlPtr deepest = root;
    std::string error;
    // The try block surrounds the whole loop, so the first refused patch ends it. At two levels
    // per column the limit comes at around 500 columns, well before the loop would run out.
    try {
        for (std::int64_t id = 2; id < 2000; ++id) {
            // The first list names node 0, the patched control itself. The second sets "content"
            // on that node to a list with one new column.
            deepest->applyPatch(List{List{0}, List{0, 0, "content", List{ctl("Column", id)}}});
            // Reached only when the patch went through, so after the error `deepest` is still the
            // last column that was accepted.
            deepest = backend->findControl(id);
        }
    } catch (const ControlError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Value nesting is deeper than 1000 levels");
    // Guards the other side of the bound: nesting of a few hundred columns must still be allowed.
    EXPECT_GT(deepest->id(), 300);
    root.reset();  // a deep tree is released without exhausting the stack
    EXPECT_FALSE(backend->findControl(2));
}

// Columns nested through their "content" lists, innermost first; ids count up from `id`.
Value chain(std::int64_t& id, int length) {
    Value inner;
    // Builds from the inside out, so each round wraps the previous column in a new one. Starting
    // from id 1 with length 300, the innermost column is 1, the outermost is 300, and `id` is left
    // at the next free number, 301.
    for (int i = 0; i < length; ++i) inner = ctl("Column", id++, {{"content", inner.isNull() ? List{} : List{inner}}});
    return inner;
}

TEST(Control, MovesThatWouldNestTooDeepAreRefused) {
    auto backend = test::offlineBackend();
    std::int64_t id = 1;
    auto root = Control::fromMap(chain(id, 300).asMap(), backend);  // outermost has id 300, 2 levels per column
    auto r = backend->findControl(100);                             // about 400 levels down
    // Starts far above 300, so the side chain does not take over index entries of the main tree.
    std::int64_t sideId = 10000;
    // Column r is about 400 levels down, so hanging 440 more below it ends near 840, which is
    // still within the limit of 1000.
    r->update(Map{{"side", List{chain(sideId, 220)}}}, false);      // 440 levels high
    // Tree index from r: "side" is node 1; 90 columns down its "content" chain, node 2.
    Value list = List{2};
    // Nests the index from the inside out, one list and one control per column. These in-between
    // nodes are numbered from 10 up, to keep clear of the nodes 0, 1 and 2 that the move depends
    // on.
    for (int i = 0; i < 90; ++i) list = List{10 + 2 * i, Map{{"0", List{11 + 2 * i, Map{{"content", list}}}}}};
    const Value index = List{0, Map{{"side", List{1}}, {"content", list}}};
    std::string error;
    try {
        // Moves item 0 of node 1, "side", to position 0 of node 2. The target lies at about 400 +
        // 2 * 90 = 580 levels, and 440 more would make 1020, over the limit, although both trees
        // are fine where they are.
        r->applyPatch(List{index, List{3, 1, 0, 2, 0}});
    } catch (const ControlError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Value nesting is deeper than 1000 levels");
    // The check has to come before the item is taken out of its old list, or a refused move would
    // lose it.
    EXPECT_EQ(r->raw("side").asList().size(), 1u);  // nothing moved
}

// ---- method calls ---------------------------------------------------------------------

struct CallOutcome {
    // Stays empty until the callback runs, which separates a call still pending from one answered
    // with a null value.
    std::optional<MethodResult> result;
    bool done() const { return result.has_value(); }
};

// Starts the call and returns at once. The callback shares ownership of the outcome, so an answer
// that comes after the test has let go of it still has somewhere to write.
std::shared_ptr<CallOutcome> call(const ControlPtr& c, const std::string& method, int timeoutMs) {
    auto out = std::make_shared<CallOutcome>();
    c->invokeMethod(method, Map{{"a", 1}}, std::chrono::milliseconds(timeoutMs),
                    [out](MethodResult r) { out->result = std::move(r); });
    return out;
}

TEST(Control, InvokeMethod) {
    auto backend = test::offlineBackend();
    struct Case {
        const char* name;
        std::function<void(const ControlPtr&)> setup;  // before the call
        std::function<void(const ControlPtr&)> later;  // 100 ms after the call
        int timeoutMs;
        Value result;
        std::optional<std::string> error;
    };
    // Makes a listener that replies with `v` at once, whatever the method and arguments are.
    auto answer = [](Value v) {
        return [v](const std::string&, const Value&, MethodReply r) { r.resolve(v); };
    };
    const std::vector<Case> cases = {
        {"a listener answers", [&](auto& c) { c->addInvokeMethodListener(answer("ok")); }, nullptr, 1000, "ok", {}},
        {"a listener registered later is waited for", nullptr,
         [&](auto& c) { c->addInvokeMethodListener(answer("late")); }, 2000, "late", {}},
        {"no listener times out", nullptr, nullptr, 50, Value(),
         "Timeout waiting for invoke method listener for Text(7).focus"},
        {"two listeners give a list",
         [&](auto& c) {
             // With a single listener the result is its bare answer. With two, the answers are
             // collected in a list in the order the listeners were added.
             c->addInvokeMethodListener(answer(1));
             c->addInvokeMethodListener(answer(2));
         },
         nullptr, 1000, List{1, 2}, {}},
        {"a throwing listener fails the call",
         [](auto& c) {
             // The exception does not leave the call; it becomes the error of the result, with
             // "Exception: " in front of its text.
             c->addInvokeMethodListener(
                 [](const std::string&, const Value&, MethodReply) { throw std::runtime_error("boom"); });
         },
         nullptr, 1000, Value(), "Exception: boom"},
        {"a rejecting listener stops the walk",
         [&](auto& c) {
             c->addInvokeMethodListener(
                 [](const std::string& m, const Value&, MethodReply r) { r.reject("Unknown Text method: " + m); });
             // Fails the test if it runs at all: after the first listener rejects, the second must
             // not be asked.
             c->addInvokeMethodListener([](const std::string&, const Value&, MethodReply) { FAIL(); });
         },
         nullptr, 1000, Value(), "Unknown Text method: focus"},
        {"a listener that drops its reply still gets an answer",
         [](auto& c) { c->addInvokeMethodListener([](const std::string&, const Value&, MethodReply) {}); }, nullptr,
         1000, Value(), "Method call was not answered"},
        {"a listener that answers on a later turn",
         [](auto& c) {
             // The timer keeps a copy of the reply, so the call stays open after the listener
             // returns. Without that copy it would end like the case above, as not answered. The
             // expected result 1 is the argument "a" that call() passes.
             c->addInvokeMethodListener([](const std::string&, const Value& args, MethodReply r) {
                 QTimer::singleShot(30, [r, args] { r.resolve(args["a"]); });
             });
         },
         nullptr, 1000, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case, so listeners of an earlier case cannot answer this one. The id
        // stays 7, which the timeout message contains.
        auto control = Control::fromMap(ctl("Text", 7).asMap(), backend);
        if (c.setup) c.setup(control);
        auto outcome = call(control, "focus", c.timeoutMs);
        if (c.later) {
            test::runFor(100);
            // After 100 ms without a listener the call must still be waiting; the listener added
            // next has to pick it up within the 2000 ms timeout.
            EXPECT_FALSE(outcome->done());
            c.later(control);
        }
        ASSERT_TRUE(test::runUntil([&] { return outcome->done(); }));
        // Both halves are compared: a success must carry no error, and a failure must carry a null
        // value.
        EXPECT_EQ(outcome->result->error, c.error);
        EXPECT_EQ(outcome->result->value, c.result);
    }
}

TEST(Control, RemovedControlStillAnswersPendingCalls) {
    auto backend = test::offlineBackend();
    auto control = Control::fromMap(ctl("Text", 7).asMap(), backend);
    auto outcome = call(control, "focus", 5000);
    // Drops the control while its call is still waiting for a listener.
    control.reset();
    // Waits 1000 ms at most while the call's own timeout is 5000 ms, so the answer has to come
    // from removing the control and not from the timeout.
    ASSERT_TRUE(test::runUntil([&] { return outcome->done(); }, 1000));
    EXPECT_TRUE(outcome->result->isError());
}

TEST(Control, ClientActionsCallServicesDirectly) {
    auto backend = test::offlineBackend();
    auto service = Control::fromMap(ctl("FilePicker", 50).asMap(), backend);
    Value seen;
    // Records the method and arguments as they arrive, so that the test can see what the action
    // really passed on.
    service->addInvokeMethodListener([&](const std::string& m, const Value& args, MethodReply r) {
        seen = Map{{"method", m}, {"args", args}};
        r.resolve(Value());
    });
    // The first action names service 99, which does not exist. It must be passed over without
    // keeping the second action from reaching service 50.
    auto button = Control::fromMap(
        ctl("Container", 60,
            {{"url", "https://example.org"},
             {"action", List{Map{{"service_id", 99}, {"method", "x"}},
                             Map{{"service_id", 50}, {"method", "pick_files"}, {"args", Map{{"multiple", true}}}}}}})
            .asMap(),
        backend);
    Value opened;
    // The URL goes to the callback handed in here, while the actions go to the service directly.
    // The results are checked right after the call, without running the event loop.
    button->runClientActions([&](const Value& url) { opened = url; });
    EXPECT_EQ(opened, Value("https://example.org"));
    // The arguments arrive with "_from_gesture" added to those of the action.
    EXPECT_EQ(seen.toString(), "{method: pick_files, args: {multiple: true, _from_gesture: true}}");
}

// ---- widget building ----------------------------------------------------------------------

struct FakeWidgets final : WidgetFromControl<std::string> {
    std::string controlWidget(const ControlPtr& c, const WidgetKey& key) override {
        // The key can be of several kinds. The id is added to the output just for a ControlIdKey,
        // so the test can see which children were keyed by id.
        const auto* k = std::get_if<ControlIdKey>(&key);
        return "W" + std::to_string(c->id()) + (k ? "#" + std::to_string(k->id) : "");
    }
    std::string textWidget(const std::string& text, const Value&) override { return "T:" + text; }
    std::string iconWidget(std::int64_t code, const Value&) override { return "I" + std::to_string(code); }
    std::string errorWidget(const std::string& m, const std::string& d) override { return "E:" + m + "/" + d; }
};

TEST(Control, WidgetFromControl) {
    auto backend = test::offlineBackend();
    auto c = Control::fromMap(ctl("Tile", 1,
                                  {{"title", "hi"},
                                   {"leading", ctl("Icon", 2)},
                                   {"icon", 57},
                                   {"controls", List{ctl("Text", 3), ctl("Text", 4, {{"visible", false}})}}})
                                  .asMap(),
                              backend);
    FakeWidgets w;
    EXPECT_EQ(w.buildTextOrWidget(*c, "title", Value()), "T:hi");
    // A child from a single property comes without an id key, hence "W2" and not "W2#2". The last
    // argument, true, is what sets the notifyParent flag checked next.
    EXPECT_EQ(w.buildWidget(*c, "leading", {}, true), "W2");
    EXPECT_TRUE(backend->findControl(2)->notifyParent());
    EXPECT_EQ(w.buildIconOrWidget(*c, "icon", Value()), "I57");
    // With true as the last argument, a missing property becomes an error widget naming the
    // control type and the property. Without it, the result is an empty widget, here an empty
    // string.
    EXPECT_EQ(w.buildIconOrWidget(*c, "missing", Value(), true), "E:Error displaying Tile/missing must be specified");
    EXPECT_EQ(w.buildIconOrWidget(*c, "missing", Value()), "");
    // Children from a list are keyed by their id, and the invisible 4 is left out.
    EXPECT_EQ(w.buildWidgets(*c, "controls"), std::vector<std::string>{"W3#3"});
}

}  // namespace
}  // namespace qm
