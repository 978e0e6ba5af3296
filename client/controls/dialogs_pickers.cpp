// Date, date range and time pickers: modal dialogs that send the picked value back as the
// wire's date-time and time-of-day values. Days are picked on a month calendar or typed in
// the locale's short date form; times on a clock dial or typed.

#include <QQmlComponent>
#include <QQmlEngine>

#include <QMouseEvent>

#include <array>
#include <cmath>
#include <set>
#include <variant>

#include "controls/buttons.h"
#include "controls/dialogs.h"
#include "parsers/control_parsers.h"
#include "parsers/style_text_field.h"
#include "parsers/text_style.h"
#include "core/event_loop.h"
#include "protocol/debug.h"
#include "render/items/font_size.h"

namespace qm {

namespace {

// The wire value counts microseconds since the epoch, so Qt's milliseconds are multiplied by 1000.
// The instant is midnight in local time, because a QDateTime built from a date and a time is local
// unless told otherwise.
Value dateValue(const QDate& d) { return Value(DateTime{QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch() * 1000}); }

// The calendar day of a date-time property. A plain date travels as midnight UTC; read in
// local time it would be the day before west of Greenwich, so such an instant keeps its UTC day.
std::optional<QDate> dateOf(const Control& c, std::string_view name) {
    // An absent property gives nullopt, and the callers fall back with value_or: to today for a
    // value, to fixed bounds for the limits.
    auto dt = getDateTime(c, name);
    if (!dt) return std::nullopt;
    const QDateTime utc = dt->toUTC();
    // For example, 5 March 00:00 UTC reads as 4 March 19:00 at UTC-5, yet gives 5 March here. An
    // instant that is not exactly midnight UTC keeps the day of its own time zone.
    return utc.time() == QTime(0, 0) ? utc.date() : dt->date();
}

// The control's "locale" wins over the application's default locale, and the check for the "C"
// locale applies to whichever of the two was taken.
QLocale localeOf(const Control& c) {
    QLocale locale = QLocale();
    if (auto l = getLocale(c, "locale")) locale = l->toQLocale();
    // The "C" locale has numbers for day names: show a user's dates in English instead.
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

// A one-line text editor from QML (TextInput is not a public C++ class), boxed for our layout.
class LineEditItem final : public BoxItem {
    Q_OBJECT
public:
    // Builds the QML editor and lays the hint text over it. If the QML object can't be created,
    // editor_ stays null; the other methods test for that, so the item then behaves as an empty
    // field that can't be edited.
    explicit LineEditItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        // One engine serves all line edits. It must outlive the objects it creates, which a static
        // that is never deleted guarantees.
        static QQmlEngine* engine = new QQmlEngine();  // lives as long as the process
        QQmlComponent component(engine);
        component.setData("import QtQuick\nTextInput { selectByMouse: true; clip: true; activeFocusOnTab: true;"
                          " renderType: TextInput.NativeRendering }", QUrl());
        editor_ = qobject_cast<QQuickItem*>(component.create());
        if (editor_) {
            // Two different parents: the QObject parent owns the editor and deletes it with this
            // item, while the parent item puts it in the visual scene. Without the second call the
            // editor would exist but not be drawn.
            editor_->setParent(this);
            editor_->setParentItem(this);
            // The string form of connect finds the signal through the meta-object at run time. The
            // pointer-to-member form would need the editor's C++ class, which has no public
            // header.
            connect(editor_, SIGNAL(textChanged()), this, SLOT(showHint()));
        }
        hint_ = new TextItem();
        hint_->setParent(this);
        hint_->setParentItem(this);
        // The hint covers part of the editor, so it must let mouse presses through; otherwise a
        // click on the hint would not reach the field.
        hint_->setAcceptedMouseButtons(Qt::NoButton);
    }
    // Shown in the empty field.
    void setHint(const QString& hint, const TextStyleSpec& style) {
        hint_->setStyle(style);
        hint_->setText(hint);
        showHint();
    }
    // What a virtual keyboard or input method should offer for this field.
    void setInputHints(Qt::InputMethodHints hints) {
        // Properties of the QML object are reached by name, and the flags travel as a plain int.
        if (editor_) editor_->setProperty("inputMethodHints", int(hints));
    }
    QString text() const { return editor_ ? editor_->property("text").toString() : QString(); }
    void setText(const QString& text) {
        // Equal text is not written again, so a repeated call leaves the editor alone and fires no
        // textChanged.
        if (editor_ && text != this->text()) editor_->setProperty("text", text);
    }
    void setStyle(const TextStyleSpec& style) {
        if (!editor_) return;
        // Reads the font, changes the size and writes it back, so the family and the other
        // attributes of the editor's font survive.
        QFont font = editor_->property("font").value<QFont>();
        font.setPixelSize(fontPixelSize(style.size));
        editor_->setProperty("font", font);
        editor_->setProperty("color", style.color);
    }
    QQuickItem* editor() const { return editor_; }

protected:
    // Takes the whole width when there is a limit, else asks for 200, with a wished height of 24;
    // constrain() then has the last word. The editor fills the result and the hint is centred
    // vertically in it.
    QSizeF performLayout(const BoxConstraints& c) override {
        const QSizeF size = c.constrain({c.hasBoundedWidth() ? c.maxWidth : 200.0, 24.0});
        if (editor_) {
            editor_->setSize(size);
            editor_->setPosition({0, 0});
        }
        const QSizeF h = hint_->layout(BoxConstraints::loose(size));
        hint_->setPosition({0, (size.height() - h.height()) / 2});
        return size;
    }

private slots:
    // Visible only while the field is empty and there is a hint to show. It runs on each text
    // change through the connection made in the constructor, and from setHint(), since either side
    // can change the answer.
    void showHint() { hint_->setVisible(text().isEmpty() && !hint_->text().isEmpty()); }

private:
    QQuickItem* editor_ = nullptr;
    TextItem* hint_ = nullptr;
};

// Input-method hints for a typed date: the field's "keyboard_type", a date by default.
Qt::InputMethodHints dateInputHints(const Control& c) {
    // These hints only steer the keyboard that is offered. They don't validate the text:
    // parseTyped() does that when the pick is confirmed.
    switch (getEnum(c, "keyboard_type", TextInputType::Datetime)) {
    case TextInputType::Number: return Qt::ImhFormattedNumbersOnly;
    case TextInputType::Phone: return Qt::ImhDialableCharactersOnly;
    case TextInputType::Text: return Qt::ImhNone;
    default: return Qt::ImhDate | Qt::ImhPreferNumbers;
    }
}

// What every picker shares: the open protocol, the dialog frame with its header and
// Cancel / OK row, and how a close reports its value.
class PickerRenderer : public ControlRenderer {
public:
    PickerRenderer(const WidgetKey& k, const ControlPtr& c) : ControlRenderer(k, c), route_({false, 150, 100}) {}

