// Dialogs, sheets, snack bars, banners and pickers in a real page: opening and closing
// through "open", the barrier, the keyboard (Escape, Enter, Tab), focus, timeouts, the
// values pickers send, bad values, and the overlay of the top view.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>

#include <ctime>

#include "parsers/icon_table.h"
#include "render/items/paint_items.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

Map view(std::int64_t id, const char* route, List controls = {}) {
    return Map{{"_c", "View"}, {"_i", id}, {"route", route}, {"controls", std::move(controls)}};
}

Map text(std::int64_t id, const char* value) { return ctl("Text", id, {{"value", value}}); }

Map button(std::int64_t id, const char* label) {
    return ctl("TextButton", id, {{"content", label}, {"on_click", true}});
}

// A page with one view, a clickable box under everything, and the given dialogs.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }

    void start(List dialogs, List views = {}) {
        page = h.backend().page();
        if (views.empty())
            views = List{view(10, "/", {ctl("Container", 11, {{"width", 480}, {"height", 620}, {"bgcolor", "white"}, {"on_click", true}})})};
        page->update(Map{{"views", views},
                         {"_overlay", ctl("Overlay", 40, {{"controls", List{}}})},
                         {"_dialogs", ctl("Dialogs", 42, {{"controls", std::move(dialogs)}})},
                         {"theme_mode", "light"}},
                     true);
        h.root().setControl(page);
        h.frame();
        h.pump(50);
        h.clearSent();
    }
    void set(std::int64_t id, Map props) {
        h.update(id, std::move(props));
        h.frame();
        h.pump(350);  // open and close animations
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QCoreApplication::sendEvent(&h.window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods);
        QCoreApplication::sendEvent(&h.window(), &release);
        h.frame();
        h.pump(350);
    }
    void drag(QPointF from, QPointF to) {
        for (auto [type, at] : {std::pair{QEvent::MouseButtonPress, from}, std::pair{QEvent::MouseMove, to},
                                std::pair{QEvent::MouseButtonRelease, to}}) {
            QMouseEvent e(type, at, at, at, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(&h.window(), &e);
            h.frame();
        }
        h.pump(350);
    }
    // The texts drawn in the window right now, in tree order.
    std::vector<QString> texts() {
        std::vector<QString> out;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible() || item->opacity() == 0) return;
            if (auto* t = qobject_cast<TextItem*>(item); t && !t->text().isEmpty()) out.push_back(t->text());
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(h.window().contentItem());
        return out;
    }
    bool showsText(const QString& needle) {
        for (const QString& t : texts())
            if (t.contains(needle)) return true;
        return false;
    }
    // The sent events and updates of `id`, in order, as "name" and "update:key=value".
    std::vector<std::string> traffic(std::int64_t id) {
        std::vector<std::string> out;
        for (const auto& u : h.updates())
            if (u.id == id)
                for (const auto& [k, v] : u.props) out.push_back("update:" + std::string(k) + "=" + v.toString());
        for (const auto& e : h.events())
            if (e.target == id) out.push_back(e.name);
        return out;
    }
    // The window point at the middle of the first drawn text that reads `needle`.
    QPointF textCentre(const QString& needle) {
        QPointF found(-1, -1);
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible() || found.x() >= 0) return;
            if (auto* t = qobject_cast<TextItem*>(item); t && t->text() == needle)
                found = t->mapToScene(QPointF(t->width() / 2, t->height() / 2));
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(h.window().contentItem());
        return found;
    }
    QString focusedText() {
        QQuickItem* f = h.window().activeFocusItem();
        std::function<QString(QQuickItem*)> first = [&](QQuickItem* item) -> QString {
            if (auto* t = qobject_cast<TextItem*>(item)) return t->text();
            for (QQuickItem* c : item->childItems())
                if (QString s = first(c); !s.isEmpty()) return s;
            return {};
        };
        return f ? first(f) : QString();
    }

    RenderHarness h{{480, 640}};
    ControlPtr page;
};

Map alert(std::int64_t id, Map extra = {}) {
    Map m = ctl("AlertDialog", id, {{"title", "Delete file?"},
                                    {"content", text(id + 1, "It cannot be restored.")},
                                    {"actions", List{button(id + 2, "Cancel"), button(id + 3, "Delete")}},
                                    {"on_dismiss", true}});
    for (const auto& [k, v] : extra) m.set(std::string(k), v);
    return m;
}

