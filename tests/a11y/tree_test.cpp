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

struct Node {
    QAccessible::Role role;
    QString name;
    QString description;
    QAccessible::State state;
    QAccessibleInterface* iface;
};

std::vector<Node> nodes(QQuickWindow& window) {
    std::vector<Node> out;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QAccessibleInterface* child = parent->child(i);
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
    std::string all;
    for (const Node& n : nodes(h.window())) all += " [" + std::to_string(n.role) + " " + n.name.toStdString() + "]";
    ADD_FAILURE() << "no node " << role << " named " << name.toStdString() << " in" << all;
    return {QAccessible::NoRole, {}, {}, {}, nullptr};
}

bool has(RenderHarness& h, QAccessible::Role role, const QString& name) {
    for (const Node& n : nodes(h.window()))
        if (n.role == role && n.name == name) return true;
    return false;
}

// Accessibility switched on as a screen reader would (after the application exists).
class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override { QAccessible::setActive(true); }
    void TearDown() override { QAccessible::setActive(false); }
    RenderHarness h{{400, 900}};
};

TEST_F(AccessibilityTest, ControlsShowRolesNamesAndStates) {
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
        bool checked, mixed, disabled;
    };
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
        if (!n.iface) continue;
        EXPECT_EQ(n.description, QString::fromUtf8(c.description));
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

    find(h, QAccessible::Button, "Go").iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    find(h, QAccessible::CheckBox, "Agree").iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    find(h, QAccessible::Slider, "Level").iface->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    find(h, QAccessible::EditableText, "Name").iface->editableTextInterface()->insertText(2, "a");
    h.pump(50);

    const auto events = h.events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const auto& e) { return e.target == 2 && e.name == "click"; }));
    EXPECT_TRUE(h.control(3)->get("value").asBool());
    EXPECT_GT(h.control(4)->get("value").asDouble(), 0.5);
    EXPECT_EQ(h.control(5)->get("value").asString(), "Ada");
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
    h.update(4, Map{{"text", "Add task"}});
    h.frame();
    EXPECT_TRUE(has(h, QAccessible::StaticText, "1 item"));
    EXPECT_FALSE(has(h, QAccessible::StaticText, "0 items"));
    EXPECT_TRUE(find(h, QAccessible::CheckBox, "Done").state.checked);
    EXPECT_TRUE(has(h, QAccessible::Button, "Add task"));

    // Values of the wrong kind read as absent here (the renderer shows the error); a node
    // never throws.
    h.update(3, Map{{"label", List{1, 2}}, {"tooltip", 7}});
    h.update(2, Map{{"semantics_label", Map{}}});
    h.frame();
    EXPECT_FALSE(nodes(h.window()).empty());
}

TEST_F(AccessibilityTest, DialogsShowAsDialogsAboveThePage) {
    ControlPtr page = h.backend().page();
    page->update(Map{{"views", List{ctl("View", 10, {{"route", "/"}, {"controls", List{ctl("Text", 11, {{"value", "Behind"}})}}})}},
                     {"_overlay", ctl("Overlay", 40, {{"controls", List{}}})},
                     {"_dialogs", ctl("Dialogs", 42, {{"controls", List{ctl("AlertDialog", 50, {
                         {"open", true}, {"title", "Delete file?"},
                         {"actions", List{ctl("TextButton", 51, {{"text", "Delete"}})}}})}}})}},
                 true);
    h.root().setControl(page);
    h.frame();
    h.pump(300);
    const Node dialog = find(h, QAccessible::Dialog, "Delete file?");
    ASSERT_TRUE(dialog.iface);
    // The dialog's own controls are read inside it.
    bool inside = false;
    for (QAccessibleInterface* p = find(h, QAccessible::Button, "Delete").iface; p && !inside; p = p->parent())
        inside = p->role() == QAccessible::Dialog;
    EXPECT_TRUE(inside);
    EXPECT_TRUE(has(h, QAccessible::StaticText, "Behind"));
}

}  // namespace
}  // namespace qm