    // Runs on each rebuild, also while the dialog is open. The anchor is returned in both states;
    // when the route is showing, the dialog's surface and its handlers are set on the route's
    // layer as well.
    BoxItem* build(BuildContext& ctx) override {
        // Kept so that rebuild() can ask for a new build from click and key handlers, which run
        // outside build().
        widget_ = &ctx.widget();
        const Control& c = *ctx.control();
        // Must be read before sync(), which can change the showing state. Comparing the two tells
        // an opening dialog from one that is merely being rebuilt.
        const bool wasShowing = route_.showing();
        route_.sync(ctx);
        BoxItem* anchor = OpenRoute::anchor(ctx);
        if (!route_.showing()) return anchor;
        // Only the step from closed to open starts a fresh pick. Resetting on each build would
        // throw away the user's choice, because every click in the dialog ends in a rebuild.
        if (!wasShowing) {
            picked_.reset();
            error_.clear();
            reset(c);
        }
        // The two callbacks split the close: closeUpdate() supplies the properties to send back,
        // closed() raises the events. Both read picked_, so it has to be settled before
        // route_.close() is called.
        route_.closeProps = [this] { return closeUpdate(); };
        route_.onClosed = [this](Control& control) { closed(control); };

        colors_ = ctx.themeColors();
        theme_ = componentTheme(ctx, themeKey());
        SurfaceLayerItem* layer = route_.layer(ctx);
        BoxItem* surface = nullptr;
        // An exception while the content is built turns into an error box in the dialog's place,
        // so the layer still gets a surface and the handlers below are still installed.
        try {
            surface = frame(ctx);
        } catch (const std::exception& e) {
            surface = ctx.errorBox("Error displaying " + c.type(), e.what(), "picker_error");
        }
        layer->setSurface(surface);
        const bool modal = getBool(c, "modal", false);
        // The default barrier is black with an alpha of 0x8a, 138 of 255, or about 54 percent
        // opaque.
        layer->setBarrier(getColor(c, "barrier_color", colors_).value_or(QColor(0, 0, 0, 0x8a)), !modal);
        layer->setPlacement(SurfacePlacement::Center, Alignment::center,
                            getEdgeInsets(c, "inset_padding").value_or(EdgeInsets::symmetric(16, 24)), landscape(ctx) ? 640 : 560);
        // The Escape handler is kept by the layer, so it holds the control weakly and looks it up
        // at the moment of the key press. That way it doesn't keep the control alive, and it reads
        // the current value of "modal".
        std::weak_ptr<Control> weak = ctx.control();
        layer->onBarrier = [this] { cancel(); };
        layer->onEscape = [this, weak] {
            auto control = weak.lock();
            // A modal picker ignores Escape, which leaves Cancel and OK as the ways out. Returning
            // false reports the key as not handled.
            if (!control || getBool(*control, "modal", false)) return false;
            cancel();
            return true;
        };
        // Enter does the same as the OK button, including the check in pick() that can keep the
        // dialog open.
        layer->onEnter = [this] {
            confirm();
            return true;
        };
        layer->onKey = [this](const QKeyEvent& e) { return onKey(e); };
        return anchor;
    }

protected:
    virtual const char* themeKey() const { return "date_picker_theme"; }
    // Starts a fresh pick from the control's values.
    virtual void reset(const Control& c) = 0;
    // The picked value, or an error text to show instead of closing.
    virtual std::variant<Map, std::string> pick() = 0;
    // The properties a cancelled pick sends back unchanged.
    virtual Map previous(const Control& c) const = 0;
    virtual std::string helpText() const = 0;
    virtual BoxItem* headline(BuildContext& ctx) = 0;
    virtual BoxItem* body(BuildContext& ctx) = 0;
    virtual bool onKey(const QKeyEvent&) { return false; }
    virtual void completed() {}
    // Side by side (the header on the left, the body and the buttons on the right) instead
    // of one above the other.
    virtual bool landscape(BuildContext&) const { return false; }
    // Beside the buttons in the landscape form (an entry-mode switch).
    virtual BoxItem* buttonsLeading(BuildContext&) { return nullptr; }

    // The subclasses change their own fields first and then call this; the next build() reads
    // those fields again. Before the first build there is no widget and the call does nothing.
    void rebuild() {
        if (widget_) widget_->markNeedsBuild();
    }
    const ThemeColors* colors_ = nullptr;
    const Map* theme_ = nullptr;
    std::string error_;

    // Looks the colour up in the component theme found by themeKey(). The fallback is used when
    // there is no theme, and it is handed to parseColor() for an entry that gives no colour.
    QColor themed(const char* key, QColor fallback) const {
        return theme_ ? parseColor(theme_->get(key), colors_, fallback) : fallback;
    }
    QColor role(std::string_view name) const { return roleColor(colors_, name); }

    // The entry-mode switch: sends the new mode as an update, then "entry_mode_change".
    template <class E>
    void switchMode(E mode) {
        // The property is updated before the event is raised, so a handler of the event finds the
        // new mode already in place.
        if (auto c = control()) {
            const std::string name(enumName(mode));
            c->updateProperties(Map{{"entry_mode", name}});
            c->triggerEvent("entry_mode_change", Map{{"entry_mode", name}});
        }
        // An error belongs to the text that was typed in the old mode, so it must not show up in
        // the new one. The value picked so far stays, since reset() is not called.
        error_.clear();
        rebuild();
    }

    ButtonItem* iconButton(BuildContext& ctx, const std::string& slot, std::int64_t code, std::function<void()> onClick) {
        return flatIconButton(ctx, slot, code, role("onsurfacevariant"), std::move(onClick));
    }

    std::int64_t iconProp(const Control& c, std::string_view name, const char* fallback) const {
        // The icon can be set as an integer code on the control; any other kind of value falls
        // back to the named Material icon.
        const Value v = c.get(name);
        return v.ifInt() ? *v.ifInt() : materialIcon(fallback);
    }

    // Handles OK and Enter. pick() either yields the properties to send or a text; with a text the
    // dialog stays open and is rebuilt to show it.
    void confirm() {
        auto result = pick();
        if (auto* error = std::get_if<std::string>(&result)) {
            error_ = *error;
            return rebuild();
        }
        // Must be set before close(), because closeUpdate() and closed() tell a confirmed pick
        // from a cancelled one by whether picked_ holds a value.
        picked_ = std::get<Map>(result);
        route_.close();
    }
    void cancel() {
        // Clearing picked_ marks the close as cancelled, so the old property values are sent back
        // and no "change" event follows.
        picked_.reset();
        route_.close();
    }

private:
    // Puts the parts together in one of two forms: header, divider, body and buttons one below the
    // other, or the header beside a column of body and buttons. The parts themselves come from the
    // virtual methods headline(), body() and buttonsLeading().
    BoxItem* frame(BuildContext& ctx) {
        const Control& c = *ctx.control();
        const QColor onSurfaceVariant = role("onsurfacevariant");
        TextStyleSpec help = surfaceTextStyle(ctx, TextThemeStyle::labelLarge, themed("header_foreground_color", onSurfaceVariant), theme_, "header_help_text_style");
        auto* helpText = ctx.item<TextItem>("help");
        helpText->setStyle(help);
        // The local variable helpText hides the method of the same name, hence the explicit
        // this->. The method's text is only the default for the "help_text" property.
        helpText->setText(QString::fromStdString(getString(c, "help_text", this->helpText())));
        BoxItem* header = padded(ctx, "header_pad", EdgeInsets{24, 16, 12, 12},
                                 stacked(ctx, "header", {helpText, headline(ctx)}, CrossAxisAlignment::Stretch, Axis::Vertical, 20));
        auto* divider = ctx.item<DecoratedBoxItem>("divider");
        BoxPaint line;
        line.color = themed("divider_color", role("outlinevariant"));
        divider->setBoxPaint(line);
        auto* dividerSize = ctx.item<ConstrainedItem>("divider_size");
        dividerSize->setBoxChild(divider);

        const QColor primary = role("primary");
        ButtonItem* cancelButton = flatButton(ctx, "cancel", QString::fromStdString(getString(c, "cancel_text", "Cancel")), primary, QColor());
        cancelButton->setOnClick([this] { cancel(); });
        // "confirm_text" comes first, then the subclass's confirmLabel().
        ButtonItem* okButton = flatButton(ctx, "confirm", QString::fromStdString(getString(c, "confirm_text", confirmLabel())), primary, QColor());
        okButton->setOnClick([this] { confirm(); });
        FlexItem* buttons = stacked(ctx, "buttons", {cancelButton, okButton}, CrossAxisAlignment::Center, Axis::Horizontal, 8);
        auto* end = ctx.item<AlignItem>("buttons_align");
        // The buttons sit at the trailing edge, which is the left side in a right-to-left layout.
        end->setAlignment(ctx.direction() == TextDirection::Rtl ? Alignment::centerLeft : Alignment::centerRight);
        end->setBoxChild(buttons);
        const bool wide = landscape(ctx);
        BoxItem* actions = end;
        // The extra item is asked for in the side-by-side form only. Without one, the aligned
        // buttons are used directly and no row is built around them.
        if (BoxItem* leading = wide ? buttonsLeading(ctx) : nullptr) {
            BoxItem::ParentData fill;
            // A flex of 1 gives the buttons' box the width that the leading item leaves over, so
            // its alignment has room to push them to the far edge.
            fill.flex = 1;
            end->setParentData(fill);
            actions = stacked(ctx, "actions_row", {leading, end}, CrossAxisAlignment::Center, Axis::Horizontal);
        }

        auto* box = ctx.item<DecoratedBoxItem>("surface");
        BoxPaint paint;
        paint.color = themed("bgcolor", role("surfacecontainerhigh"));
        paint.radius = BorderRadius::circular(28);
        // The elevation is 6 both without a theme and with a theme entry that is not a number.
        paint.shadows = elevationShadows(theme_ ? theme_->get("elevation").toDouble().value_or(6.0) : 6.0, themed("shadow_color", role("shadow")));
        box->setBoxPaint(paint);
        // Clipping keeps the children, such as the bordered side or a button's highlight, inside
        // the rounded corners.
        box->setClipChildren(true);
        BoxItem* buttonsRow = padded(ctx, "buttons_pad", EdgeInsets{12, 4, 12, 12}, actions);
        auto* width = ctx.item<ConstrainedItem>("width");
        if (wide) {
            // The divider is the leading edge of the body's side, as tall as that side.
            auto* side = ctx.item<DecoratedBoxItem>("right_side");
            BoxPaint edge;
            // The border goes on the side facing the header: index 0 normally, index 2 when the
            // layout runs right to left and the header is on the right.
            edge.border[ctx.direction() == TextDirection::Rtl ? 2 : 0] = {line.color, 1.0};
            side->setBoxPaint(edge);
            side->setBoxChild(stacked(ctx, "right", {body(ctx), buttonsRow}));
            BoxItem::ParentData fill;
            fill.flex = 1;
            side->setParentData(fill);
            FlexItem* row = stacked(ctx, "landscape", {header, side}, CrossAxisAlignment::Start, Axis::Horizontal);
            // The row has to take the full width on offer; the flex of 1 set above then gives the
            // body's side all that the header doesn't use.
            FlexParams p = row->params();
            p.mainSize = MainAxisSize::Max;
            row->setParams(p);
            box->setBoxChild(row);
            // The width stays between 560 and 640 here and between 328 and 360 in the stacked
            // form, while the height is left open in both so that the content decides it.
            width->setExtra(BoxConstraints(560, 640, 0, kInfinity));
        } else {
            // Only the thickness is fixed, at 1; the width is left to the column.
            dividerSize->setExtra(BoxConstraints::tightFor(std::nullopt, 1));
            box->setBoxChild(stacked(ctx, "column", {header, dividerSize, body(ctx), buttonsRow}));
            width->setExtra(BoxConstraints(328, 360, 0, kInfinity));
        }
        width->setBoxChild(box);
        return width;
    }

