// Patch application and the property merge: resulting tree, which controls were
// notified and in which order, and the failure texts.

#include <gtest/gtest.h>

#include "core/control.h"
#include "test_support.h"

namespace qm {
namespace {

using test::ctl;

// root 100 ─ text, style {color, size}, controls [101, 102, 103], content 104 [105],
//            wrapped: component 106 → 107
Value sampleTree() {
    return ctl("Column", 100,
               {{"text", "hello"},
                {"style", Map{{"color", "red"}, {"size", 3}}},
                {"controls", List{ctl("Text", 101, {{"value", "a"}}), ctl("Text", 102, {{"value", "b"}}),
                                  ctl("Text", 103, {{"value", "c"}})}},
                {"content", ctl("Row", 104, {{"controls", List{ctl("Text", 105)}}})},
                {"wrapped", ctl("C", 106, {{"_b", ctl("Text", 107, {{"value", "w"}})}})}});
}

// Each case builds its own fixture, so a tree that one patch changes, or leaves half patched after
// a failure, never reaches the next case. The listener set up in the constructor captures this, so
// a fixture has to stay where it was built.
struct Fixture {
    std::shared_ptr<RuvoBackend> backend = test::offlineBackend();
    ControlPtr root;
    std::unique_ptr<test::NotifyRecorder> recorder;