TEST_F(DialogsTest, BarrierBlocksThePageAndADismissibleOneClosesWithUpdateThenDismiss) {
    start(List{alert(50), alert(60, {{"modal", true}, {"title", "Modal"}})});
    EXPECT_FALSE(showsText("Delete file?"));

    set(50, Map{{"open", true}});
    set(50, Map{{"open", true}});  // asked twice, opened once
    EXPECT_TRUE(showsText("Delete file?"));
    ASSERT_EQ(h.window().contentItem()->childItems().size(), 2u);  // the page and one layer
    EXPECT_LT(h.pixel({5, 5}).lightness(), 160);                     // the barrier dims the page

    // A click on the barrier never reaches the box below; it closes the dialog.
    h.clickAt({5, 5});
    h.pump(350);
    EXPECT_TRUE(traffic(11).empty());
    EXPECT_EQ(traffic(50), (std::vector<std::string>{"update:open=false", "dismiss"}));
    EXPECT_FALSE(showsText("Delete file?"));
    EXPECT_GT(h.pixel({5, 5}).lightness(), 240);

    // A modal dialog ignores the barrier and Escape; the backend closes it, still with "dismiss".
    h.clearSent();
    set(60, Map{{"open", true}});
    h.clickAt({5, 5});
    key(Qt::Key_Escape);
    EXPECT_TRUE(showsText("Modal"));
    set(60, Map{{"open", false}});
    EXPECT_FALSE(showsText("Modal"));
    EXPECT_EQ(traffic(60), (std::vector<std::string>{"update:open=false", "dismiss"}));
    EXPECT_TRUE(traffic(11).empty());
}

TEST_F(DialogsTest, KeyboardClosesConfirmsAndKeepsFocusInsideTheDialog) {
    start(List{alert(50), ctl("CupertinoAlertDialog", 70, {{"title", "Allow?"},
                                                          {"actions", List{ctl("CupertinoDialogAction", 71, {{"content", "No"}, {"on_click", true}}),
                                                                           ctl("CupertinoDialogAction", 72, {{"content", "Yes"}, {"default", true}, {"on_click", true}})}}})});
    // Escape closes a dismissible dialog.
    set(50, Map{{"open", true}});
    key(Qt::Key_Escape);
    EXPECT_EQ(traffic(50), (std::vector<std::string>{"update:open=false", "dismiss"}));

    // Enter runs the default action: the last one, or the one marked "default".
    h.clearSent();
    set(50, Map{{"open", true}});
    key(Qt::Key_Return);
    EXPECT_EQ(traffic(53), std::vector<std::string>{"click"});
    set(50, Map{{"open", false}});
    set(70, Map{{"open", true}});
    key(Qt::Key_Enter);
    EXPECT_EQ(traffic(72), std::vector<std::string>{"click"});
    EXPECT_TRUE(traffic(71).empty());
    set(70, Map{{"open", false}});

    // Tab cycles through the dialog's buttons only; focus comes back when it closes.
    h.click(11);
    QQuickItem* before = h.window().activeFocusItem();
    set(50, Map{{"open", true}});
    EXPECT_NE(h.window().activeFocusItem(), before);
    std::vector<QString> visited;
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Tab);
        visited.push_back(focusedText());
    }
    EXPECT_EQ(visited, (std::vector<QString>{"Cancel", "Delete", "Cancel"}));
    key(Qt::Key_Backtab);
    EXPECT_EQ(focusedText(), "Delete");
    key(Qt::Key_Escape);
    EXPECT_EQ(h.window().activeFocusItem(), before);
}