    // The default label of the confirming button, used when "confirm_text" is not set.
    virtual std::string confirmLabel() const { return "OK"; }

    // The properties sent when the dialog closes: the picked ones after OK, else the control's
    // present values through previous(). With the control gone there is nothing to send, and the
    // map is empty.
    Map closeUpdate() {
        auto c = control();
        if (!c) return {};
        return picked_ ? *picked_ : previous(*c);
    }
    // "change" comes only after a confirmed pick and before "dismiss", which is raised for each
    // close with true when the pick was cancelled and false when it was confirmed.
    void closed(Control& c) {
        completed();
        if (picked_) {
            // A pick with one property sends its value as the event data. A date range has two, so
            // its event carries an empty value and the receiver reads the properties instead.
            const Value value = picked_->size() == 1 ? picked_->begin()->second : Value();
            c.triggerEvent("change", value);
        }
        c.triggerEvent("dismiss", !picked_.has_value());
    }

    OpenRoute route_;
    QPointer<ControlWidget> widget_;
    // Empty while the dialog is open and after a cancel; filled only by confirm(). It is cleared
    // again at the next opening.
    std::optional<Map> picked_;
};

// ---- calendar -----------------------------------------------------------------------------

// A month of days to click: the selected day (or range) in the primary colour, today ringed,
// days outside first … last dimmed.
struct CalendarLook {
    QColor primary, onPrimary, onSurface, rangeFill, disabled;
};

// A scroll view that moves to an offset once its content is laid out (the offset is
// clamped to the content's extent, unknown before).
class InitialScrollItem final : public ScrollItem {
    Q_OBJECT
public:
    using ScrollItem::ScrollItem;
    void scrollOnceLaidOut(double offset) {
        // After the first jump further calls are ignored. The year list calls this on each
        // rebuild, and a second jump would undo the user's own scrolling.
        if (done_) return;
        pending_ = offset;
    }

protected:
    void sizeLaidOut(const QSizeF& size) override {
        // The base class must take in the new size first, since setOffset() clamps against the
        // extent computed from it.
        ScrollItem::sizeLaidOut(size);
        if (!pending_) return;
        // The exchange empties pending_ before setOffset() runs, so a layout triggered by the
        // offset finds nothing left to apply.
        setOffset(*std::exchange(pending_, std::nullopt));
        done_ = true;
    }

private:
    std::optional<double> pending_;
    bool done_ = false;
};

// What a calendar does on a click: pick a day, show another month, switch to the years.
struct CalendarActions {
    std::function<void(QDate)> pick;
    std::function<void(QDate)> show;
    std::function<void()> toggleYears;
    std::function<ButtonItem*(BuildContext&, const std::string&, std::int64_t, std::function<void()>)> iconButton;
};

// Draws what its public fields say and keeps no state of its own. The owner fills the fields
// before build(), with `first` not after `last`, and changes them in the callbacks of
// CalendarActions, each followed by a new build.
class CalendarView {
public:
    // It has to be the first of the month: the leading blanks, the day cells and the arrow limits
    // are all counted from it.
    QDate shown;  // first day of the month shown
    QDate first, last, today;
    QDate start, end;  // end is invalid outside range mode
    bool years = false;  // the year list instead of the month

    // Returns a column with the title row on top and, below it, either the year list or the
    // weekday initials with six weeks of days.
    BoxItem* build(BuildContext& ctx, const QLocale& locale, const CalendarLook& look, const CalendarActions& actions) {
        // The month title (a click shows the years) and the two arrows.
        ButtonItem* title = flatButton(ctx, "month_title",
                                       locale.standaloneMonthName(shown.month()) + QLatin1Char(' ') + QString::number(shown.year()) +
                                           (years ? QStringLiteral(" \u25B4") : QStringLiteral(" \u25BE")),
                                       look.onSurface, QColor());
        title->setOnClick(actions.toggleYears);
        auto* titleAlign = ctx.item<AlignItem>("month_title_align");
        titleAlign->setAlignment(Alignment::centerLeft);
        titleAlign->setBoxChild(title);
        BoxItem::ParentData fill;
        fill.flex = 1;
        titleAlign->setParentData(fill);
        std::vector<BoxItem*> head{titleAlign};
        if (!years) {
            // Copied into the handlers, so each arrow moves relative to the month that was on
            // screen when it was built.
            const QDate month = shown;
            ButtonItem* prev = actions.iconButton(ctx, "prev_month", materialIcon("chevron_left"), [show = actions.show, month] { show(month.addMonths(-1)); });
            ButtonItem* next = actions.iconButton(ctx, "next_month", materialIcon("chevron_right"), [show = actions.show, month] { show(month.addMonths(1)); });
            // addDays(1 - day) is the first of the earliest month. With a first date of 15 March
            // that is 1 March, so the arrow still works in April and stops in March.
            prev->setInteractive(shown > first.addDays(1 - first.day()));
            // Going on is possible as long as the next month starts no later than the last date:
            // with a last date of 10 May, April still leads to May, but May doesn't lead to June.
            next->setInteractive(shown.addMonths(1) <= last);
            head.push_back(prev);
            head.push_back(next);
        }
        FlexItem* monthRow = stacked(ctx, "month_row", head, CrossAxisAlignment::Center, Axis::Horizontal);
        std::vector<BoxItem*> rows{padded(ctx, "month_pad", EdgeInsets{12, 4, 12, 4}, monthRow)};
        if (years) {
            rows.push_back(yearList(ctx, look, actions));
            return padded(ctx, "calendar_pad", EdgeInsets{12, 0, 12, 0}, stacked(ctx, "calendar", rows));
        }

        // Weekday initials from the locale's first day of the week.
        const int firstDay = static_cast<int>(locale.firstDayOfWeek());
        std::vector<BoxItem*> weekdays;
        TextStyleSpec dayStyle;
        dayStyle.size = 14;
        dayStyle.color = look.onSurface;
        for (int i = 0; i < 7; ++i) {
            auto* name = ctx.item<TextItem>("weekday" + std::to_string(i));
            name->setStyle(dayStyle);
            name->setAlignment(Qt::AlignHCenter);
            // The remainder wraps round the week while staying in 1 to 7. With Sunday first,
            // firstDay is 7: column 0 gives 6 % 7 + 1 = 7, Sunday, and column 1 gives 7 % 7 + 1 =
            // 1, Monday.
            name->setText(locale.dayName((firstDay - 1 + i) % 7 + 1, QLocale::NarrowFormat));
            weekdays.push_back(cell(ctx, "weekday_cell" + std::to_string(i), name));
        }
        rows.push_back(stacked(ctx, "weekdays", weekdays, CrossAxisAlignment::Center, Axis::Horizontal));

        // The number of empty cells before the first of the month. For a month starting on a
        // Wednesday (3) in a week starting on Sunday (7) it is (3 - 7 + 7) % 7 = 3. Adding 7 keeps
        // the operand from going negative.
        const int lead = (shown.dayOfWeek() - firstDay + 7) % 7;
        // Six rows are needed at worst: 6 leading blanks and 31 days make 37 cells, more than five
        // weeks hold. Shorter months get the same six rows, so the dialog doesn't change its
        // height from month to month.
        for (int week = 0; week < 6; ++week) {
            std::vector<BoxItem*> cells;
            for (int d = 0; d < 7; ++d) {
                const int index = week * 7 + d;
                const QDate day = shown.addDays(index - lead);
                const std::string slot = "day" + std::to_string(index);
                // Days of the neighbouring months are left blank, but their cells are still added
                // so that the days after them stay under the right weekday.
                if (day.month() != shown.month()) {
                    cells.push_back(cell(ctx, slot + "_cell", nullptr));
                    continue;
                }
                cells.push_back(cell(ctx, slot + "_cell", dayButton(ctx, slot, day, look, actions.pick)));
            }
            rows.push_back(stacked(ctx, "week" + std::to_string(week), cells, CrossAxisAlignment::Center, Axis::Horizontal));
        }
        return padded(ctx, "calendar_pad", EdgeInsets{12, 0, 12, 0}, stacked(ctx, "calendar", rows));
    }

private:
    // The selectable years, three to a row, scrolled to the one shown.
    BoxItem* yearList(BuildContext& ctx, const CalendarLook& look, const CalendarActions& actions) {
        std::vector<BoxItem*> rows;
        std::vector<BoxItem*> row;
        int selectedRow = 0;
        for (int year = first.year(); year <= last.year(); ++year) {
            const bool selected = year == shown.year();
            // The row being filled has not been added yet, so the present number of finished rows
            // is its index.
            if (selected) selectedRow = static_cast<int>(rows.size());
            const std::string slot = "year" + std::to_string(year);
            ButtonItem* button = flatButton(ctx, slot, QString::number(year), selected ? look.onPrimary : look.onSurface,
                                            selected ? look.primary : QColor());
            SizeLimits limits;
            limits.minWidth = limits.maxWidth = 72;
            limits.minHeight = limits.maxHeight = 36;
            button->setSizeLimits(limits);
            const QDate month = shown;
            // The chosen year keeps the month that was shown: from May 2024, a click on 2030 shows
            // May 2030. The month changes, but the selected day doesn't.
            button->setOnClick([show = actions.show, month, year] { show(QDate(year, month.month(), 1)); });
            row.push_back(button);
            // The last year closes its row even when that has fewer than three buttons; otherwise
            // those years would be dropped.
            if (row.size() == 3 || year == last.year()) {
                rows.push_back(stacked(ctx, "year_row" + std::to_string(rows.size()), row, CrossAxisAlignment::Center, Axis::Horizontal, 24));
                row.clear();
            }
        }
        FlexItem* column = stacked(ctx, "year_rows", rows, CrossAxisAlignment::Center, Axis::Vertical, 16);
        auto* scroll = ctx.item<InitialScrollItem>("years_scroll");
        scroll->setAxis(Axis::Vertical);
        scroll->setBoxChild(column);
        // A row takes 52: a button of 36 and a gap of 16. Two rows are left visible above the
        // selected one. With years from 1900, 2024 is in row 41, so the offset is 39 * 52 = 2028;
        // the maximum keeps the first rows from giving a negative offset.
        scroll->scrollOnceLaidOut(std::max(0, selectedRow - 2) * 52.0);
        auto* height = ctx.item<ConstrainedItem>("years_height");
        // Seven rows of 44, as tall as the row of weekday initials and the six weeks together, so
        // switching to the years keeps the size of the dialog.
        height->setExtra(BoxConstraints::tightFor(std::nullopt, 7 * 44.0));
        height->setBoxChild(scroll);
        return height;
    }