    Fixture() {
        // Under the page, so that notifications of the root's parent show up as id 1.
        root = Control::fromMap(sampleTree().asMap(), backend, backend->page());
        recorder = std::make_unique<test::NotifyRecorder>(root);
        // The recorder is given only the root, so the page gets a listener of its own. Both write
        // to the same vector, which keeps one common order: hiding the root gives {100, 1}, the
        // root first and then its parent.
        backend->page()->addListener([this] { recorder->ids.push_back(1); });
    }
    // Reads the stored list itself, so a case checks membership and order in one comparison. Each
    // entry must be a control, since the result of controlOf is dereferenced directly.
    std::vector<std::int64_t> ids(std::string_view prop) const {
        std::vector<std::int64_t> out;
        for (const auto& v : root->raw(prop).asList()) out.push_back(Control::controlOf(v)->id());
        return out;
    }
};

// check also runs after a patch that threw, so a case can show what survived the failure. With a
// null check, the notifications and the error text are all that is tested.
struct PatchCase {
    const char* name;
    List patch;
    // Compared in full and in order, so a surplus or repeated notification fails the case just as
    // a missing one does.
    std::vector<std::int64_t> notified;
    std::string error;  // empty: the patch applies
    std::function<void(Fixture&)> check;
};

// Node numbers are labels given by the patch, not control ids. In node(0, {{"controls", node(1,
// {{"1", node(2)}})}}), node 0 is the root, 1 its list and 2 the entry at position 1 of that list,
// control 102. Operations then refer to these numbers.
Value node(std::int64_t n) { return List{n}; }
Value node(std::int64_t n, Map children) { return List{n, Value(std::move(children))}; }

TEST(Patch, OperationsTreeAndNotifications) {
    // A patch is the tree index followed by operations. The first number of an operation is its
    // code (0 replace, 1 add, 2 remove, 3 move) and the second a node number; a move names source
    // node and key, then target node and key. Thus {3, 1, 0, 1, 2} takes 101 out of [101, 102,
    // 103], leaving [102, 103], and inserts it at position 2, which is now the end.
    const std::vector<PatchCase> cases = {
        {"tree index only", List{node(0)}, {}, "Patch must be a list with at least 2 elements: tree_index, operation",
         nullptr},
        {"replace a root property rebuilds the root only", List{node(0), List{0, 0, "text", "bye"}}, {100}, "",
         [](Fixture& f) { EXPECT_EQ(f.root->raw("text"), Value("bye")); }},
        {"replace visible on a child rebuilds it and its parent",
         List{node(0, {{"controls", node(1, {{"1", node(2)}})}}), List{0, 2, "visible", false}}, {102, 100}, "",
         [](Fixture& f) { EXPECT_EQ(f.ids("controls").size(), 3u); }},
        {"add at position 0 inserts first, owned and indexed",
         List{node(0, {{"controls", node(1)}}), List{1, 1, 0, ctl("Text", 110, {{"value", "new"}})}}, {100}, "",
         [](Fixture& f) {
             EXPECT_EQ(f.ids("controls"), (std::vector<std::int64_t>{110, 101, 102, 103}));
             // A control that arrives as a plain map in a patch must become findable by id, and
             // its parent is the control that owns the list.
             auto added = f.backend->findControl(110);
             ASSERT_TRUE(added);
             EXPECT_EQ(added->parent(), f.root);
             EXPECT_EQ(added->raw("value"), Value("new"));
         }},
        {"move within one list counts the target after removal",
         List{node(0, {{"controls", node(1)}}), List{3, 1, 0, 1, 2}}, {100}, "",
         [](Fixture& f) { EXPECT_EQ(f.ids("controls"), (std::vector<std::int64_t>{102, 103, 101})); }},
        {"move between lists of two controls rebuilds both",
         List{node(0, {{"controls", node(1)}, {"content", node(2, {{"controls", node(3)}})}}), List{3, 1, 0, 3, 1}},
         {100, 104}, "",
         [](Fixture& f) {
             // Row 104 held one child, so target position 1 is the end of its list and 101 becomes
             // the second entry.
             EXPECT_EQ(f.ids("controls"), (std::vector<std::int64_t>{102, 103}));
             auto moved = f.backend->findControl(101);
             const auto& row = f.backend->findControl(104)->raw("controls").asList();
             ASSERT_EQ(row.size(), 2u);
             EXPECT_EQ(Control::controlOf(row[1]), moved);  // same object, not rebuilt
             EXPECT_EQ(moved->parent(), f.root);              // parent link left as it was
         }},
        {"add aimed at a string fails", List{node(0, {{"text", node(1)}}), List{1, 1, 0, "x"}}, {},
         "Add operation can be applied to lists or maps: [1, 1, 0, x]", nullptr},
        {"remove aimed at a string fails", List{node(0, {{"text", node(1)}}), List{2, 1, 0}}, {},
         "Remove operation can be applied to lists or maps: [2, 1, 0]", nullptr},
        {"move between a map and a list fails", List{node(0, {{"controls", node(1)}}), List{3, 0, "text", 1, 0}}, {},
         "Move operation can only be applied to lists or maps: [3, 0, text, 1, 0]", nullptr},
        {"unknown operation code", List{node(0), List{7, 0, "a"}}, {}, "Unknown patch operation: 7", nullptr},
        {"a failure keeps earlier operations and their notifications",
         List{node(0), List{0, 0, "text", "one"}, List{7}, List{0, 0, "text", "two"}}, {100},
         "Unknown patch operation: 7", [](Fixture& f) { EXPECT_EQ(f.root->raw("text"), Value("one")); }},
        {"replace inside a plain map rebuilds the owning control",
         List{node(0, {{"style", node(1)}}), List{0, 1, "color", "blue"}}, {100}, "",
         [](Fixture& f) {
             // Node 1 is the style map, which has no listeners of its own, so the change is
             // reported for 100. The size is checked to show that the other keys stay.
             EXPECT_EQ(f.root->raw("style")["color"], Value("blue"));
             EXPECT_EQ(f.root->raw("style")["size"], Value(3));
         }},
        {"remove from a list drops the control and its index entry",
         List{node(0, {{"controls", node(1)}}), List{2, 1, 1}}, {100}, "",
         [](Fixture& f) {
             // Position 1 of [101, 102, 103] is 102; the others close up in their old order.
             EXPECT_EQ(f.ids("controls"), (std::vector<std::int64_t>{101, 103}));
             EXPECT_FALSE(f.backend->findControl(102));
         }},
        {"remove a root key", List{node(0), List{2, 0, "text"}}, {100}, "",
         [](Fixture& f) { EXPECT_FALSE(f.root->properties().contains("text")); }},
        {"a component forwards its notification to its parent",
         List{node(0, {{"wrapped", node(1)}}), List{0, 1, "x", 1}}, {100}, "", nullptr},
        {"a control inside a component rebuilds itself",
         List{node(0, {{"wrapped", node(1, {{"_b", node(2)}})}}), List{0, 2, "value", "z"}}, {107}, "",
         [](Fixture& f) { EXPECT_EQ(f.root->get("wrapped")["value"], Value()); }},
        {"moving a control into itself is refused and changes nothing",
         List{node(0, {{"content", node(1)}}), List{3, 0, "content", 1, "inner"}}, {},
         "Move operation cannot put a value inside itself: [3, 0, content, 1, inner]",
         [](Fixture& f) { EXPECT_EQ(Control::controlOf(f.root->raw("content"))->id(), 104); }},
        {"a node number missing from the index", List{node(0), List{0, 5, "a", 1}}, {},
         "Patch node 5 is not in the tree index", nullptr},
        {"a list position out of range", List{node(0, {{"controls", node(1)}}), List{0, 1, 9, "x"}}, {},
         "List position 9 is out of range (length 3)", nullptr},
        {"a path through a scalar", List{node(0, {{"text", node(1, {{"x", node(2)}})}}), List{0, 2, "a", 1}}, {},
         "Patch path passes through a value that is not a control, map or list: x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::string error;
        // Caught by hand because the tree and the notifications must still be examined after a
        // failure. With the operations "one", code 7, "two", the text stays "one" and 100 is
        // recorded once: what ran before the error counts, what follows it is not applied.
        try {
            f.root->applyPatch(c.patch);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(f.recorder->ids, c.notified);
        if (c.check) c.check(f);
    }
}

TEST(Patch, ValuesAreRecognisedAndBytesKept) {
    Fixture f;
    // The icon lies in a list inside a plain map, so recognising it means descending through both.
    f.root->applyPatch(List{node(0), List{0, 0, "data", Map{{"deep", List{ctl("Icon", 120)}}}},
                            List{0, 0, "blob", Bytes{1, 2, 3}}});
    auto icon = f.backend->findControl(120);
    ASSERT_TRUE(icon);
    // Neither the map nor the list can be a parent, so the link goes to the nearest control above
    // them.
    EXPECT_EQ(icon->parent(), f.root);
    ASSERT_TRUE(f.root->raw("blob").isBytes());
    EXPECT_EQ(f.root->raw("blob").asBytes(), (Bytes{1, 2, 3}));
}

struct MergeCase {
    const char* name;
    Map props;
    bool changed;
    std::vector<std::int64_t> notified;
    std::function<void(Fixture&)> check;
};

TEST(Merge, UpdateMergesAndNotifies) {
    // The props are laid over the present values, and numbers compare by value: size 3.0 against
    // the stored 3 is no change. In the last case content reports 104, text reports 100, and
    // component 106 passes its notification up to 100 again, so a repeated id is not folded into
    // one.
    const std::vector<MergeCase> cases = {
        {"a nested map changes one key, not the parent", Map{{"style", Map{{"color", "green"}}}}, true, {100},
         [](Fixture& f) {
             EXPECT_EQ(f.root->raw("style")["color"], Value("green"));
             EXPECT_EQ(f.root->raw("style")["size"], Value(3));
         }},
        {"an equal scalar is no change", Map{{"text", "hello"}, {"style", Map{{"size", 3.0}}}}, false, {}, nullptr},
        {"a control map with the same id merges into the child",
         Map{{"content", ctl("Row", 104, {{"spacing", 5}})}}, true, {104},
         [](Fixture& f) {
             auto row = f.backend->findControl(104);
             EXPECT_EQ(Control::controlOf(f.root->raw("content")), row);
             EXPECT_EQ(row->raw("spacing"), Value(5));
             // The update did not mention controls, so the child list of the row must still be
             // there after the merge.
             EXPECT_EQ(row->raw("controls").asList().size(), 1u);
         }},
        {"a control map with another id replaces the child", Map{{"content", ctl("Row", 130)}}, true, {100},
         [](Fixture& f) {
             EXPECT_EQ(Control::controlOf(f.root->raw("content"))->id(), 130);
             // Replacing the row also takes its descendants out of the index, not just the row
             // itself.
             EXPECT_FALSE(f.backend->findControl(105));
         }},
        {"a list is always new", Map{{"tags", List{1}}}, true, {100},
         [](Fixture& f) { EXPECT_TRUE(f.root->update(Map{{"tags", List{1}}}, false)); }},
        {"visible rebuilds the parent too", Map{{"visible", false}}, true, {100, 1}, nullptr},
        {"identity keys are ignored", Map{{"_i", 5}, {"_c", "X"}}, false, {}, nullptr},
        {"changed controls are notified in order of first change",
         Map{{"content", ctl("Row", 104, {{"a", 1}})}, {"text", "x"}, {"wrapped", ctl("C", 106, {{"b", 2}})}},
         true, {104, 100, 100}, nullptr},  // the component forwards to its parent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        EXPECT_EQ(f.root->update(c.props, true), c.changed);
        // Compared before check runs, because the list case calls update a second time inside its
        // check.
        EXPECT_EQ(f.recorder->ids, c.notified);
        if (c.check) c.check(f);
    }
}

}  // namespace
}  // namespace qm