TEST_F(DialogsTest, BadDialogsShowErrorBoxesAndTwoDialogsStackInOrder) {
    start(List{ctl("AlertDialog", 50, {{"open", true}}),
               ctl("CupertinoAlertDialog", 51, {{"open", true}}),
               ctl("AlertDialog", 52, {{"open", true}, {"title", "Bad"}, {"elevation", "high"}}),
               ctl("BottomSheet", 53, {{"open", true}}),
               ctl("CupertinoBottomSheet", 54, {{"open", true}})});
    h.pump(350);
    EXPECT_TRUE(showsText("AlertDialog has nothing to display. Provide at minimum one of the following: title, content, actions."));
    EXPECT_TRUE(showsText("CupertinoAlertDialog has nothing to display."));
    EXPECT_TRUE(showsText("Error displaying AlertDialog"));  // inside the open dialog
    h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/dialogs_errors.png"));
    EXPECT_TRUE(showsText("BottomSheet.content must be visible"));
    EXPECT_TRUE(showsText("CupertinoBottomSheet.content is empty."));

    // Opened in the same frame, the later dialog of the list is on top.
    set(52, Map{{"open", false}});
    set(53, Map{{"open", false}});
    h.clearSent();
    page->child("_dialogs")->update(Map{{"controls", List{alert(80, {{"open", true}, {"title", "First"}}), alert(90, {{"open", true}, {"title", "Second"}})}}}, true);
    h.frame();
    h.pump(350);
    const auto shown = texts();
    const auto first = std::find(shown.begin(), shown.end(), "First");
    const auto second = std::find(shown.begin(), shown.end(), "Second");
    ASSERT_TRUE(first != shown.end() && second != shown.end());
    EXPECT_LT(first, second);
    key(Qt::Key_Escape);  // closes the top one only
    EXPECT_TRUE(traffic(80).empty());
    EXPECT_EQ(traffic(90), (std::vector<std::string>{"update:open=false", "dismiss"}));
}

TEST_F(DialogsTest, OverlayAndDialogsFollowTheViewLeftAfterBack) {
    start(List{alert(50)}, List{view(10, "/", {text(11, "home")}), view(20, "/store", {text(21, "store")})});
    key(Qt::Key_Left, Qt::AltModifier);  // Back: the top view is popped
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(h.events()[0].name, "view_pop");
    page->update(Map{{"views", List{view(10, "/", {text(11, "home")})}}}, true);  // the backend drops it
    h.frame();

    page->child("_overlay")->update(Map{{"controls", List{ctl("Container", 45, {{"width", 40}, {"height", 40}, {"bgcolor", "#00ff00"}})}}}, true);
    h.frame();
    ASSERT_TRUE(h.widget(45));
    EXPECT_TRUE(h.widget(45)->isVisible());
    EXPECT_EQ(h.widget(45)->parentWidget()->controlId(), 10);
    const QRectF box = h.geometry(45);
    EXPECT_TRUE(colorsNear(h.pixel(box.center()), QColor(0, 255, 0), 10));

    set(50, Map{{"open", true}});
    EXPECT_TRUE(showsText("Delete file?"));

    // An open dialog moves with the overlay to a view pushed on top, shown once.
    page->update(Map{{"views", List{view(10, "/", {text(11, "home")}), view(30, "/cart", {text(31, "cart")})}}}, true);
    h.frame();
    h.pump(400);
    const auto shown = texts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Delete file?"), 1);
    EXPECT_EQ(h.widget(45)->parentWidget()->controlId(), 30);
    key(Qt::Key_Escape);
    EXPECT_FALSE(showsText("Delete file?"));
}

TEST_F(DialogsTest, BottomSheetSlidesUpAndClosesByBarrierOnlyWhenDismissible) {
    start(List{ctl("BottomSheet", 50, {{"content", ctl("Container", 51, {{"height", 120}, {"bgcolor", "#0000ff"}})},
                                        {"show_drag_handle", true}, {"on_dismiss", true}}),
               ctl("BottomSheet", 60, {{"content", ctl("Container", 61, {{"height", 80}, {"bgcolor", "red"}})},
                                        {"dismissible", false}, {"on_dismiss", true}})});
    set(50, Map{{"open", true}});
    const QRectF sheet = h.geometry(51);
    EXPECT_NEAR(sheet.bottom(), 640, 1);
    EXPECT_NEAR(sheet.width(), 480, 1);
    EXPECT_TRUE(colorsNear(h.pixel(sheet.center()), QColor(0, 0, 255), 10));
    h.clickAt({200, 20});
    h.pump(350);
    EXPECT_EQ(traffic(50), (std::vector<std::string>{"update:open=false", "dismiss"}));

    // A draggable sheet springs back from a short drag and closes after a long one.
    h.clearSent();
    set(50, Map{{"draggable", true}, {"open", true}});
    drag(sheet.center(), sheet.center() + QPointF(0, 20));
    EXPECT_NEAR(h.geometry(51).bottom(), 640, 1);
    EXPECT_TRUE(traffic(50).empty());
    const QPointF top(sheet.center().x(), sheet.top() + 10);
    drag(top, top + QPointF(0, 100));
    EXPECT_EQ(traffic(50), (std::vector<std::string>{"update:open=false", "dismiss"}));

    set(60, Map{{"open", true}});
    h.clickAt({200, 20});
    key(Qt::Key_Escape);
    EXPECT_TRUE(h.widget(61) && h.widget(61)->isVisible());
    EXPECT_TRUE(traffic(60).empty());
    h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/dialogs_sheet.png"));
}

