// Controls as assistive technologies see them, read in process through Qt's accessibility
// interfaces (what the AT-SPI bridge hands on): roles, names, states, actions, and how they
// follow patches. tests/a11y/test_atspi.py checks the same over the real AT-SPI bus.

#include <gtest/gtest.h>

#include <QAccessible>

#include <algorithm>
#include <functional>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Role, texts and state are copies taken during the walk, while iface is a live pointer that Qt
// owns. After a patch, look the node up again to see its new state.
struct Node {
    QAccessible::Role role;
    QString name;
    QString description;
    QAccessible::State state;
    QAccessibleInterface* iface;
};

// Lists the tree depth first, each parent ahead of its children. The window itself is not
// included.
std::vector<Node> nodes(QQuickWindow& window) {
    std::vector<Node> out;
    // A std::function because the lambda has to call itself by name.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QAccessibleInterface* child = parent->child(i);
            // An interface may return null for a child it can't provide; such children are
            // skipped.
            if (!child) continue;
            out.push_back({child->role(), child->text(QAccessible::Name), child->text(QAccessible::Description),
                           child->state(), child});
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&window));
    return out;
}

// The node of that role and name; fails the test when there is none.
Node find(RenderHarness& h, QAccessible::Role role, const QString& name) {
    for (const Node& n : nodes(h.window()))
        if (n.role == role && n.name == name) return n;
    // Lists every node present, so that a failure shows what the tree held instead.
    std::string all;
    for (const Node& n : nodes(h.window())) all += " [" + std::to_string(n.role) + " " + n.name.toStdString() + "]";
    ADD_FAILURE() << "no node " << role << " named " << name.toStdString() << " in" << all;
    // The failure recorded above does not stop the test, so callers must check iface before they
    // use the node.
    return {QAccessible::NoRole, {}, {}, {}, nullptr};
}

bool has(RenderHarness& h, QAccessible::Role role, const QString& name) {
    // The quiet counterpart of find(), for checks that a node is absent.
    for (const Node& n : nodes(h.window()))
        if (n.role == role && n.name == name) return true;
    return false;
}

// Whether the backend heard `name` from control `target` (with `data`, when given).
bool sent(RenderHarness& h, std::int64_t target, const std::string& name, const Value& data = Value()) {
    const auto events = h.events();
    return std::any_of(events.begin(), events.end(), [&](const auto& e) {
        // Null data matches any payload, so passing none checks only that the event was sent.
        return e.target == target && e.name == name && (data.isNull() || e.data == data);
    });
}

void act(const Node& n, const QString& action) {
    // These assertions leave only this helper; the calling test is marked as failed but goes on.
    ASSERT_TRUE(n.iface && n.iface->actionInterface());
    // Checks that the action is offered before running it, so a missing action is reported
    // together with the list of those that exist.
    ASSERT_TRUE(n.iface->actionInterface()->actionNames().contains(action))
        << n.iface->actionInterface()->actionNames().join(',').toStdString();
    n.iface->actionInterface()->doAction(action);
}

// Accessibility switched on as a screen reader would (after the application exists).
class AccessibilityTest : public ::testing::Test {
protected:
    // The switch is global to the process, hence the matching reset after each test.
    void SetUp() override { QAccessible::setActive(true); }
    void TearDown() override { QAccessible::setActive(false); }
    // Each test gets a harness of its own, built before SetUp() runs.
    RenderHarness h{{400, 900}};
};

