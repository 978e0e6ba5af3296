// Wheel pickers in a real window, turned by the mouse wheel, a drag, a click and the
// keyboard: each comes to rest on a row and reports it once, with the exact payloads
// (an index, a duration in the form it was given, a date-time corrected into range).

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>

#include "controls/wheel_pickers.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Height of one wheel row in pixels. A click one kRow below the centre hits the next row, and a
// drag of two kRow turns the wheel by two rows.
constexpr double kRow = 32.0;

// The wheels of control `id`, left to right, in window coordinates.
std::vector<QRectF> wheels(RenderHarness& h, std::int64_t id) {
    std::vector<QRectF> out;
    // Hidden wheels are skipped, and the rest are sorted by x because findChildren follows the
    // object tree, which need not match the order on screen. Tests rely on this order when they
    // pick a column by index.
    for (WheelItem* w : h.widget(id)->findChildren<WheelItem*>())
        if (w->isVisible()) out.push_back(w->mapRectToScene(QRectF(0, 0, w->width(), w->height())));
    std::sort(out.begin(), out.end(), [](const QRectF& a, const QRectF& b) { return a.x() < b.x(); });
    return out;
}

// Sent events as "name:payload" and updates as "key=value", in order.
std::vector<std::string> sentProps(RenderHarness& h) {
    std::vector<std::string> out;
    // Updates are listed before events, whatever order they were sent in between them. Two reports
    // therefore read as both "selected_index" entries followed by both "change" entries.
    for (const auto& u : h.updates())
        for (const auto& [k, v] : u.props) out.push_back(std::string(k) + "=" + v.toString());
    for (const auto& e : h.events()) out.push_back(e.name + ":" + e.data.toString());
    return out;
}

// Waits long enough for a turn to settle on a row and be reported. Input sent without a rest in
// between counts as one turn.
void rest(RenderHarness& h) { h.pump(700); }

// A picker with ten rows where row n is control 10 + n, so row 2 can be found as control 12.
// Entries in `extra` are set last and replace the defaults.
Map picker(Map extra = {}) {
    List rows;
    for (int i = 0; i < 10; ++i) rows.push_back(ctl("Text", 10 + i, {{"value", "Row " + std::to_string(i)}}));
    Map props{{"controls", rows}, {"selected_index", 2}, {"on_change", true}, {"height", 216}};
    for (const auto& [k, v] : extra) props.set(std::string(k), v);
    return ctl("CupertinoPicker", 1, props);
}