TEST_F(DialogsTest, SnackBarTimesOutActsOnceAndIsReplacedByTheNextOne) {
    auto snack = [](std::int64_t id, const char* message, Map extra = {}) {
        Map m = ctl("SnackBar", id, {{"content", message}, {"on_dismiss", true}, {"on_visible", true}, {"on_action", true}});
        for (const auto& [k, v] : extra) m.set(std::string(k), v);
        return m;
    };
    start(List{snack(50, "Saved", {{"duration", 400}}), snack(60, "Deleted", {{"action", "Undo"}}), snack(70, "Replaced")});

    // A plain snack bar leaves by itself and cannot come back until "_dismissed" is cleared.
    set(50, Map{{"open", true}});
    EXPECT_TRUE(showsText("Saved"));
    h.pump(500);
    EXPECT_FALSE(showsText("Saved"));
    EXPECT_EQ(traffic(50), (std::vector<std::string>{"update:_dismissed=true", "update:open=false", "visible", "dismiss"}));
    set(50, Map{{"open", true}});
    EXPECT_FALSE(showsText("Saved"));
    set(50, Map{{"_dismissed", false}, {"open", false}});
    set(50, Map{{"open", true}});
    EXPECT_TRUE(showsText("Saved"));
    set(50, Map{{"open", false}});

    // With an action it stays; its action is sent once and closes it.
    h.clearSent();
    set(60, Map{{"open", true}});
    h.pump(4500);
    ASSERT_TRUE(showsText("Deleted"));
    const QPointF undo = textCentre("Undo");
    EXPECT_GT(undo.y(), 560);  // at the bottom of the window
    h.clickAt(undo);
    h.pump(300);
    h.clickAt(undo);
    h.pump(300);
    const auto sent = traffic(60);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "action"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "dismiss"), 1);
    EXPECT_FALSE(showsText("Deleted"));

    // A new one takes the place of the one on screen at once.
    set(60, Map{{"_dismissed", false}});
    set(60, Map{{"open", true}});
    h.clearSent();
    set(70, Map{{"open", true}});
    EXPECT_FALSE(showsText("Deleted"));
    EXPECT_TRUE(showsText("Replaced"));
    EXPECT_EQ(traffic(60), (std::vector<std::string>{"update:_dismissed=true", "update:open=false", "dismiss"}));
}