    // A fixed 48 x 44 cell, so the grid keeps its columns whatever sits in it.
    static BoxItem* cell(BuildContext& ctx, const std::string& slot, BoxItem* child) {
        auto* size = ctx.item<ConstrainedItem>(slot);
        size->setExtra(BoxConstraints::tight({48, 44}));
        auto* centre = ctx.item<AlignItem>(slot + "_align");
        centre->setAlignment(Alignment::center);
        centre->setBoxChild(child);
        size->setBoxChild(centre);
        return size;
    }

    // Builds one day as a round button. The tests for `end` come with isValid(), since a
    // single-date picker and a half-finished range leave it invalid; then only the start counts as
    // selected.
    BoxItem* dayButton(BuildContext& ctx, const std::string& slot, QDate day, const CalendarLook& look, const std::function<void(QDate)>& onPick) {
        // Both limits can be picked themselves.
        const bool enabled = day >= first && day <= last;
        const bool selected = day == start || (end.isValid() && day == end);
        // Strictly between the two ends, because the ends are drawn as selected days instead.
        const bool inRange = end.isValid() && day > start && day < end;
        auto* label = ctx.item<TextItem>(slot + "_label");
        TextStyleSpec style;
        style.size = 14;
        // The order decides which state shows: a day outside the limits is dimmed even when it is
        // selected, and a selected day hides that it is today.
        style.color = !enabled ? look.disabled : selected ? look.onPrimary : day == today ? look.primary : look.onSurface;
        label->setStyle(style);
        label->setText(QString::number(day.day()));
        auto* button = ctx.item<ButtonItem>(slot);
        button->setContent(label);
        SizeLimits limits;
        limits.minWidth = limits.maxWidth = limits.minHeight = limits.maxHeight = 40;
        button->setSizeLimits(limits);
        const bool isToday = day == today;
        // The function is kept by the button and called later for its changing states, so it
        // copies the colours and flags; a reference to `look` would point to a local of the
        // caller.
        button->setLook([look, selected, inRange, isToday, fg = style.color](WidgetStates s) {
            ButtonLook l;
            l.circle = true;
            if (selected) l.background = look.primary;
            else if (inRange) l.background = look.rangeFill;
            // On a selected day the ring would have the same colour as the fill, so it is left
            // out.
            if (isToday && !selected) l.side = BorderSidePaint{look.primary, 1.0};
            l.foreground = fg;
            l.overlay = stateLayer(fg, s);
            return l;
        });
        button->setInteractive(enabled);
        button->setActiveFocusOnTab(false);  // arrows move between days; Tab goes to the buttons
        button->setOnClick([onPick, day] { onPick(day); });
        return button;
    }
};

// Shared by the two date pickers: calendar or typed entry, the month shown, the limits.
class DatePickerBase : public PickerRenderer {
public:
    using PickerRenderer::PickerRenderer;

protected:
    // Reads the limits, the start view and the locale when the dialog opens. The reset() of each
    // subclass must call it first, because clampDate() and the typed format depend on what it
    // sets.
    void resetLimits(const Control& c) {
        calendar_.years = getDatePickerMode(c, "date_picker_mode").value_or(DatePickerMode::Day) == DatePickerMode::Year;
        calendar_.today = dateOf(c, "current_date").value_or(QDate::currentDate());
        calendar_.first = dateOf(c, "first_date").value_or(QDate(1900, 1, 1));
        calendar_.last = dateOf(c, "last_date").value_or(QDate(2050, 1, 1));
        // Reversed limits shrink to the single day `first`. std::clamp needs a lower bound that is
        // not above the upper one, and the year list needs at least one year to show.
        if (calendar_.last < calendar_.first) calendar_.last = calendar_.first;
        locale_ = localeOf(c);
    }
    QDate clampDate(QDate d) const { return std::clamp(d, calendar_.first, calendar_.last); }
    // Keeps the rule that the shown month is stored as its first day.
    void showMonthOf(QDate d) { calendar_.shown = QDate(d.year(), d.month(), 1); }

    bool typed(const Control& c) const {
        const DatePickerEntryMode mode = getDatePickerEntryMode(c, "entry_mode").value_or(DatePickerEntryMode::Calendar);
        return mode == DatePickerEntryMode::Input || mode == DatePickerEntryMode::InputOnly;
    }
    // The modes Calendar and Input can be switched; the calendar-only and input-only ones are
    // fixed, and then no switch button is made.
    bool canSwitch(const Control& c) const {
        const DatePickerEntryMode mode = getDatePickerEntryMode(c, "entry_mode").value_or(DatePickerEntryMode::Calendar);
        return mode == DatePickerEntryMode::Calendar || mode == DatePickerEntryMode::Input;
    }
    // The locale's short form with the full year, so typed years are never guessed.
    QString dateFormat() const {
        QString format = locale_.dateFormat(QLocale::ShortFormat);
        // "M/d/yy" becomes "M/d/yyyy". The test before it matters: replacing each "yy" in a format
        // that already has "yyyy" would double the year to eight letters.
        if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        return format;
    }
    // Yields the date or the message to show. The locale's format is tried first, then the ISO
    // form, so 2024-03-05 is accepted in each locale. Empty text matches neither and gives the
    // format error.
    std::variant<QDate, std::string> parseTyped(const QString& text, const Control& c) const {
        QDate d = locale_.toDate(text.trimmed(), dateFormat());
        if (!d.isValid()) d = QDate::fromString(text.trimmed(), Qt::ISODate);
        if (!d.isValid()) return getString(c, "error_format_text", "Invalid format.");
        // The typed field can hold a day that can't be clicked in the calendar, so the limits are
        // checked here again; the limits themselves are allowed.
        if (d < calendar_.first || d > calendar_.last) return getString(c, "error_invalid_text", "Out of range.");
        return d;
    }