TEST(WheelPickersTest, PickerTurnsByWheelDragClickAndKeysAndReportsWhereItRests) {
    RenderHarness h({300, 260});
    h.show(picker());
    h.frame();
    const QRectF wheel = wheels(h, 1).at(0);
    const QPointF centre = wheel.center();
    // The first row shown is "selected_index"; it sits in the band at the centre.
    EXPECT_NEAR(h.geometry(12).center().y(), centre.y(), 1.0);

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> traffic;
    };
    // The steps run in order on one picker, each starting where the last one came to rest: 2, 3,
    // 5, 7, 6, then 7 and 5, then 0. Adding or moving a step changes the numbers expected after
    // it.
    const Step steps[] = {
        {"one wheel notch down the list", [&] { h.wheel(centre, {0, -120}); }, {"selected_index=3", "change:3"}},
        {"two quick notches: one report", [&] { h.wheel(centre, {0, -120}), h.wheel(centre, {0, -120}); },
         {"selected_index=5", "change:5"}},
        {"a drag up by two rows",
         [&] {
             // Eight moves of 8 px each make up 64 px, two rows. Dragging up brings later rows to
             // the centre, so the index grows from 5 to 7.
             h.mouseDown(centre);
             for (int i = 1; i <= 8; ++i) h.mouseMove(centre - QPointF(0, i * 2 * kRow / 8));
             h.mouseUp(centre - QPointF(0, 2 * kRow));
         },
         {"selected_index=7", "change:7"}},
        {"a click on the row above the centre", [&] { h.clickAt(centre - QPointF(0, kRow)); }, {"selected_index=6", "change:6"}},
        {"arrow keys: down, then up twice", [&] { h.key(Qt::Key_Down), rest(h), h.key(Qt::Key_Up), h.key(Qt::Key_Up); },
         {"selected_index=7", "selected_index=5", "change:7", "change:5"}},
        {"Home; Up at the first row does nothing", [&] { h.key(Qt::Key_Home), rest(h), h.key(Qt::Key_Up); },
         {"selected_index=0", "change:0"}},
        {"a turn that ends where it began", [&] { h.key(Qt::Key_Down), h.key(Qt::Key_Up); }, {}},
    };
    for (const Step& s : steps) {
        // Clears the reports of earlier steps, so each comparison covers one step.
        h.clearSent();
        s.act();
        rest(h);
        // The whole list is compared, so an extra report fails too. The arrow-key step rests after
        // Down and so gets two reports, while its two quick Ups share one: 7 to 5. The last step
        // goes to row 1 and back to 0 and must report nothing.
        EXPECT_EQ(sentProps(h), s.traffic) << s.what;
    }
    // Control 10 is row 0, where the last two steps end; it has to sit in the centre again.
    EXPECT_NEAR(h.geometry(10).center().y(), centre.y(), 1.0);
    h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/wheel_picker.png"));

    // A looping wheel goes from the first row up to the last.
    h.show(picker({{"looping", true}, {"selected_index", 0}}));
    h.frame();
    h.clearSent();
    // The wheel is looked up again because show() has just put up a new picker. One notch up from
    // row 0 would be row -1, which wraps to 9 with ten rows.
    h.wheel(wheels(h, 1).at(0).center(), {0, 120});
    rest(h);
    EXPECT_EQ(sentProps(h), (std::vector<std::string>{"selected_index=9", "change:9"}));
}

TEST(WheelPickersTest, TimerPickerReportsTheDurationInTheFormItCameIn) {
    struct Case {
        Value value;
        const char* mode;
        std::size_t column;  // the minutes wheel
        std::vector<std::string> traffic;
    };
    // Both cases start at 90 seconds and add one minute, giving 150. A plain number is answered
    // with a number of seconds, while a map of parts is answered with a Duration, counted in
    // microseconds: 150 s is 150'000'000.
    const Case cases[] = {
        {Value(90), "hms", 1, {"value=150", "change:150"}},
        {Value(Map{{"minutes", 1}, {"seconds", 30}}), "ms", 0,
         {"value=" + Value(Duration{150'000'000}).toString(), "change:" + Value(Duration{150'000'000}).toString()}},
    };
    for (const Case& c : cases) {
        RenderHarness h({400, 260});
        h.show(ctl("CupertinoTimerPicker", 1, {{"value", c.value}, {"mode", c.mode}, {"on_change", true}}));
        h.frame();
        const auto columns = wheels(h, 1);
        // The mode has one letter per wheel, so its length is the number of columns to expect.
        ASSERT_EQ(columns.size(), std::string(c.mode).size()) << c.mode;
        // One row below the centre is the next value, so this raises the minutes by one.
        h.clickAt(columns[c.column].center() + QPointF(0, kRow));
        rest(h);
        EXPECT_EQ(sentProps(h), c.traffic) << c.mode;
    }
}