TEST_F(AccessibilityTest, ControlsShowRolesNamesAndStates) {
    // One control per rule: a tooltip as description or as name, a third checkbox state, a switch,
    // radios in a group, a hint as a field's name, icons with and without a label, an annotated
    // box, a disabled control and a slider.
    h.show(ctl("Column", 1, {{"controls", List{
        ctl("Text", 2, {{"value", "Hello"}}),
        ctl("Button", 3, {{"text", "Save"}, {"tooltip", "Saves the file"}}),
        ctl("IconButton", 4, {{"icon", "search"}, {"tooltip", Map{{"message", "Search"}}}}),
        ctl("Checkbox", 5, {{"label", "Maybe"}, {"tristate", true}, {"value", Value()}}),
        ctl("Switch", 6, {{"label", "Wi-Fi"}, {"value", true}}),
        ctl("RadioGroup", 7, {{"value", "b"}, {"content", ctl("Row", 8, {{"controls", List{
            ctl("Radio", 9, {{"value", "a"}, {"label", "A"}}), ctl("Radio", 10, {{"value", "b"}, {"label", "B"}})}}})}}),
        ctl("TextField", 11, {{"hint_text", "Your name"}}),
        ctl("Icon", 12, {{"icon", "star"}}),
        ctl("Icon", 13, {{"icon", "star"}, {"semantics_label", "Starred"}}),
        ctl("Semantics", 14, {{"button", true}, {"label", "Level"}, {"value", "3"}, {"hint", "Raises it"},
                              {"content", ctl("Container", 15, {{"width", 10}, {"height", 10}})}}),
        ctl("Checkbox", 16, {{"label", "Locked"}, {"disabled", true}}),
        ctl("Slider", 17, {{"value", 5}, {"min", 0}, {"max", 10}, {"tooltip", "Volume"}}),
    }}}));

    struct Case {
        QAccessible::Role role;
        const char* name;
        const char* description;
        // All three flags are compared in every row, so a state that is set by mistake fails as
        // well as one that is missing.
        bool checked, mixed, disabled;
    };
    // Some rows are not obvious. A tristate box with a null value is mixed, not checked; a switch
    // has the checkbox role; a Semantics label and value are joined, so "Level" and "3" read as
    // "Level, 3".
    const Case cases[] = {
        {QAccessible::StaticText, "Hello", "", false, false, false},
        {QAccessible::Button, "Save", "Saves the file", false, false, false},
        {QAccessible::Button, "Search", "Search", false, false, false},  // icon only: the tooltip names it
        {QAccessible::CheckBox, "Maybe", "", false, true, false},
        {QAccessible::CheckBox, "Wi-Fi", "", true, false, false},
        {QAccessible::RadioButton, "A", "", false, false, false},
        {QAccessible::RadioButton, "B", "", true, false, false},
        {QAccessible::EditableText, "Your name", "", false, false, false},
        {QAccessible::Graphic, "Starred", "", false, false, false},
        {QAccessible::Button, "Level, 3", "Raises it", false, false, false},
        {QAccessible::CheckBox, "Locked", "", false, false, true},
        {QAccessible::Slider, "Volume", "Volume", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node n = find(h, c.role, QString::fromUtf8(c.name));
        // find() has already recorded the failure, so the remaining rows can still be checked.
        if (!n.iface) continue;
        EXPECT_EQ(n.description, QString::fromUtf8(c.description));
        // The state flags are one-bit fields, turned into bool to match the expected values.
        EXPECT_EQ(bool(n.state.checked), c.checked);
        EXPECT_EQ(bool(n.state.checkStateMixed), c.mixed);
        EXPECT_EQ(bool(n.state.disabled), c.disabled);
    }
    // A picture without a label is decoration: no node at all.
    EXPECT_FALSE(has(h, QAccessible::Graphic, QString()));
    // Buttons and fields take the focus; the node is the item that does.
    EXPECT_TRUE(find(h, QAccessible::Button, "Save").state.focusable);
    EXPECT_TRUE(find(h, QAccessible::EditableText, "Your name").state.editable);
    const Node slider = find(h, QAccessible::Slider, "Volume");
    ASSERT_TRUE(slider.iface);
    // The value is in the control's own units, 5 on a scale from 0 to 10, not a fraction of the
    // track.
    EXPECT_DOUBLE_EQ(slider.iface->valueInterface()->currentValue().toDouble(), 5.0);
}

TEST_F(AccessibilityTest, ActionsRunWhatAClickRuns) {
    h.show(ctl("Column", 1, {{"controls", List{
        ctl("Button", 2, {{"text", "Go"}, {"on_click", true}}),
        ctl("Checkbox", 3, {{"label", "Agree"}, {"value", false}, {"on_change", true}}),
        ctl("Slider", 4, {{"value", 0.5}, {"tooltip", "Level"}, {"on_change", true}}),
        ctl("TextField", 5, {{"label", "Name"}, {"value", "Ad"}, {"on_change", true}}),
    }}}));
    h.frame();

    // Each action goes through the accessibility interface alone, with no mouse or key event, yet
    // must have the effect of real input.
    find(h, QAccessible::Button, "Go").iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    find(h, QAccessible::CheckBox, "Agree").iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    find(h, QAccessible::Slider, "Level").iface->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // Inserted at offset 2, behind the "Ad" already there, which makes "Ada".
    find(h, QAccessible::EditableText, "Name").iface->editableTextInterface()->insertText(2, "a");
    h.pump(50);

    const auto events = h.events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const auto& e) { return e.target == 2 && e.name == "click"; }));
    // The new values are read from the controls, which shows that the actions changed the model
    // and not just the picture.
    EXPECT_TRUE(h.control(3)->get("value").asBool());
    EXPECT_GT(h.control(4)->get("value").asDouble(), 0.5);
    EXPECT_EQ(h.control(5)->get("value").asString(), "Ada");
    // Looked up again, because a node found earlier would still hold the old state.
    EXPECT_TRUE(find(h, QAccessible::CheckBox, "Agree").state.checked);
}