    // The month calendar, or `fields` when the entry is typed; a switch icon in the headline.
    BoxItem* dateBody(BuildContext& ctx, std::function<void(QDate)> onPick, const std::vector<BoxItem*>& fields) {
        // The caller has built the fields in either mode. They are only placed in the dialog when
        // the entry is typed.
        if (typed(*ctx.control())) {
            std::vector<BoxItem*> parts = fields;
            if (!error_.empty()) {
                auto* error = ctx.item<TextItem>("input_error");
                TextStyleSpec style;
                style.size = 12;
                style.color = role("error");
                error->setStyle(style);
                error->setText(QString::fromStdString(error_));
                parts.push_back(error);
            }
            return padded(ctx, "input_pad", EdgeInsets{24, 16, 24, 8}, stacked(ctx, "inputs", parts, CrossAxisAlignment::Stretch, Axis::Vertical, 12));
        }
        CalendarLook look{role("primary"), role("onprimary"), role("onsurface"), role("secondarycontainer"), withAlpha(role("onsurface"), 0.38)};
        CalendarActions actions;
        actions.pick = std::move(onPick);
        actions.show = [this](QDate month) {
            // Brings a given day back to the first of its month, and leaves the year list, as a
            // click on a year comes through here too.
            calendar_.shown = QDate(month.year(), month.month(), 1);
            calendar_.years = false;
            rebuild();
        };
        actions.toggleYears = [this] {
            calendar_.years = !calendar_.years;
            rebuild();
        };
        // Passes on a protected method of the renderer that CalendarView, not being derived from
        // it, could not call itself.
        actions.iconButton = [this](BuildContext& c, const std::string& slot, std::int64_t code, std::function<void()> f) {
            return iconButton(c, slot, code, std::move(f));
        };
        return calendar_.build(ctx, locale_, look, actions);
    }

    // A typed field with a floating label in an outline. The first field of a fresh typed
    // entry takes the keyboard focus.
    BoxItem* field(BuildContext& ctx, const std::string& slot, const QString& label, const std::optional<std::string>& hint,
                   QDate value, QPointer<LineEditItem>& out) {
        auto* edit = ctx.item<LineEditItem>(slot);
        // Handed out so that pick() can read the text later. The QPointer becomes null when the
        // item is destroyed.
        out = edit;
        TextStyleSpec style;
        style.size = 16;
        style.color = role("onsurface");
        edit->setStyle(style);
        TextStyleSpec hintStyle = style;
        hintStyle.color = role("onsurfacevariant");
        // Without a hint of its own the field shows the expected format in lower case, such as
        // "dd/mm/yyyy", and the caption below adds the same format in brackets.
        edit->setHint(hint ? QString::fromStdString(*hint) : dateFormat().toLower(), hintStyle);
        edit->setInputHints(dateInputHints(*ctx.control()));
        // The text is written once per slot. A rebuild, for example to show an error, would
        // otherwise replace what the user has typed with the old date.
        if (!seeded_.count(slot)) {
            // Read before the insert, so it is true just for the first field seeded. In a range
            // this puts the focus on the start date.
            const bool first = seeded_.empty();
            seeded_.insert(slot);
            edit->setText(value.isValid() ? locale_.toString(value, dateFormat()) : QString());
            // The focus is asked for from the event loop, after this build has returned, and only
            // when the fields are on screen.
            if (first && typed(*ctx.control()))
                postToLoop([editor = QPointer<QQuickItem>(edit->editor())] {
                    // The dialog may have been closed by the time this runs, in which case the
                    // pointer is null.
                    if (editor) editor->forceActiveFocus(Qt::OtherFocusReason);
                });
        }
        auto* caption = ctx.item<TextItem>(slot + "_label");
        TextStyleSpec small;
        small.size = 12;
        small.color = role("primary");
        caption->setStyle(small);
        caption->setText(hint ? label : label + QStringLiteral(" (") + dateFormat().toLower() + QLatin1Char(')'));
        auto* box = ctx.item<DecoratedBoxItem>(slot + "_box");
        BoxPaint outline;
        outline.radius = BorderRadius::circular(4);
        // Each field's outline turns to the error colour, since error_ doesn't record which field
        // was wrong.
        outline.border[0] = outline.border[1] = outline.border[2] = outline.border[3] = {role(error_.empty() ? "primary" : "error"), 2.0};
        box->setBoxPaint(outline);
        box->setPadding(EdgeInsets::symmetric(12, 14));
        box->setBoxChild(edit);
        return stacked(ctx, slot + "_column", {caption, box}, CrossAxisAlignment::Stretch, Axis::Vertical, 4);
    }
    // Gives null when the entry mode is fixed. The icon shows the mode it leads to, not the
    // present one.
    BoxItem* switchButton(BuildContext& ctx) {
        const Control& c = *ctx.control();
        if (!canSwitch(c)) return nullptr;
        const bool isTyped = typed(c);
        return iconButton(ctx, "switch_mode",
                          isTyped ? iconProp(c, "switch_to_calendar_icon", "calendar_today") : iconProp(c, "switch_to_input_icon", "edit"),
                          [this, isTyped] {
                              // The fields are seeded in calendar mode as well, with the date at
                              // that time. Forgetting the slots makes the next build write the
                              // date picked since then and lets the first field take the focus
                              // again.
                              seeded_.clear();
                              switchMode(isTyped ? DatePickerEntryMode::Calendar : DatePickerEntryMode::Input);
                          });
    }

    BoxItem* headlineRow(BuildContext& ctx, const QString& text) {
        auto* title = ctx.item<TextItem>("headline");
        title->setStyle(surfaceTextStyle(ctx, TextThemeStyle::headlineLarge, themed("header_foreground_color", role("onsurface")), theme_, "header_headline_text_style"));
        title->setText(text);
        BoxItem::ParentData fill;
        // The title takes the free width, which puts the switch button at the trailing end of the
        // row.
        fill.flex = 1;
        title->setParentData(fill);
        return stacked(ctx, "headline_row", {title, switchButton(ctx)}, CrossAxisAlignment::Center, Axis::Horizontal);
    }

    // Moves `day`, a reference into the calendar's own state, so the caller has nothing to store
    // afterwards. The result says whether the key was used.
    bool moveDay(const QKeyEvent& e, QDate& day) {
        int delta = 0;
        switch (e.key()) {
        case Qt::Key_Left: delta = -1; break;
        case Qt::Key_Right: delta = 1; break;
        // The grid has seven days to a row, so a step up or down is a week.
        case Qt::Key_Up: delta = -7; break;
        case Qt::Key_Down: delta = 7; break;
        // QDate::addMonths() settles on the last day of a shorter month: 31 March back by one is
        // 28 or 29 February. delta stays 0 here, so the addDays() below adds nothing more.
        case Qt::Key_PageUp: day = clampDate(day.addMonths(-1)); break;
        case Qt::Key_PageDown: day = clampDate(day.addMonths(1)); break;
        default: return false;
        }
        if (auto c = control(); c && typed(*c)) return false;
        day = clampDate(day.addDays(delta));
        // The calendar follows the day when it crosses into another month: one step right from 31
        // March shows April.
        showMonthOf(day);
        rebuild();
        return true;
    }

