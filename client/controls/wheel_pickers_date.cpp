// CupertinoDatePicker: wheels for a date, a time, both, or a month and year. A choice
// outside first_date … last_date, or a day its month does not have, turns back to the
// nearest one that exists before it is reported.

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>

#include <algorithm>
#include <array>

#include "controls/buttons.h"
#include "controls/wheel_pickers.h"
#include "parsers/control_parsers.h"
#include "parsers/misc_values.h"
#include "parsers/theme.h"
#include "render/control_widget.h"

namespace qm {

namespace {

// Rows of the date column of the date-and-time mode without limits: a century each way.
constexpr qint64 kDaysEachWay = 36525;
// Also the ceiling for both year properties when they are read; a larger maximum_year is lowered
// to it without an error.
constexpr int kDefaultMaximumYear = 9999;

enum class Mode { Time, Date, DateAndTime, MonthYear };

// An unknown name falls through to the date-and-time mode instead of raising an error.
Mode modeOf(const std::string& name) {
    if (name == "time") return Mode::Time;
    if (name == "date") return Mode::Date;
    if (name == "monthYear") return Mode::MonthYear;
    return Mode::DateAndTime;
}

// "dmy", "mdy", "ymd" or "ydm"; without one, the locale's own order.
std::string dateOrder(const std::string& given, const QLocale& locale) {
    static constexpr std::array<const char*, 4> known{"dmy", "mdy", "ymd", "ydm"};
    for (const char* k : known)
        if (given == k) return given;
    const QString f = locale.dateFormat(QLocale::ShortFormat);
    // Each field's first position in the locale's short format, sorted, gives the order: "M/d/yy"
    // has M at 0, d at 2 and y at 5, so "mdy". A missing field has position -1 and sorts to the
    // front, which is why checking at[0] alone is enough to fall back to "mdy".
    std::array<std::pair<qsizetype, char>, 3> at{{{f.indexOf('d'), 'd'}, {f.indexOf('M'), 'm'}, {f.indexOf('y'), 'y'}}};
    std::sort(at.begin(), at.end());
    std::string order;
    for (auto [pos, ch] : at) order.push_back(ch);
    return order.size() == 3 && at[0].first >= 0 ? order : "mdy";
}

// The wire carries microseconds since the epoch while Qt counts milliseconds, hence the factor of
// 1000.
Value wireValue(const QDateTime& t) { return Value(DateTime{t.toMSecsSinceEpoch() * 1000}); }

// Keeps the chosen moment in value_ and treats the wheels as a view of it. build() reads the
// properties and fills the columns, showValue() turns value_ into row indexes, and settled() turns
// the rows back into value_. The row labels read the fields through `this`, so they follow value_
// whenever they are made again.
class CupertinoDatePickerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        try {
            // Has to run before any column is made, since the row counts, labels and order below
            // come from the fields it sets. Whatever it throws is shown as an error box in place
            // of the picker.
            read(c);
        } catch (const std::exception& e) {
            return ctx.errorBox(std::string("CupertinoDatePicker Error: ") + e.what());
        }
        const PickerLook look = pickerLook(ctx.theme().brightness == Brightness::Dark,
                                           roleColor(buttonThemeColors(ctx), "secondary"));
        WheelShape shape;
        shape.itemExtent = itemExtentOf(c);
        QFont font;
        font.setPixelSize(static_cast<int>(look.text.size));
        const QFontMetricsF metrics(font);
        auto widthOf = [&metrics](std::initializer_list<QString> samples) {
            double w = 0.0;
            for (const QString& s : samples) w = std::max(w, metrics.horizontalAdvance(s));
            return w + 28.0;
        };