TEST_F(DialogsTest, BannerShowsAtTheTopOfTheViewAndNeedsContentAndActions) {
    start(List{ctl("Banner", 50, {{"content", "Offline"}, {"actions", List{button(51, "Retry")}}, {"on_dismiss", true}, {"on_visible", true}}),
               ctl("Banner", 60, {{"content", "No actions"}, {"open", true}}),
               ctl("Banner", 70, {{"actions", List{button(71, "OK")}}, {"open", true}})});
    EXPECT_TRUE(showsText("Banner.actions must be provided and at least one action should be visible"));
    EXPECT_TRUE(showsText("Banner.content must be provided and visible"));
    set(60, Map{{"open", false}});
    set(70, Map{{"open", false}});
    EXPECT_EQ(h.geometry(11).top(), 10.0);  // the view's content, under its padding
    set(50, Map{{"open", true}});
    const QPointF offline = textCentre("Offline");
    ASSERT_GE(offline.y(), 0);
    EXPECT_LT(offline.y(), 60);
    // The banner pushes the content down instead of covering it.
    const QRectF banner = h.geometry(50);
    EXPECT_GT(banner.height(), 40.0);
    EXPECT_EQ(banner.width(), 480.0);
    EXPECT_NEAR(h.geometry(11).top(), banner.bottom() + 10, 0.5);
    h.clickAt(textCentre("Retry"));
    EXPECT_EQ(traffic(51), std::vector<std::string>{"click"});
    // Closing slides it away; the content moves back up and only then does the backend hear.
    h.update(50, Map{{"open", false}});
    h.frame();
    h.pump(100);
    EXPECT_GT(h.geometry(11).top(), 10.0);
    EXPECT_LT(h.geometry(11).top(), banner.bottom() + 10);
    EXPECT_EQ(traffic(50), (std::vector<std::string>{"visible"}));
    h.pump(250);
    EXPECT_FALSE(showsText("Offline"));
    EXPECT_EQ(h.geometry(11).top(), 10.0);
    EXPECT_EQ(traffic(50), (std::vector<std::string>{"update:_dismissed=true", "update:open=false", "visible", "dismiss"}));
}

TEST_F(DialogsTest, SnackBarWaitsUnderThePointerGoesWhenSwipedAndMovesALongActionBelow) {
    start(List{ctl("SnackBar", 50, {{"content", "Saved"}, {"duration", 400}, {"on_dismiss", true}}),
               ctl("SnackBar", 60, {{"content", "Archived"}, {"dismiss_direction", "horizontal"}, {"persist", true}, {"on_dismiss", true}}),
               ctl("SnackBar", 70, {{"content", "Moved"}, {"action", "Undo the move to the archive"}, {"action_overflow_threshold", 0.3}})});

    // The pointer resting on the bar holds its timer; leaving starts it again in full.
    set(50, Map{{"open", true}});
    const QPointF saved = textCentre("Saved");
    h.moveMouse(saved);
    h.pump(600);
    EXPECT_TRUE(showsText("Saved"));
    h.moveMouse({240, 100});
    h.pump(300);
    EXPECT_TRUE(showsText("Saved"));
    h.pump(400);
    EXPECT_FALSE(showsText("Saved"));
    EXPECT_EQ(traffic(50), (std::vector<std::string>{"update:_dismissed=true", "update:open=false", "dismiss"}));

    // Swiped along its direction: a short drag springs back, a long one dismisses it; a
    // drag across its direction does nothing.
    set(60, Map{{"open", true}});
    const QPointF archived = textCentre("Archived");
    drag(archived, archived + QPointF(60, 0));
    drag(archived, archived + QPointF(0, 200));
    EXPECT_NEAR(textCentre("Archived").x(), archived.x(), 0.5);
    EXPECT_TRUE(traffic(60).empty());
    drag(archived, archived + QPointF(300, 0));
    EXPECT_FALSE(showsText("Archived"));
    EXPECT_EQ(traffic(60), (std::vector<std::string>{"update:_dismissed=true", "update:open=false", "dismiss"}));

    // An action wider than the threshold's share of the bar goes below the message, to the end.
    set(70, Map{{"open", true}});
    const QPointF message = textCentre("Moved"), action = textCentre("Undo the move to the archive");
    EXPECT_GT(action.y(), message.y() + 20);
    EXPECT_GT(action.x(), 240);
    set(70, Map{{"action_overflow_threshold", 1.0}});
    EXPECT_NEAR(textCentre("Undo the move to the archive").y(), textCentre("Moved").y(), 1.0);
}


Value localDate(int y, int m, int d) {
    return Value(DateTime{QDateTime(QDate(y, m, d), QTime(0, 0)).toMSecsSinceEpoch() * 1000});
}