    CalendarView calendar_;
    QLocale locale_;
    // The slots of the fields whose text has been filled in. It is emptied on opening and on a
    // mode switch, which makes the fields take their text from the picked date again.
    std::set<std::string> seeded_;
};

class DatePickerControl final : public DatePickerBase {
public:
    using DatePickerBase::DatePickerBase;

private:
    void reset(const Control& c) override {
        resetLimits(c);
        // Without a value the pick starts at today, moved into the limits: with a last date in the
        // past, that last date is selected.
        calendar_.start = clampDate(dateOf(c, "value").value_or(calendar_.today));
        // An invalid end is what tells CalendarView to draw a single day and no range.
        calendar_.end = QDate();
        showMonthOf(calendar_.start);
        seeded_.clear();
    }
    std::string helpText() const override { return "Select date"; }
    BoxItem* headline(BuildContext& ctx) override {
        return headlineRow(ctx, locale_.toString(calendar_.start, QStringLiteral("ddd, MMM d")));
    }
    BoxItem* body(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        BoxItem* input = field(ctx, "date_field", QString::fromStdString(getString(c, "field_label_text", "Date")),
                               getString(c, "field_hint_text", std::nullopt), calendar_.start, edit_);
        // A click only moves the selection. The dialog stays open and nothing is sent until OK is
        // pressed.
        return dateBody(ctx, [this](QDate d) {
            calendar_.start = d;
            rebuild();
        }, {input});
    }
    // In typed mode the field is parsed first, and an error returns before calendar_.start is
    // touched. In calendar mode the clicked day is already there. A missing field counts as empty
    // text and so as a format error.
    std::variant<Map, std::string> pick() override {
        auto c = control();
        if (c && typed(*c)) {
            auto parsed = parseTyped(edit_ ? edit_->text() : QString(), *c);
            if (auto* error = std::get_if<std::string>(&parsed)) return *error;
            calendar_.start = std::get<QDate>(parsed);
        }
        return Map{{"value", dateValue(calendar_.start)}};
    }
    // Sends back the property as it stands, without the clamping and the default that reset()
    // applies.
    Map previous(const Control& c) const override { return Map{{"value", c.get("value")}}; }
    bool onKey(const QKeyEvent& e) override { return moveDay(e, calendar_.start); }
    void completed() override { debugPrint("pickDate() completed"); }

    QPointer<LineEditItem> edit_;
};

class DateRangePickerControl final : public DatePickerBase {
public:
    using DatePickerBase::DatePickerBase;

private:
    void reset(const Control& c) override {
        resetLimits(c);
        const QDate fallback = calendar_.today;
        // Each missing end becomes today, so a picker opened without values starts with the
        // one-day range of today, moved into the limits.
        calendar_.start = clampDate(dateOf(c, "start_value").value_or(fallback));
        calendar_.end = clampDate(dateOf(c, "end_value").value_or(fallback));
        // Values given in reverse are put in order: 20 to 10 May opens as 10 to 20 May. The
        // drawing of the range relies on a start that is not after the end.
        if (calendar_.end < calendar_.start) std::swap(calendar_.start, calendar_.end);
        showMonthOf(calendar_.start);
        seeded_.clear();
    }
    std::string helpText() const override { return "Select range"; }
    // This is only the default of "confirm_text", so that property wins over "save_text", which in
    // turn wins over "Save".
    std::string confirmLabel() const override {
        auto c = control();
        return c ? getString(*c, "save_text", "Save") : "Save";
    }
    BoxItem* headline(BuildContext& ctx) override {
        const QString format = QStringLiteral("MMM d");
        // Between the first and the second click there is no end yet, and the headline shows a
        // placeholder for it.
        const QString end = calendar_.end.isValid() ? locale_.toString(calendar_.end, format) : QStringLiteral("End date");
        return headlineRow(ctx, locale_.toString(calendar_.start, format) + QStringLiteral(" – ") + end);
    }
    BoxItem* body(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        BoxItem* from = field(ctx, "start_field", QString::fromStdString(getString(c, "field_start_label_text", "Start date")),
                              getString(c, "field_start_hint_text", std::nullopt), calendar_.start, startEdit_);
        BoxItem* to = field(ctx, "end_field", QString::fromStdString(getString(c, "field_end_label_text", "End date")),
                            getString(c, "field_end_hint_text", std::nullopt), calendar_.end, endEdit_);
        // First click starts a range, the next one ends it (or starts again before the start).
        return dateBody(ctx, [this](QDate d) {
            // With 5 to 9 May picked, a click on the 12th starts over at the 12th; the 15th then
            // completes 12 to 15 May, while the 10th would have become the new start. A second
            // click on the start itself gives a range of one day.
            if (calendar_.end.isValid() || d < calendar_.start) {
                calendar_.start = d;
                calendar_.end = QDate();
            } else {
                calendar_.end = d;
            }
            rebuild();
        }, {from, to});
    }
    // Both texts are parsed before either date is stored, so an error in the second field doesn't
    // leave a half-changed range.
    std::variant<Map, std::string> pick() override {
        auto c = control();
        if (c && typed(*c)) {
            auto from = parseTyped(startEdit_ ? startEdit_->text() : QString(), *c);
            if (auto* error = std::get_if<std::string>(&from)) return *error;
            auto to = parseTyped(endEdit_ ? endEdit_->text() : QString(), *c);
            if (auto* error = std::get_if<std::string>(&to)) return *error;
            calendar_.start = std::get<QDate>(from);
            calendar_.end = std::get<QDate>(to);
        }
        // In calendar mode OK can come after the first click only; that counts as a range of one
        // day. Typed dates are both valid by now.
        if (!calendar_.end.isValid()) calendar_.end = calendar_.start;
        // Typed dates in the wrong order are refused with a message and not swapped, unlike the
        // values read on opening.
        if (calendar_.end < calendar_.start)
            return c ? getString(*c, "error_invalid_range_text", "Invalid range.") : std::string("Invalid range.");
        return Map{{"start_value", dateValue(calendar_.start)}, {"end_value", dateValue(calendar_.end)}};
    }
    Map previous(const Control& c) const override {
        return Map{{"start_value", c.get("start_value")}, {"end_value", c.get("end_value")}};
    }
    // The keys move the end that was picked last: the end date once there is one, until then the
    // start.
    bool onKey(const QKeyEvent& e) override { return moveDay(e, calendar_.end.isValid() ? calendar_.end : calendar_.start); }
    void completed() override { debugPrint("pickDate() completed"); }