        // 1. The columns of the mode, in the order of the locale or of "date_order".
        wheels_.clear();
        // kinds_ runs parallel to wheels_: the letter at an index names the wheel at the same
        // index, so both are cleared and filled together.
        kinds_.clear();
        auto column = [&](char kind) {
            auto* wheel = ctx.item<WheelItem>(std::string("col_") + kind);
            wheel->setShape(shape);
            wheel->setRingColor(look.ring);
            wheel->setEnabled(!c.disabled());
            wheels_.push_back(wheel);
            kinds_.push_back(kind);
            return wheel;
        };
        const std::string order = dateOrder(getString(c, "date_order", ""), locale_);
        // The letters are case-sensitive: D is a calendar day and d a day of the month, M is
        // minutes and m the month; a is the am/pm column.
        std::string kinds;
        switch (mode_) {
        case Mode::Time: kinds = use24_ ? "HM" : "HMa"; break;
        case Mode::DateAndTime: kinds = use24_ ? "DHM" : "DHMa"; break;
        case Mode::Date: kinds = order; break;
        // Only the relative place of year and month counts: "dmy" gives "my", while "ydm" gives
        // "ym".
        case Mode::MonthYear: kinds = order.find('y') < order.find('m') ? "ym" : "my"; break;
        }
        for (char kind : kinds) {
            WheelItem* wheel = column(kind);
            switch (kind) {
            case 'D':  // a day of the calendar, "Today" for today
                // Both end days have a row, hence the + 1: without limits that is 2 * 36525 + 1 =
                // 73051 rows.
                wheel->setRowTexts(static_cast<int>(dayBase_.daysTo(dayLast_)) + 1, [this](int i) { return dayLabel(i); },
                                   nullptr, look.text, look.disabledText);
                wheel->setNaturalWidth(widthOf({QStringLiteral("Wed Sep 28"), QStringLiteral("Today")}));
                break;
            case 'H':
                wheel->setRowTexts(use24_ ? 24 : 12, [this](int i) { return hourLabel(i); }, nullptr, look.text, look.disabledText);
                wheel->setNaturalWidth(widthOf({QStringLiteral("00")}));
                break;
            case 'M':
                // The step divides 60 evenly, as read() makes sure, so the rows cover the hour
                // exactly: a step of 15 gives 4 rows, 00, 15, 30 and 45.
                wheel->setRowTexts(60 / minuteStep_, [this](int i) { return QString::asprintf("%02d", i * minuteStep_); }, nullptr,
                                   look.text, look.disabledText);
                wheel->setNaturalWidth(widthOf({QStringLiteral("00")}));
                break;
            case 'a':
                wheel->setRowTexts(2, [this](int i) { return i == 0 ? locale_.amText() : locale_.pmText(); }, nullptr, look.text,
                                   look.disabledText);
                wheel->setNaturalWidth(widthOf({locale_.amText(), locale_.pmText()}));
                break;
            case 'd':
                // There are 31 rows in every month, so a change of month never alters the count;
                // the days the month lacks are greyed out instead.
                wheel->setRowTexts(31, [this](int i) { return dayOfMonthLabel(i + 1); }, [this](int i) { return dayExists(i + 1); },
                                   look.text, look.disabledText);
                wheel->setNaturalWidth(widthOf({showWeekday_ ? QStringLiteral("Wed 28") : QStringLiteral("28")}));
                break;
            case 'm':
                wheel->setRowTexts(12, [this](int i) { return locale_.standaloneMonthName(i + 1); }, nullptr, look.text,
                                   look.disabledText);
                wheel->setNaturalWidth(widthOf({locale_.standaloneMonthName(9), locale_.standaloneMonthName(11)}));
                break;
            case 'y':
                wheel->setRowTexts(maxYear_ - minYear_ + 1, [this](int i) { return QString::number(minYear_ + i); }, nullptr,
                                   look.text, look.disabledText);
                wheel->setNaturalWidth(widthOf({QStringLiteral("0000")}));
                break;
            }
        }
        // Comes after the loop because showValue() finds the columns through wheels_ and kinds_. A
        // rebuild without a new value from the backend skips it and so does not pull the wheels
        // away from where the user turned them.
        if (jump_) showValue(false);
        jump_ = false;