TEST_F(DialogsTest, PickersSendThePickedValueThenChangeThenDismiss) {
    start(List{ctl("DatePicker", 50, {{"value", localDate(2024, 1, 15)}, {"first_date", localDate(2024, 1, 10)},
                                      {"last_date", localDate(2024, 12, 31)}, {"on_change", true}, {"on_dismiss", true},
                                      {"on_entry_mode_change", true}}),
               ctl("DateRangePicker", 60, {{"start_value", localDate(2024, 3, 1)}, {"end_value", localDate(2024, 3, 2)},
                                           {"on_change", true}, {"on_dismiss", true}}),
               ctl("TimePicker", 70, {{"value", TimeOfDay{9, 5}}, {"hour_format", "h24"}, {"on_change", true}, {"on_dismiss", true}})});
    auto updateOf = [&](std::int64_t id) {
        for (const auto& u : h.updates())
            if (u.id == id) return u.props;
        return Map{};
    };
    auto eventsOf = [&](std::int64_t id) {
        std::vector<std::pair<std::string, Value>> out;
        for (const auto& e : h.events())
            if (e.target == id) out.emplace_back(e.name, e.data);
        return out;
    };

    // A day clicked on the calendar, then OK; days before "first_date" cannot be picked.
    set(50, Map{{"open", true}});
    EXPECT_TRUE(showsText("January 2024"));
    h.clickAt(textCentre("5"));  // 5 January is before the first date
    h.clickAt(textCentre("20"));
    h.frame();
    h.clickAt(textCentre("OK"));
    h.pump(350);
    EXPECT_EQ(updateOf(50), (Map{{"value", localDate(2024, 1, 20)}, {"open", false}}));
    using Sent = std::vector<std::pair<std::string, Value>>;
    EXPECT_EQ(eventsOf(50), (Sent{{"change", localDate(2024, 1, 20)}, {"dismiss", Value(false)}}));

    // The backend cannot close a picker; Escape cancels it with the value it had.
    h.clearSent();
    set(50, Map{{"open", true}});
    set(50, Map{{"open", false}});
    EXPECT_TRUE(showsText("January 2024"));
    key(Qt::Key_Right);  // the keyboard moves the day; a cancel forgets it
    key(Qt::Key_Escape);
    EXPECT_EQ(updateOf(50), (Map{{"value", localDate(2024, 1, 20)}, {"open", false}}));
    EXPECT_EQ(eventsOf(50), (Sent{{"dismiss", Value(true)}}));

    // Typed entry: the mode switch is reported, a bad date keeps the dialog open with an error.
    h.clearSent();
    set(50, Map{{"open", true}});
    h.clickAt(textCentre("\ue3c9"));  // the edit icon's glyph
    h.frame();
    EXPECT_EQ(updateOf(50), (Map{{"entry_mode", "input"}}));
    EXPECT_EQ(eventsOf(50), (Sent{{"entry_mode_change", Map{{"entry_mode", "input"}}}}));
    h.clearSent();
    QQuickItem* edit = h.window().activeFocusItem();  // the typed field has the focus
    ASSERT_TRUE(edit && edit->property("text").isValid());
    edit->setProperty("text", "not a date");
    key(Qt::Key_Return);
    EXPECT_TRUE(showsText("Invalid format."));
    edit->setProperty("text", "2024-02-29");
    key(Qt::Key_Return);
    EXPECT_EQ(updateOf(50), (Map{{"value", localDate(2024, 2, 29)}, {"open", false}}));

    // Month and day names follow the picker's locale, weeks its first day.
    set(50, Map{{"locale", Map{{"language_code", "de"}, {"country_code", "DE"}}}, {"entry_mode", "calendar"}, {"open", true}});
    EXPECT_TRUE(showsText("Februar 2024"));
    const auto names = texts();
    const auto first = std::find_if(names.begin(), names.end(), [](const QString& t) { return t.startsWith("Februar 2024"); });
    ASSERT_TRUE(first != names.end() && names.end() - first > 4);
    EXPECT_EQ(*(first + 3), "M");  // after the title and the two arrows: Montag
    key(Qt::Key_Escape);

    // A range: the first click starts it, the second ends it.
    set(60, Map{{"open", true}});
    h.clickAt(textCentre("10"));
    h.frame();
    h.clickAt(textCentre("12"));
    h.frame();
    EXPECT_TRUE(showsText("Mar 10 – Mar 12"));
    h.clickAt(textCentre("Save"));
    h.pump(350);
    EXPECT_EQ(updateOf(60), (Map{{"start_value", localDate(2024, 3, 10)}, {"end_value", localDate(2024, 3, 12)}, {"open", false}}));
    ASSERT_EQ(eventsOf(60).size(), 2u);
    EXPECT_EQ(eventsOf(60)[1], (std::pair<std::string, Value>{"dismiss", Value(false)}));

    // The month title opens the years; a year goes back to its month.
    set(60, Map{{"open", true}});
    h.clickAt(textCentre(QStringLiteral("March 2024 \u25BE")));
    h.frame();
    h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/dialogs_years.png"));
    h.clickAt(textCentre("2031"));
    h.frame();
    EXPECT_TRUE(showsText("March 2031"));
    key(Qt::Key_Escape);

    // The dial: an hour, then the minutes, as a time of day.
    set(70, Map{{"open", true}});
    EXPECT_TRUE(showsText("09") && showsText("05"));
    h.clickAt(textCentre("3"));
    h.frame();
    h.clickAt(textCentre("30"));
    h.frame();
    key(Qt::Key_Up);  // one minute more from the keyboard
    key(Qt::Key_Enter);
    EXPECT_EQ(updateOf(70), (Map{{"value", TimeOfDay{3, 31}}, {"open", false}}));
    EXPECT_EQ(eventsOf(70), (Sent{{"change", TimeOfDay{3, 31}}, {"dismiss", Value(false)}}));

    // A 24-hour dial has the afternoon on its inner ring.
    h.clearSent();
    set(70, Map{{"open", true}});
    h.clickAt(textCentre("15"));
    h.frame();
    h.clickAt(textCentre("45"));
    h.frame();
    key(Qt::Key_Enter);
    EXPECT_EQ(updateOf(70), (Map{{"value", TimeOfDay{15, 45}}, {"open", false}}));
}