    QPointer<LineEditItem> startEdit_, endEdit_;
};

// ---- time -----------------------------------------------------------------------------------

// A clock face: twelve numbers around a circle (and twelve more on an inner ring for the
// afternoon hours of a 24-hour clock), the hand to the selected one; a click picks.
class DialItem final : public BoxItem {
    Q_OBJECT
public:
    // Creates all parts once; setDial() only restyles them, and hides the labels it doesn't need.
    explicit DialItem(QQuickItem* parent = nullptr) : BoxItem(parent), face_(new DecoratedBoxItem()), dot_(new DecoratedBoxItem()), centre_(new DecoratedBoxItem()) {
        for (BoxItem* b : std::initializer_list<BoxItem*>{face_, dot_, centre_}) b->setParent(this);
        for (TextItem*& label : labels_) {
            label = new TextItem();
            label->setParent(this);
        }
        hand_ = new DecoratedBoxItem();
        hand_->setParent(this);
        // The order is from back to front: the labels come last so that the numbers stay readable
        // on top of the hand and its dot.
        std::vector<BoxItem*> kids{face_, hand_, dot_, centre_};
        for (TextItem* t : labels_) kids.push_back(t);
        setBoxChildren(kids);
        setAcceptedMouseButtons(Qt::LeftButton);
    }
    // `values` (12, or 24 with the inner ring) are shown clockwise from the top; `selected`
    // is the index the hand points at.
    void setDial(const std::vector<QString>& values, int selected, QColor face, QColor hand, QColor text, QColor onHand) {
        BoxPaint f;
        f.circle = true;
        f.color = face;
        face_->setBoxPaint(f);
        BoxPaint h;
        h.color = hand;
        hand_->setBoxPaint(h);
        BoxPaint d = f;
        d.color = hand;
        dot_->setBoxPaint(d);
        centre_->setBoxPaint(d);
        // There are 24 labels, so further values are ignored and the index below stays inside both
        // arrays.
        count_ = std::min<int>(static_cast<int>(values.size()), 24);
        for (int i = 0; i < 24; ++i) {
            TextItem* label = labels_[static_cast<std::size_t>(i)];
            TextStyleSpec s;
            // The first twelve labels are the outer ring; the inner ring has less room and gets
            // smaller digits.
            s.size = i < 12 ? 16 : 14;
            s.color = i == selected ? onHand : text;
            label->setStyle(s);
            label->setText(i < count_ ? values[static_cast<std::size_t>(i)] : QString());
            label->setVisible(i < count_);
        }
        selected_ = selected;
        // The hand's length and angle and the dot's place depend on selected_ and are worked out
        // in performLayout(), so new colours and texts alone are not enough.
        markNeedsLayout();
    }
    std::function<void(int)> onPick;

protected:
    // Lays out a square dial of at most 256 unless the constraints demand another size. With 256
    // the radius r is 128, the outer numbers are 100 from the centre and the inner ones 64.
    QSizeF performLayout(const BoxConstraints& c) override {
        const double size = c.constrainWidth(256);
        const QSizeF s = c.constrain({size, size});
        const double r = s.width() / 2;
        face_->layout(BoxConstraints::tight(s));
        placeChild(face_, {0, 0});
        for (int i = 0; i < 24; ++i) {
            TextItem* t = labels_[static_cast<std::size_t>(i)];
            const QSizeF ts = t->layout(BoxConstraints::loose(s));
            // at() gives the centre of a label, so half its own size is taken off to get the top
            // left corner.
            placeChild(t, at(i, r) - QPointF(ts.width() / 2, ts.height() / 2));
        }
        const QPointF tip = at(selected_, r);
        const double length = ringOf(selected_, r);
        // The dot behind the selected number is smaller on the inner ring, where the numbers are
        // closer together.
        dot_->layout(BoxConstraints::tight({selected_ < 12 ? 48.0 : 36.0, selected_ < 12 ? 48.0 : 36.0}));
        placeChild(dot_, tip - QPointF(dot_->width() / 2, dot_->height() / 2));
        centre_->layout(BoxConstraints::tight({8, 8}));
        placeChild(centre_, {r - 4, r - 4});
        hand_->layout(BoxConstraints::tight({2, length}));
        // The hand is placed upright with its lower end on the centre: its top is at r - length
        // and it is `length` tall.
        placeChild(hand_, {r - 1, r - length});
        // Turning about the bottom edge keeps that end on the centre. Each index is 30 degrees, so
        // 3 points right at 90 degrees; 15 has the same angle with the shorter inner length.
        hand_->setTransformOrigin(QQuickItem::Bottom);
        hand_->setRotation((selected_ % 12) * 30.0);
        return s;
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        const QPointF d = e->position() - QPointF(width() / 2, height() / 2);
        // The swapped arguments with a negated y measure the angle clockwise from the top, as on a
        // clock. A press straight to the right of the centre, d = (50, 0), gives 90 degrees and
        // index 3.
        double angle = std::atan2(d.x(), -d.y()) * 180 / M_PI;
        // atan2 returns -180 to 180; the left half is moved up to 180 to 360.
        if (angle < 0) angle += 360;
        // Rounds to the nearest number. At 350 degrees, 350 / 30 rounds to 12, which the remainder
        // turns into 0, the number at the top.
        const int index = static_cast<int>(std::lround(angle / 30)) % 12;
        const double r = width() / 2;
        // The border between the rings lies midway between them: for a radius of 128 that is (100
        // + 64) / 2 = 82 from the centre. A dial of twelve values has no inner ring, so there the
        // distance doesn't matter.
        const bool inner = count_ > 12 && std::hypot(d.x(), d.y()) < (ringOf(0, r) + ringOf(12, r)) / 2;
        if (onPick) onPick(inner ? index + 12 : index);
    }

private:
    // Distances from the centre for a dial of radius `r`.
    static double ringOf(int index, double r) { return r - (index < 12 ? 28.0 : 64.0); }
    // Index 0 is at the top, (r, r - ring), and index 3 at the right, (r + ring, r). The cosine is
    // subtracted because y grows downwards. Indexes 12 to 23 repeat the angles on the inner ring.
    static QPointF at(int index, double r) {
        const double a = (index % 12) * M_PI / 6, ring = ringOf(index, r);
        return QPointF(r + ring * std::sin(a), r - ring * std::cos(a));
    }

    DecoratedBoxItem* face_;
    DecoratedBoxItem* dot_;
    DecoratedBoxItem* centre_;
    DecoratedBoxItem* hand_;
    std::array<TextItem*, 24> labels_{};
    int count_ = 12;
    int selected_ = 0;
};

class TimePickerControl final : public PickerRenderer {
public:
    using PickerRenderer::PickerRenderer;

private:
    const char* themeKey() const override { return "time_picker_theme"; }
    // Starts from the control's value or the present time and always with the hour. The clamping
    // keeps the later arithmetic, such as the dial index and the wrap of the arrow keys, within a
    // day.
    void reset(const Control& c) override {
        const QTime now = QTime::currentTime();
        time_ = getTimeOfDay(c, "value").value_or(TimeOfDay{now.hour(), now.minute()});
        time_.hour = std::clamp(time_.hour, 0, 23);
        time_.minute = std::clamp(time_.minute, 0, 59);
        editingMinute_ = false;
        const std::string format = getString(c, "hour_format", "system");
        // "h24" and "h12" decide by themselves. For other values the locale's time pattern does:
        // "h:mm AP" has an AM/PM mark and means twelve hours, "HH:mm" has none and means 24. The
        // case is ignored because Qt writes that mark in more than one way.
        h24_ = format == "h24" || (format != "h12" && !QLocale().timeFormat(QLocale::ShortFormat).contains(QLatin1String("AP"), Qt::CaseInsensitive));
        seeded_ = false;
    }
    std::string helpText() const override {
        auto c = control();
        return c && typed(*c) ? "Enter time" : "Select time";
    }
    bool typed(const Control& c) const {
        const TimePickerEntryMode mode = getEnum<TimePickerEntryMode>(c, "entry_mode", TimePickerEntryMode::Dial);
        return mode == TimePickerEntryMode::Input || mode == TimePickerEntryMode::InputOnly;
    }
    // On a twelve-hour clock 0 and 12 both show as 12, and 13 shows as 1. time_.hour itself stays
    // in 0 to 23 whatever is shown.
    int shownHour() const { return h24_ ? time_.hour : (time_.hour % 12 == 0 ? 12 : time_.hour % 12); }