        // 2. A column that comes to rest makes the new value.
        std::weak_ptr<Control> weak = cp;
        // The callback holds a bare `this`, so it first checks this token, which expires together
        // with the renderer. The control is held weakly too, so a wheel's callback does not keep
        // it alive; settled() copes with a null one.
        auto alive = std::weak_ptr<bool>(alive_);
        for (WheelItem* wheel : wheels_)
            wheel->onSettled = [this, alive, weak](int) {
                if (!alive.expired()) settled(weak.lock());
            };
        auto* frame = ctx.item<PickerFrameItem>("frame");
        frame->setWheels(wheels_);
        frame->setItemExtent(shape.itemExtent);
        frame->setBackground(getColor(c, "bgcolor", ctx.themeColors()).value_or(QColor(Qt::transparent)));
        frame->setBand(look.band, nullptr);
        return ctx.layoutControl(frame);
    }

private:
    // Reads the limits and, when the backend changed it, the value; throws what is wrong.
    void read(const Control& c) {
        mode_ = modeOf(getString(c, "date_picker_mode", "dateAndTime"));
        use24_ = getBool(c, "use_24h_format", false);
        showWeekday_ = getBool(c, "show_day_of_week", false);
        const std::optional<Locale> locale = parseLocale(c.get("locale"));
        locale_ = locale ? locale->toQLocale() : QLocale();
        // The C locale, from the property or the system, is replaced by US English for names and
        // field order.
        if (locale_.language() == QLocale::C) locale_ = QLocale(QLocale::English, QLocale::UnitedStates);
        minuteStep_ = static_cast<int>(getInt(c, "minute_interval", 1));
        // The test for zero or less comes first, so the remainder is never taken with a zero
        // divisor.
        if (minuteStep_ <= 0 || 60 % minuteStep_ != 0) throw std::runtime_error("minute_interval must be a positive divisor of 60");
        first_ = getDateTime(c, "first_date");
        last_ = getDateTime(c, "last_date");
        if (first_ && last_ && *first_ > *last_) throw std::runtime_error("first_date is after last_date");
        // The clamp goes one step past the valid range on each side so that bad input still fails
        // the check below: 0 is under the minimum of 1, and 10000 is above any possible maxYear_.
        // It also makes the narrowing to int harmless.
        minYear_ = static_cast<int>(std::clamp<std::int64_t>(getInt(c, "minimum_year", 1), 0, kDefaultMaximumYear + 1));
        maxYear_ = static_cast<int>(std::clamp<std::int64_t>(getInt(c, "maximum_year", kDefaultMaximumYear), 0, kDefaultMaximumYear));
        if (minYear_ < 1 || maxYear_ < minYear_)
            throw std::runtime_error("minimum_year must be at least 1 and not above maximum_year (at most 9999)");

        const Value& raw = c.get("value");
        // Compares the raw property with the last one accepted or reported, so a rebuild with an
        // unchanged value keeps the user's choice. started_ lets the first read through even when
        // the property is null and would equal the empty lastValue_.
        if (!started_ || !(raw == lastValue_)) {
            QDateTime value = getDateTime(c, "value").value_or(QDateTime::currentDateTime());
            if (raw.isNull()) {
                // Now, on the minute grid.
                const QTime t = value.time();
                // Rounds down and drops the seconds: with a step of 15, 10:47:20 becomes 10:45.
                // Only a missing value is rounded; a given one off the grid is refused below.
                value.setTime(QTime(t.hour(), t.minute() - t.minute() % minuteStep_));
            }
            if (value.time().minute() % minuteStep_ != 0)
                throw std::runtime_error("the minute of value is not a multiple of minute_interval");
            if (first_ && value < *first_) throw std::runtime_error("value is before first_date");
            if (last_ && value > *last_) throw std::runtime_error("value is after last_date");
            // The year bounds matter only where there is a year column, whose row is the year
            // minus minYear_; the other modes ignore them.
            if ((mode_ == Mode::Date || mode_ == Mode::MonthYear) &&
                (value.date().year() < minYear_ || value.date().year() > maxYear_))
                throw std::runtime_error("the year of value is outside minimum_year … maximum_year");
            // Reached only after every check has passed, so a refused value leaves value_ and
            // lastValue_ as they were and is examined again at the next build.
            started_ = true;
            lastValue_ = raw;
            value_ = value;
            jump_ = true;
        }
        // This is the date of the current value, not of the clock; the day column's range is laid
        // out around it.
        const QDate today = value_.date();
        // A limit replaces the default reach but is itself held to 365250 days from the value,
        // which keeps the row count well within an int.
        dayBase_ = first_ ? std::max(first_->date(), today.addDays(-kDaysEachWay * 10)) : today.addDays(-kDaysEachWay);
        dayLast_ = last_ ? std::min(last_->date(), today.addDays(kDaysEachWay * 10)) : today.addDays(kDaysEachWay);
    }