TEST(WheelPickersTest, DatePickerCorrectsIntoTheMonthAndTheLimitsAndShowsItsErrors) {
    // Builds the value from local time and turns milliseconds into the microseconds DateTime
    // holds. Inputs and expected values both go through it, so the comparisons do not depend on
    // the time zone of the machine.
    const auto at = [](int y, int m, int d, int hh = 0, int mm = 0) {
        return Value(DateTime{QDateTime(QDate(y, m, d), QTime(hh, mm)).toMSecsSinceEpoch() * 1000});
    };
    RenderHarness h({420, 260});
    // The order is given explicitly because the test picks the month, day and year wheels by
    // position.
    const Map base{{"date_picker_mode", "date"}, {"date_order", "mdy"}, {"on_change", true},
                   {"locale", Map{{"language_code", "en"}, {"country_code", "US"}}}};
    Map props = base;
    props.set("value", at(2024, 1, 31));
    props.set("last_date", at(2024, 6, 30));
    h.show(ctl("CupertinoDatePicker", 1, props));
    h.frame();
    auto columns = wheels(h, 1);
    ASSERT_EQ(columns.size(), 3u);  // month, day, year

    // January 31 → February: the day turns back to the 29th (2024 is a leap year).
    h.clickAt(columns[0].center() + QPointF(0, kRow));
    rest(h);
    EXPECT_EQ(sentProps(h), (std::vector<std::string>{"value=" + at(2024, 2, 29).toString(), "change:" + at(2024, 2, 29).toString()}));
    h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/date_picker.png"));

    // A year past last_date lands on last_date.
    h.clearSent();
    // Uses the rectangles measured before the first click. The year wheel moves from 2024 to 2025,
    // which would be after 30 June 2024, so the limit replaces the whole date and not just the
    // year.
    h.clickAt(columns[2].center() + QPointF(0, kRow));
    rest(h);
    EXPECT_EQ(sentProps(h), (std::vector<std::string>{"value=" + at(2024, 6, 30).toString(), "change:" + at(2024, 6, 30).toString()}));

    // The time mode, 12-hour: hour, minute, AM/PM; PM moves the value on by twelve hours.
    Map time = base;
    time.set("date_picker_mode", "time");
    time.set("value", at(2024, 3, 5, 9, 15));
    h.show(ctl("CupertinoDatePicker", 2, time));
    h.frame();
    // Cleared once the new picker is up, so neither the earlier date reports nor anything sent at
    // start counts.
    h.clearSent();
    columns = wheels(h, 2);
    ASSERT_EQ(columns.size(), 3u);
    // The row below AM is PM: 9:15 becomes 21:15 and 5 March stays as it was.
    h.clickAt(columns[2].center() + QPointF(0, kRow));
    rest(h);
    EXPECT_EQ(sentProps(h), (std::vector<std::string>{"value=" + at(2024, 3, 5, 21, 15).toString(), "change:" + at(2024, 3, 5, 21, 15).toString()}));

    struct Bad {
        Map props;
        std::string message;
    };
    // Each entry breaks one rule: 1 January lies before 1 February, 7 is not a multiple of 5, and
    // 60 cannot be divided evenly by 7.
    const Bad bad[] = {
        {{{"value", at(2024, 1, 1)}, {"first_date", at(2024, 2, 1)}}, "CupertinoDatePicker Error: value is before first_date"},
        {{{"value", at(2024, 1, 1, 10, 7)}, {"minute_interval", 5}},
         "CupertinoDatePicker Error: the minute of value is not a multiple of minute_interval"},
        {{{"minute_interval", 7}}, "CupertinoDatePicker Error: minute_interval must be a positive divisor of 60"},
    };
    for (const Bad& b : bad) {
        RenderHarness e({300, 200});
        e.show(ctl("CupertinoDatePicker", 3, b.props));
        e.frame();
        bool shown = false;
        // Walks the visual tree and looks for the message in any text item. It is a std::function
        // because a lambda that calls itself needs a name with a known type. A partial match is
        // enough, so the message may be part of a longer text.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (auto* t = qobject_cast<TextItem*>(item); t && t->text().toStdString().find(b.message) != std::string::npos) shown = true;
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(e.window().contentItem());
        EXPECT_TRUE(shown) << b.message;
    }
}

}  // namespace
}  // namespace qm