    // Shows the hour and the minute as two buttons that choose what the dial edits, or, in typed
    // mode, as two text fields. The fields to type in are thus part of the headline, and body()
    // only adds a note below them.
    BoxItem* headline(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const QColor selectedBg = themed("hour_minute_color", role("primarycontainer"));
        const QColor idleBg = role("surfacecontainerhighest");
        auto part = [&](const std::string& slot, int value, bool active, std::function<void()> onClick) -> BoxItem* {
            if (typed(c)) {
                auto* edit = ctx.item<LineEditItem>(slot + "_edit");
                TextStyleSpec s;
                s.size = 45;
                s.color = role("onsurface");
                edit->setStyle(s);
                // Written only on the first build after an opening or a mode switch, so that later
                // rebuilds keep the text being typed.
                if (!seeded_) edit->setText(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
                auto* box = ctx.item<DecoratedBoxItem>(slot + "_box");
                BoxPaint p;
                p.color = idleBg;
                p.radius = BorderRadius::circular(8);
                box->setBoxPaint(p);
                box->setPadding(EdgeInsets::symmetric(12, 16));
                auto* size = ctx.item<ConstrainedItem>(slot);
                size->setExtra(BoxConstraints::tight({96, 80}));
                size->setBoxChild(box);
                box->setBoxChild(edit);
                (slot == "hour" ? hourEdit_ : minuteEdit_) = edit;
                return size;
            }
            auto* label = ctx.item<TextItem>(slot + "_label");
            TextStyleSpec s = surfaceTextStyle(ctx, TextThemeStyle::displayMedium, active ? role("onprimarycontainer") : role("onsurface"), theme_, "hour_minute_text_style");
            label->setStyle(s);
            label->setText(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
            auto* button = ctx.item<ButtonItem>(slot);
            button->setContent(label);
            SizeLimits limits;
            limits.minWidth = limits.maxWidth = 96;
            limits.minHeight = limits.maxHeight = 80;
            button->setSizeLimits(limits);
            const QColor bg = active ? selectedBg : idleBg, fg = s.color;
            button->setLook([bg, fg](WidgetStates st) {
                ButtonLook l;
                l.background = bg;
                l.foreground = fg;
                l.overlay = stateLayer(fg, st);
                l.radius = BorderRadius::circular(8);
                return l;
            });
            button->setOnClick(std::move(onClick));
            return button;
        };
        // Choosing a part only changes which numbers the dial shows; the time stays as it is.
        BoxItem* hour = part("hour", shownHour(), !editingMinute_, [this] {
            editingMinute_ = false;
            rebuild();
        });
        auto* colon = ctx.item<TextItem>("colon");
        colon->setStyle(surfaceTextStyle(ctx, TextThemeStyle::displayMedium, role("onsurface"), nullptr, ""));
        colon->setText(QStringLiteral(":"));
        BoxItem* minute = part("minute", time_.minute, editingMinute_, [this] {
            editingMinute_ = true;
            rebuild();
        });
        std::vector<BoxItem*> row{hour, colon, minute};
        if (!h24_) {
            const bool pm = time_.hour >= 12;
            auto period = [&](const std::string& slot, const QString& text, bool on, bool toPm) {
                ButtonItem* b = flatButton(ctx, slot, text, on ? role("ontertiarycontainer") : role("onsurfacevariant"),
                                           on ? themed("day_period_color", role("tertiarycontainer")) : QColor());
                b->setOnClick([this, toPm] {
                    // Moves by twelve hours only when the half of the day really changes: from 9,
                    // PM gives 21; from 21, AM gives 33 % 24 = 9, and PM again changes nothing. In
                    // typed mode pick() takes the half of the day from here.
                    if ((time_.hour >= 12) != toPm) time_.hour = (time_.hour + 12) % 24;
                    rebuild();
                });
                return b;
            };
            row.push_back(stacked(ctx, "period", {period("am", QLocale().amText(), !pm, false), period("pm", QLocale().pmText(), pm, true)},
                                  CrossAxisAlignment::Stretch, Axis::Vertical, 4));
        }
        // Set only after both parts are built. Set within the first one, it would leave the minute
        // field empty.
        seeded_ = true;
        BoxItem* time = stacked(ctx, "time_row", row, CrossAxisAlignment::Center, Axis::Horizontal, 8);
        // Side by side, the mode switch goes beside the buttons instead.
        BoxItem* toggle = landscape(ctx) ? nullptr : modeSwitch(ctx);
        if (!toggle) return time;
        BoxItem::ParentData fill;
        fill.flex = 1;
        // An empty item with a flex of 1 takes up the free width and so pushes the switch to the
        // far end.
        auto* spacer = ctx.item<BoxItem>("spacer");
        spacer->setParentData(fill);
        return stacked(ctx, "headline_row", {time, spacer, toggle}, CrossAxisAlignment::Center, Axis::Horizontal);
    }
    // The dial / typed entry switch, unless the entry mode is fixed.
    BoxItem* modeSwitch(BuildContext& ctx) {
        const Control& c = *ctx.control();
        const TimePickerEntryMode mode = getEnum<TimePickerEntryMode>(c, "entry_mode", TimePickerEntryMode::Dial);
        // The dial-only and input-only modes are fixed and get no button.
        if (mode == TimePickerEntryMode::DialOnly || mode == TimePickerEntryMode::InputOnly) return nullptr;
        const bool isTyped = typed(c);
        return iconButton(ctx, "switch_mode",
                          isTyped ? iconProp(c, "switch_to_timer_icon", "schedule") : iconProp(c, "switch_to_input_icon", "keyboard"),
                          [this, isTyped] {
                              // Lets the next headline write the current time into the fields,
                              // which may have been changed on the dial since.
                              seeded_ = false;
                              switchMode(isTyped ? TimePickerEntryMode::Dial : TimePickerEntryMode::Input);
                          });
    }
    // frame() asks for this in the landscape form only, and headline() adds the switch only in the
    // other one, so it appears once in either.
    BoxItem* buttonsLeading(BuildContext& ctx) override { return modeSwitch(ctx); }
    // "orientation", else the window's: wider than tall is landscape.
    bool landscape(BuildContext& ctx) const override {
        // An orientation set on the control overrides the shape of the window. Without a window
        // the answer is the stacked form.
        if (auto o = getOrientation(*ctx.control(), "orientation", std::nullopt)) return *o == Orientation::Landscape;
        QQuickWindow* window = windowOf(ctx.widget());
        return window && window->width() > window->height();
    }
    BoxItem* body(BuildContext& ctx) override {
        if (typed(*ctx.control())) {
            auto* note = ctx.item<TextItem>("input_note");
            TextStyleSpec s;
            s.size = 12;
            s.color = role(error_.empty() ? "onsurfacevariant" : "error");
            note->setStyle(s);
            const Control& c = *ctx.control();
            // The line under the fields names them, or shows the error in their place after a
            // failed confirm.
            note->setText(QString::fromStdString(error_.empty() ? getString(c, "hour_label_text", "Hour") + "      " + getString(c, "minute_label_text", "Minute") : error_));
            return padded(ctx, "note_pad", EdgeInsets{24, 8, 24, 8}, note);
        }
        // Minutes in fives; hours 12, 1 … 11, and for a 24-hour clock 00 … 11 outside, 12 … 23 inside.
        std::vector<QString> values;
        int selected = 0;
        if (editingMinute_) {
            for (int i = 0; i < 12; ++i) values.push_back(QStringLiteral("%1").arg(i * 5, 2, 10, QLatin1Char('0')));
            // The hand points at the five-minute mark at or below the minute: 37 gives 37 / 5 = 7,
            // the mark for 35. The time keeps its 37 until a number is clicked.
            selected = (time_.minute / 5) % 12;
        } else if (h24_) {
            // The index equals the hour here, so no conversion is needed in either direction.
            for (int i = 0; i < 24; ++i) values.push_back(i == 0 ? QStringLiteral("00") : QString::number(i));
            selected = time_.hour;
        } else {
            for (int i = 0; i < 12; ++i) values.push_back(QString::number(i == 0 ? 12 : i));
            // Both 0 and 12 o'clock give index 0, the one labelled 12, and 13 gives index 1.
            selected = time_.hour % 12;
        }
        auto* dial = ctx.item<DialItem>("dial");
        dial->setDial(values, selected, themed("dial_bgcolor", role("surfacecontainerhighest")), themed("dial_hand_color", role("primary")),
                      themed("dial_text_color", role("onsurface")), role("onprimary"));
        dial->onPick = [this](int index) {
            if (editingMinute_) {
                // The dial picks in steps of five; the arrow keys reach the minutes between.
                time_.minute = index * 5;
            } else {
                // On a twelve-hour dial the half of the day is kept: with an afternoon time index
                // 3 gives 15 and index 0, labelled 12, gives 12; in the morning index 0 gives 0.
                time_.hour = h24_ ? index : (time_.hour >= 12 ? 12 : 0) + index;
                // After the hour the dial goes on to the minutes by itself.
                editingMinute_ = true;
            }
            rebuild();
        };
        auto* centre = ctx.item<AlignItem>("dial_align");
        centre->setAlignment(Alignment::center);
        centre->setBoxChild(dial);
        return padded(ctx, "dial_pad", EdgeInsets{24, 16, 24, 8}, centre);
    }
    // Checks typed text and stores it in time_; a time set on the dial is already there and goes
    // out as it is.
    std::variant<Map, std::string> pick() override {
        auto c = control();
        if (c && typed(*c)) {
            // Both flags start as false, so a missing field is refused in the same way as text
            // that is not a number.
            bool okHour = false, okMinute = false;
            int hour = hourEdit_ ? hourEdit_->text().trimmed().toInt(&okHour) : 0;
            const int minute = minuteEdit_ ? minuteEdit_->text().trimmed().toInt(&okMinute) : 0;
            const int maxHour = h24_ ? 23 : 12;
            // The hour may be 0 to 23 on a 24-hour clock and 1 to 12 on the other, where 0 is
            // refused.
            if (!okHour || !okMinute || hour < 0 || hour > maxHour || (!h24_ && hour < 1) || minute < 0 || minute > 59)
                return getString(*c, "error_invalid_text", "Enter a valid time");
            // hour % 12 turns 12 into 0 before the half of the day is added: 12 AM becomes 0, 12
            // PM becomes 12 and 5 PM becomes 17. The half comes from the time before this pick, as
            // set by the AM and PM buttons.
            if (!h24_) hour = hour % 12 + (time_.hour >= 12 ? 12 : 0);
            time_ = TimeOfDay{hour, minute};
        }
        return Map{{"value", Value(time_)}};
    }
    Map previous(const Control& c) const override { return Map{{"value", c.get("value")}}; }
    // Up and Down change the part that the dial is editing, by one. In typed mode the keys are
    // left to the text fields.
    bool onKey(const QKeyEvent& e) override {
        auto c = control();
        if (!c || typed(*c)) return false;
        const int step = e.key() == Qt::Key_Up ? 1 : e.key() == Qt::Key_Down ? -1 : 0;
        if (!step) return false;
        // Adding the full span before the remainder keeps a step down from 0 positive: (0 - 1 +
        // 60) % 60 = 59. A step past 59 goes to 0 and doesn't carry into the hour.
        if (editingMinute_) time_.minute = (time_.minute + step + 60) % 60;
        else time_.hour = (time_.hour + step + 24) % 24;
        rebuild();
        return true;
    }

    TimeOfDay time_;
    bool editingMinute_ = false;
    bool h24_ = false;
    bool seeded_ = false;
    QPointer<LineEditItem> hourEdit_, minuteEdit_;
};

}  // namespace

// The classes are in an unnamed namespace and can't be named from other source files, so they have
// to be registered here.
QM_REGISTER_RENDERER(DatePickerControl);
QM_REGISTER_RENDERER(DateRangePickerControl);
QM_REGISTER_RENDERER(TimePickerControl);

}  // namespace qm

#include "dialogs_pickers.moc"