    QString dayLabel(int i) const {
        const QDate d = dayBase_.addDays(i);
        if (d == QDate::currentDate()) return QStringLiteral("Today");
        return locale_.toString(d, QStringLiteral("ddd MMM d"));
    }
    QString hourLabel(int i) const {
        if (use24_) return QString::asprintf("%02d", i);
        // Row 0 is the hour that 12-hour clocks write as 12, so the rows read 12, 1, 2 … 11 and
        // the index equals the hour modulo 12.
        return QString::number(i == 0 ? 12 : i);
    }
    QString dayOfMonthLabel(int day) const {
        if (!showWeekday_) return QString::number(day);
        // The day is capped because QDate is invalid for one the month lacks; in a 30-day month,
        // row 31 therefore shows the weekday of the 30th.
        const QDate d(value_.date().year(), value_.date().month(), std::min(day, value_.date().daysInMonth()));
        return locale_.dayName(d.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(day);
    }
    bool dayExists(int day) const { return day <= value_.date().daysInMonth(); }

    WheelItem* wheel(char kind) const {
        // Null means that the current mode has no such column; callers rely on this to skip it.
        for (std::size_t i = 0; i < kinds_.size(); ++i)
            if (kinds_[i] == kind) return wheels_[i];
        return nullptr;
    }

    // Puts every column on `value_`, turning (a correction the user sees) or at once.
    void showValue(bool animated) {
        const QDate d = value_.date();
        const QTime t = value_.time();
        auto put = [animated](WheelItem* w, int index) {
            if (!w) return;
            if (animated) {
                // A wheel already on its row is left alone. One that is turned reports again when
                // it rests, which calls settled() once more; by then the rows agree with value_,
                // so that pass ends without another report.
                if (w->selected() != index) w->moveTo(index);
            } else {
                w->jumpTo(index);
            }
        };
        put(wheel('D'), static_cast<int>(dayBase_.daysTo(d)));
        // In 12-hour mode 15:00 goes to row 3 and both midnight and noon to row 0; the am/pm
        // column holds the difference.
        put(wheel('H'), use24_ ? t.hour() : t.hour() % 12);
        put(wheel('M'), t.minute() / minuteStep_);
        put(wheel('a'), t.hour() >= 12 ? 1 : 0);
        put(wheel('d'), d.day() - 1);
        put(wheel('m'), d.month() - 1);
        put(wheel('y'), d.year() - minYear_);
    }

    // 1. The columns' rows make a date and time. 2. A day past the month's end becomes its
    // last day, a value outside the limits the nearest limit; the wheels turn there.
    // 3. A new value is written back and reported.
    void settled(const ControlPtr& control) {
        // Starts from the current value so that parts without a column survive: the time in date
        // mode, the date in time mode, the day in month-and-year mode.
        QDate d = value_.date();
        QTime t = value_.time();
        if (WheelItem* w = wheel('D')) d = dayBase_.addDays(w->selected());
        int year = d.year(), month = d.month(), day = d.day();
        if (WheelItem* w = wheel('y')) year = minYear_ + w->selected();
        if (WheelItem* w = wheel('m')) month = w->selected() + 1;
        if (WheelItem* w = wheel('d')) day = w->selected() + 1;
        // The month's length is taken from its first day, which always exists. Turning 31 January
        // to April gives min(31, 30), so 30 April.
        if (wheel('y') || wheel('m') || wheel('d')) d = QDate(year, month, std::min(day, QDate(year, month, 1).daysInMonth()));
        if (WheelItem* w = wheel('H')) {
            int hour = w->selected();
            // Row 0 with pm gives 0 + 12 = 12, noon; row 3 with pm gives 15; row 0 with am stays
            // 0, midnight.
            if (!use24_) hour = hour % 12 + (wheel('a') && wheel('a')->selected() == 1 ? 12 : 0);
            t = QTime(hour, t.minute());
        }
        if (WheelItem* w = wheel('M')) t = QTime(t.hour(), w->selected() * minuteStep_);

        QDateTime next(d, t, value_.timeSpec());
        if (first_ && next < *first_) next = *first_;
        if (last_ && next > *last_) next = *last_;
        const QDateTime before = value_;
        // Set before the two calls below, since the greyed days and the rows to turn to are both
        // worked out from value_.
        value_ = next;
        if (WheelItem* w = wheel('d')) w->refreshTexts();  // the greyed days follow the month
        showValue(true);
        // The wheels have been corrected by now even if the value is unchanged, as when a turn
        // past last_date falls back to the same limit; only the report is skipped.
        if (next == before || !control) return;
        // Remembered before the property is written, so that the next read() sees its own value
        // and does not make the wheels jump.
        lastValue_ = wireValue(next);
        control->updateProperties(Map{{"value", lastValue_}});
        // Fired after the property is updated, so the control already holds the new value when the
        // event goes out.
        control->triggerEvent("change", lastValue_);
    }

    // Never read for its value; only its lifetime counts, as the wheels' callbacks watch it
    // through a weak pointer.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<WheelItem*> wheels_;
    std::vector<char> kinds_;
    Mode mode_ = Mode::DateAndTime;
    // started_ is set once a first value has been accepted; jump_ is raised by read() and cleared
    // by the build() that places the wheels.
    bool use24_ = false, showWeekday_ = false, started_ = false, jump_ = false;
    QLocale locale_;
    int minuteStep_ = 1, minYear_ = 1, maxYear_ = kDefaultMaximumYear;
    std::optional<QDateTime> first_, last_;
    // The days of the first and last rows of the day column; row i is dayBase_ plus i days.
    QDate dayBase_, dayLast_;
    QDateTime value_;
    Value lastValue_;
};

}  // namespace

QM_REGISTER_RENDERER(CupertinoDatePickerControl);

}  // namespace qm