TEST_F(AccessibilityTest, NamesAndStatesFollowPatches) {
    h.show(ctl("Column", 1, {{"controls", List{
        ctl("Text", 2, {{"value", "0 items"}}),
        ctl("Checkbox", 3, {{"label", "Done"}, {"value", false}}),
        ctl("Button", 4, {{"icon", "add"}, {"tooltip", "Add"}}),
    }}}));
    h.update(2, Map{{"value", "1 item"}});
    h.update(3, Map{{"value", true}});
    // The button has only an icon and is named by its tooltip "Add"; once it has a text, the text
    // becomes its name.
    h.update(4, Map{{"text", "Add task"}});
    h.frame();
    EXPECT_TRUE(has(h, QAccessible::StaticText, "1 item"));
    // The old name must be gone too, otherwise a stale node left beside the new one would go
    // unnoticed.
    EXPECT_FALSE(has(h, QAccessible::StaticText, "0 items"));
    EXPECT_TRUE(find(h, QAccessible::CheckBox, "Done").state.checked);
    EXPECT_TRUE(has(h, QAccessible::Button, "Add task"));

    // Values of the wrong kind read as absent here (the renderer shows the error); a node
    // never throws.
    h.update(3, Map{{"label", List{1, 2}}, {"tooltip", 7}});
    // A map is no label either. The walk below reads role, name, description and state of every
    // node, so any getter that threw would show up there.
    h.update(2, Map{{"semantics_label", Map{}}});
    h.frame();
    EXPECT_FALSE(nodes(h.window()).empty());
}

TEST_F(AccessibilityTest, DialogsShowAsDialogsAboveThePage) {
    // Dialogs hang on the page's "_dialogs" entry and not in a view, so this test fills in the
    // page itself instead of calling h.show().
    ControlPtr page = h.backend().page();
    page->update(Map{{"views", List{ctl("View", 10, {{"route", "/"}, {"controls", List{ctl("Text", 11, {{"value", "Behind"}})}}})}},
                     {"_overlay", ctl("Overlay", 40, {{"controls", List{}}})},
                     {"_dialogs", ctl("Dialogs", 42, {{"controls", List{ctl("AlertDialog", 50, {
                         {"open", true}, {"title", "Delete file?"},
                         {"actions", List{ctl("TextButton", 51, {{"text", "Delete"}})}}})}}})}},
                 true);
    h.root().setControl(page);
    h.frame();
    // Gives the dialog time to open before the tree is read.
    h.pump(300);
    const Node dialog = find(h, QAccessible::Dialog, "Delete file?");
    ASSERT_TRUE(dialog.iface);
    // The dialog's own controls are read inside it.
    bool inside = false;
    // Climbs from the button through its parents and stops at the first dialog, or at null when
    // the top is reached.
    for (QAccessibleInterface* p = find(h, QAccessible::Button, "Delete").iface; p && !inside; p = p->parent())
        inside = p->role() == QAccessible::Dialog;
    EXPECT_TRUE(inside);
    // The open dialog does not take the page behind it out of the tree.
    EXPECT_TRUE(has(h, QAccessible::StaticText, "Behind"));
}