TEST_F(DialogsTest, TimePickerLaysOutByOrientationAndTypedDatesShowTheirHint) {
    start(List{ctl("TimePicker", 50, {{"value", TimeOfDay{9, 5}}, {"hour_format", "h24"}}),
               ctl("DatePicker", 60, {{"entry_mode", "input"}, {"field_label_text", "Birthday"}, {"field_hint_text", "dd.mm.yyyy"},
                                      {"keyboard_type", "number"}})});
    // Portrait (the window is taller than wide): the dial under the time; landscape: beside it.
    struct Case {
        Value orientation;
        bool besides;
    };
    for (const Case& tc : {Case{Value(), false}, Case{Value("landscape"), true}, Case{Value("portrait"), false}}) {
        SCOPED_TRACE(tc.orientation.toString());
        set(50, Map{{"orientation", tc.orientation}, {"open", true}});
        const QPointF time = textCentre("09"), dial = textCentre("18");
        ASSERT_GE(time.x(), 0);
        ASSERT_GE(dial.x(), 0);
        if (tc.besides) {
            EXPECT_GT(dial.x(), time.x() + 150);
        } else {
            EXPECT_GT(dial.y(), time.y() + 80);
        }
        h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/dialogs_time_%1.png").arg(tc.besides ? "landscape" : "portrait"));
        key(Qt::Key_Escape);
    }

    // The typed date's label stands alone above the field; its hint shows while the field
    // is empty, and the field asks input methods for digits.
    set(60, Map{{"open", true}});
    EXPECT_TRUE(showsText("Birthday"));
    EXPECT_FALSE(showsText("Birthday ("));
    QQuickItem* edit = h.window().activeFocusItem();
    ASSERT_TRUE(edit && edit->property("text").isValid());
    EXPECT_EQ(edit->property("inputMethodHints").toInt(), int(Qt::ImhFormattedNumbersOnly));
    EXPECT_FALSE(showsText("dd.mm.yyyy"));
    edit->setProperty("text", "");
    h.frame();
    EXPECT_TRUE(showsText("dd.mm.yyyy"));
    key(Qt::Key_Escape);
}

TEST_F(DialogsTest, APlainDateKeepsItsDayWestOfGreenwich) {
    // The backend sends a plain date as midnight UTC, which is the evening before in New York.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    const Value midnightUtc(DateTime{QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000});
    start(List{ctl("DatePicker", 50, {{"value", midnightUtc}, {"open", true}})});
    h.pump(350);
    EXPECT_TRUE(showsText("Sat, Jun 1"));
    if (zone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", zone);
    tzset();
}

}  // namespace
}  // namespace qm