TEST_F(AccessibilityTest, SemanticsMergeHideAndOfferTheirActions) {
    h.show(ctl("Column", 1, {{"controls", List{
        ctl("MergeSemantics", 2, {{"content", ctl("Row", 3, {{"controls", List{
            ctl("Checkbox", 4, {{"label", "Agree"}, {"value", true}, {"on_change", true}}),
            ctl("Text", 5, {{"value", "to the terms"}})}}})}}),
        ctl("Semantics", 6, {{"label", "Chart"}, {"exclude_semantics", true},
                             {"content", ctl("Column", 7, {{"controls", List{ctl("Text", 8, {{"value", "Bar 1"}})}}})}}),
        ctl("Semantics", 9, {{"label", "Card"}, {"value", "ab"}, {"on_click", true}, {"on_dismiss", true},
                             {"on_scroll_up", true}, {"on_move_cursor_forward_by_character", true},
                             {"on_set_text", true}, {"on_copy", false},
                             {"content", ctl("Container", 10, {{"width", 10}, {"height", 10}})}}),
    }}}));
    h.frame();

    // One node for the merged row: the checkbox's role, state and actions, every name.
    const Node merged = find(h, QAccessible::CheckBox, "Agree, to the terms");
    ASSERT_TRUE(merged.iface);
    EXPECT_TRUE(merged.state.checked);
    // The merged node is a leaf: nothing below it can be visited separately.
    EXPECT_EQ(merged.iface->childCount(), 0);
    EXPECT_FALSE(has(h, QAccessible::StaticText, "to the terms"));
    // Excluded descendants are gone; the annotation itself stays.
    EXPECT_TRUE(has(h, QAccessible::Grouping, "Chart"));
    // The text is still a control in the column, so its absence from the tree comes from
    // exclude_semantics alone.
    EXPECT_FALSE(has(h, QAccessible::StaticText, "Bar 1"));

    const Node card = find(h, QAccessible::Grouping, "Card, ab");
    ASSERT_TRUE(card.iface);
    EXPECT_FALSE(card.iface->actionInterface()->actionNames().contains("Copy"));  // "on_copy" is false
    // Pairs each offered action with the event the backend must receive. Where the data is null,
    // only the event's name is compared; the cursor move must carry false.
    const struct {
        const char* action;
        const char* event;
        Value data;
    } actions[] = {{"Press", "click", Value()}, {"Dismiss", "dismiss", Value()}, {"Scroll Up", "scroll_up", Value()},
                   {"Move Cursor Forward", "move_cursor_forward_by_character", false}};
    for (const auto& a : actions) act(card, a.action);
    // The card's value "ab" serves as its editable text, so adding "c" at offset 2 must send the
    // whole new text "abc" and not just the letter.
    card.iface->editableTextInterface()->insertText(2, "c");
    // The merged node passes the toggle on to the checkbox inside it, control 4, which goes from
    // true to false as checked at the end.
    act(merged, QAccessibleActionInterface::toggleAction());
    h.pump(50);
    // All events must come from control 9, the annotation, and not from the container it wraps.
    for (const auto& a : actions) EXPECT_TRUE(sent(h, 9, a.event, a.data)) << a.event;
    EXPECT_TRUE(sent(h, 9, "set_text", "abc"));
    EXPECT_FALSE(h.control(4)->get("value").asBool());
}

TEST_F(AccessibilityTest, LinksAreasRangesAndChoicesShowWhatTheyAre) {
    h.show(ctl("Column", 1, {{"controls", List{
        ctl("Text", 2, {{"spans", List{Map{{"_c", "TextSpan"}, {"_i", 3}, {"text", "Read "}},
                                        Map{{"_c", "TextSpan"}, {"_i", 4}, {"text", "the docs"}, {"url", "https://example.org/docs"}},
                                        Map{{"_c", "TextSpan"}, {"_i", 5}, {"text", "here"}, {"on_click", true}}}}}),
        ctl("Markdown", 6, {{"value", "See [the guide](https://example.org/guide)."}, {"on_tap_link", true}}),
        ctl("Container", 7, {{"on_click", true}, {"content", ctl("Text", 8, {{"value", "Open"}})}}),
        ctl("Container", 9, {{"content", ctl("Text", 10, {{"value", "Plain box"}})}}),
        ctl("GestureDetector", 11, {{"on_tap", true}, {"content", ctl("Text", 12, {{"value", "Tap area"}})}}),
        ctl("Dropdown", 13, {{"label", "Fruit"}, {"value", "b"}, {"options", List{
            ctl("DropdownOption", 14, {{"key", "a"}, {"text", "Apple"}}), ctl("DropdownOption", 15, {{"key", "b"}, {"text", "Banana"}})}}}),
        ctl("RangeSlider", 16, {{"start_value", 2}, {"end_value", 8}, {"min", 0}, {"max", 10}, {"on_change", true}}),
        ctl("MenuBar", 17, {{"controls", List{ctl("SubmenuButton", 18, {{"content", "File"}})}}}),
        ctl("PopupMenuButton", 19, {{"content", "More"}, {"on_open", true}, {"items", List{
            ctl("PopupMenuItem", 20, {{"content", "Rename"}, {"on_click", true}}), ctl("PopupMenuItem", 21, {{"content", "Delete"}, {"disabled", true}})}}}),
    }}}));
    h.frame();

    struct Case {
        QAccessible::Role role;
        const char* name;
        // Rows without an action check only that the node exists with this role and name.
        const char* action;  // pressed below; null: none
    };
    // The presses run in row order. "More" is last because it opens the popup menu that the end of
    // the test examines.
    const Case cases[] = {
        {QAccessible::StaticText, "Read the docshere", nullptr},  // a text of spans reads as them
        {QAccessible::Link, "the docs", nullptr},
        {QAccessible::Link, "here", "Press"},
        {QAccessible::Link, "the guide", "Press"},
        {QAccessible::Button, "Open", "Press"},
        {QAccessible::Button, "Tap area", "Press"},
        {QAccessible::ComboBox, "Fruit", nullptr},
        {QAccessible::Slider, "Start", nullptr},
        {QAccessible::Slider, "End", "Decrease"},
        {QAccessible::MenuBar, "", nullptr},
        {QAccessible::MenuItem, "File", nullptr},
        {QAccessible::ButtonMenu, "More", "Press"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node n = find(h, c.role, QString::fromUtf8(c.name));
        // Guarded because find() returns a null iface when it fails, and the other rows should
        // still run.
        if (n.iface && c.action) act(n, QString::fromUtf8(c.action));
    }
    EXPECT_FALSE(has(h, QAccessible::Button, "Plain box"));  // no tap handler: no button
    // The user hears the text of the chosen option, "Banana", not its key "b".
    EXPECT_EQ(find(h, QAccessible::ComboBox, "Fruit").iface->text(QAccessible::Value), "Banana");
    // A range slider appears as two sliders, one for each end, both backed by control 16.
    const Node start = find(h, QAccessible::Slider, "Start");
    ASSERT_TRUE(start.iface && start.iface->valueInterface());
    EXPECT_DOUBLE_EQ(start.iface->valueInterface()->currentValue().toDouble(), 2.0);
    // Sets the start to 4 through the interface. The end was lowered by its "Decrease" row above,
    // so control 16 must finish with a start of 4 and an end below 8.
    start.iface->valueInterface()->setCurrentValue(4.0);
    h.pump(100);

    EXPECT_TRUE(sent(h, 5, "click"));
    EXPECT_TRUE(sent(h, 6, "tap_link", "https://example.org/guide"));
    EXPECT_TRUE(sent(h, 7, "click"));
    EXPECT_TRUE(sent(h, 11, "tap"));
    EXPECT_DOUBLE_EQ(h.control(16)->get("start_value").asDouble(), 4.0);
    EXPECT_LT(h.control(16)->get("end_value").asDouble(), 8.0);
    // Read through a fresh lookup, to show that the node follows the control after the change.
    EXPECT_DOUBLE_EQ(find(h, QAccessible::Slider, "Start").iface->valueInterface()->currentValue().toDouble(), 4.0);

    // The popup menu the press opened: a menu of items, the disabled one said so.
    EXPECT_TRUE(sent(h, 19, "open"));
    EXPECT_TRUE(has(h, QAccessible::PopupMenu, ""));
    EXPECT_FALSE(find(h, QAccessible::MenuItem, "Rename").state.disabled);
    EXPECT_TRUE(find(h, QAccessible::MenuItem, "Delete").state.disabled);
    // An item in the open menu is reached like any other node, and pressing it must send its own
    // click from control 20.
    act(find(h, QAccessible::MenuItem, "Rename"), "Press");
    h.pump(50);
    EXPECT_TRUE(sent(h, 20, "click"));
}

TEST_F(AccessibilityTest, TheWindowIsNamedByThePageTitle) {
    ControlPtr page = h.backend().page();
    page->update(Map{{"title", "Inbox"}, {"views", List{ctl("View", 10, {{"route", "/"}, {"controls", List{}}})}}}, true);
    h.root().setControl(page);
    h.frame();
    // The same interface is used before and after the title changes, so the name must be read from
    // the page each time and not be fixed when the interface is made.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&h.window());
    EXPECT_EQ(window->text(QAccessible::Name), "Inbox");
    page->update(Map{{"title", "Inbox (2)"}}, true);
    h.frame();
    EXPECT_EQ(window->text(QAccessible::Name), "Inbox (2)");
}

}  // namespace
}  // namespace qm
