// Dropdowns: the Material 3 dropdown menu (a field that opens a menu of options, which
// may be typed into, filtered and searched), the older dropdown button and the text field
// with suggestions. Both open
// their menu in the shared popup overlay and work from the keyboard: arrows move the
// highlight, Enter chooses, Escape closes, letters jump to the first matching option.

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>

#include "controls/buttons.h"
#include "controls/popup_menu.h"
#include "controls/text_editor.h"
#include "parsers/control_parsers.h"
#include "parsers/icon_table.h"
#include "parsers/qt_conversions.h"
#include "parsers/style_input.h"
#include "parsers/style_menu.h"
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "render/accessibility.h"
#include "render/control_widget.h"
#include "render/items/font_size.h"
#include "render/items/layout_items.h"

namespace qm {

namespace {

// One option of a dropdown, as the menu shows it.
struct Choice {
    // What selection logic compares and what is written back to the control; the label beside it
    // is what the menu draws and what type-ahead matches. The two may differ, as with a key "fr"
    // labelled "France".
    std::string value;
    QString label;
    bool disabled = false;
    // Weak, so a menu left open does not keep a removed option alive. Whoever uses it must lock it
    // first and cope with a null result.
    std::weak_ptr<Control> option;
    Value leadingIcon;
};

// Compares prefixes without regard to case, so "gr" finds "Green" but "een" does not. An empty
// `typed` matches any label, which is why callers check for text before they search.
bool matches(const QString& label, const QString& typed) { return label.startsWith(typed, Qt::CaseInsensitive); }

}  // namespace

// A menu of choices in the popup overlay, with a highlighted entry the keyboard moves.
class ChoiceMenu : public QObject {
    Q_OBJECT
public:
    struct Look {
        QColor background, foreground, highlight;
        double itemHeight = 48;
        // Limits the height of the scrolling rows. When unset, open() uses the room left in the
        // window below the anchor instead.
        std::optional<double> maxHeight;
        // A lower limit on the row width; a wider anchor still makes the rows wider than this.
        double minWidth = 112;
        BorderRadius radius = BorderRadius::circular(4);
        EdgeInsets padding = EdgeInsets::symmetric(0, 8);
        double elevation = 3.0;
        QColor shadow = QColor(0, 0, 0);
        std::optional<BorderSide> side;
    };
    using Chosen = std::function<void(std::size_t index)>;
    using Closed = std::function<void()>;

    // Uses close() rather than dismiss(), so the owner's closed callback does not run while the
    // owner may itself be partly destroyed.
    ~ChoiceMenu() override { close(); }
    bool isOpen() const { return !overlay_.isNull(); }
    int highlighted() const { return highlight_; }

    // Opens under `anchor` (its window coordinates) as wide as `width`. `takeFocus` false
    // leaves the keyboard with the field, which forwards its keys through `key`.
    void open(QQuickItem* host, std::vector<Choice> choices, const Look& look, QRectF anchor, int highlight, bool takeFocus,
              Chosen chosen, Closed closed) {
        // Replaces a menu that is already open without calling its closed callback, so refilling
        // the list while the user types does not look like a dismissal.
        close();
        // With no window there is nowhere to show the overlay. The menu then stays closed, and
        // callers learn this by asking isOpen() afterwards.
        if (!host || !host->window()) return;
        choices_ = std::move(choices);
        chosen_ = std::move(chosen);
        closed_ = std::move(closed);
        auto* overlay = MenuOverlayItem::open(host);
        overlay_ = overlay;
        auto* panel = menuPanel(overlay, look.background, look.radius, look.padding);
        BoxPaint paint = panel->boxPaint();
        if (look.side) paint.border.fill(BorderSidePaint{look.side->color, look.side->width});
        // The shadow grows with the elevation: 3 moves it down by 1.5 and gives 6 for the doubled
        // figure, while 0 or less adds no shadow at all.
        if (look.elevation > 0)
            paint.shadows.push_back(BoxShadow{withAlpha(look.shadow, 0.2), QPointF(0, look.elevation / 2), BlurStyle::Normal,
                                              look.elevation * 2, 0.0});
        panel->setBoxPaint(paint);
        auto* column = menuColumn(nullptr);
        buttons_.clear();
        // As wide as the field (or "menu_width"): the scrolling column would take the window's width.
        const double rowWidth = std::max(look.minWidth, anchor.width() - look.padding.horizontal());
        std::vector<BoxItem*> rows;
        for (std::size_t i = 0; i < choices_.size(); ++i) {
            const Choice& choice = choices_[i];
            auto* button = new ButtonItem(column);
            auto* label = new TextItem(button);
            TextStyleSpec style;
            style.size = 14;
            label->setStyle(style);
            label->setText(choice.label);
            label->setMaxLines(1);
            button->setContent(label);
            button->setTinted({label});
            button->setPadding(EdgeInsets::symmetric(12, 0));
            button->setContentAlignment(Alignment::centerLeft);
            // Rows are at least as wide as the anchor less the side padding. With the default
            // padding, whose sides are 0, a 280-wide field gives 280, while a 90-wide one is
            // raised to the minimum of 112.
            SizeLimits limits;
            limits.minHeight = look.itemHeight;
            limits.minWidth = rowWidth;
            button->setSizeLimits(limits);
            const QColor fg = choice.disabled ? withAlpha(look.foreground, 0.38) : look.foreground;
            // Copied into locals because the look function below is kept by the button and runs
            // after `look`, a reference to the caller's object, may have changed or gone.
            const QColor hl = look.highlight;
            button->setLook([fg, hl](WidgetStates s) {
                ButtonLook l;
                l.foreground = fg;
                // The keyboard highlight is the button's selected state. It takes the place of the
                // hover and press tints rather than being mixed with them.
                l.overlay = s.contains(WidgetState::Selected) ? hl : stateLayer(fg, s);
                return l;
            });
            // This stops the pointer from choosing a disabled option; the keyboard passes over it
            // separately, in nextEnabled() and highlightMatch().
            button->setInteractive(!choice.disabled);
            AccessibleNode node;
            node.role = QAccessible::MenuItem;
            node.name = choice.label;
            node.disabled = choice.disabled;
            setAccessibleNode(button, node);
            // The index is the row's place in the list given to open(), so an owner that filters
            // its options must map it back. The weak token is tested before `this` is touched,
            // because the button is deleted later than close() and may outlast the menu object.
            button->setOnClick([this, i, alive = std::weak_ptr<int>(alive_)] {
                if (!alive.expired()) choose(i);
            });
            buttons_.push_back(button);
            rows.push_back(button);
        }
        column->setBoxChildren(std::move(rows));
        auto* scroll = new ScrollItem(panel);
        scroll->setAxis(Axis::Vertical);
        // The column was made without a parent. The first call puts it in the visual tree and the
        // second gives the scroll item ownership, so it is destroyed along with the rest of the
        // overlay.
        column->setParentItem(scroll);
        column->setParent(scroll);
        scroll->setBoxChild(column);
        scroll_ = scroll;
        auto* limit = new ConstrainedItem(panel);
        // Counts each row at its minimum height. Five rows of 48 need 240; in a window 600 high
        // with the anchor's bottom at 400 and 16 of vertical padding, the room is 600 - 400 - 8 -
        // 16 = 176, so the list is cut to 176 and scrolls. The room is never taken as less than
        // one row.
        const double rowsHeight = look.itemHeight * static_cast<double>(choices_.size());
        // Without a height of its own the menu stays within the window below the field.
        const double room = std::max(look.itemHeight, host->window()->height() - anchor.bottom() - 8 - look.padding.vertical());
        limit->setExtra(BoxConstraints::tightFor(rowWidth, std::min(rowsHeight, look.maxHeight.value_or(room))));
        limit->setBoxChild(scroll);
        panel->setBoxChild(limit);
        overlay->setPanel(panel, anchor.bottomLeft());
        // A dismissal that starts in the overlay goes through dismiss(), so the owner hears of it
        // and can reset its open state or take the focus back.
        overlay->onDismiss = [this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) dismiss();
        };
        overlay->onKey = [this](QKeyEvent* e) { return key(e); };
        // A press elsewhere closes the menu and still reaches what lies below.
        overlay->setPassPressThrough(true);
        // Comes after the buttons and the scroll item are in place, since it marks one and scrolls
        // it into view. An index of -1 leaves nothing highlighted.
        setHighlight(highlight);
        // A field with an editor keeps the keyboard so typing can go on while the menu is open;
        // its keys then arrive through key() instead of the overlay.
        if (takeFocus) overlay->forceActiveFocus();
    }

    void close() {
        // Closing twice does nothing. The closed callback is not run here; dismiss() adds that for
        // closings the owner did not ask for.
        if (!overlay_) return;
        overlay_->setVisible(false);
        // Hidden at once but deleted later, because this can be reached from a click or key
        // handler of the overlay itself, which must not be destroyed while its code is still
        // running.
        overlay_->deleteLater();
        overlay_ = nullptr;
        buttons_.clear();
    }

    // The keys of an open menu: arrows, Home/End, Enter, Escape and type-ahead letters.
    bool key(QKeyEvent* e) {
        if (!isOpen()) return false;
        const int n = static_cast<int>(choices_.size());
        switch (e->key()) {
        case Qt::Key_Down: setHighlight(nextEnabled(highlight_, +1)); return true;
        // With nothing highlighted, Up starts from just past the end and so lands on the last
        // enabled row, as Down starts from -1 and lands on the first.
        case Qt::Key_Up: setHighlight(nextEnabled(highlight_ < 0 ? n : highlight_, -1)); return true;
        case Qt::Key_Home: setHighlight(nextEnabled(-1, +1)); return true;
        case Qt::Key_End: setHighlight(nextEnabled(n, -1)); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter with no highlight counts as a dismissal, so a user who has typed free text can
            // close the menu without choosing anything.
            if (highlight_ >= 0) choose(static_cast<std::size_t>(highlight_));
            else dismiss();
            return true;
        case Qt::Key_Escape: dismiss(); return true;
        default: break;
        }
        const QString text = e->text();
        // Keys that give no printable text, such as Tab or a lone Shift, are refused so the caller
        // can handle them. A space is printable and joins the prefix.
        if (text.isEmpty() || !text.at(0).isPrint()) return false;
        // Letters typed within a second of each other make one prefix.
        if (!typed_.isValid() || typed_.elapsed() > 1000) prefix_.clear();
        // Restarted with each letter, so the second is measured from the previous letter and not
        // from the first one.
        typed_.start();
        // Typing "g" and then "r" in time searches for "gr". If no label starts with that, the
        // highlight stays where it was, but the key still counts as used.
        prefix_ += text;
        highlightMatch(prefix_);
        return true;
    }

    // Highlights the first enabled choice whose label starts with `typed`; false when none does.
    bool highlightMatch(const QString& typed) {
        // Searches from the top each time, so among several matches the first enabled one wins
        // whatever is highlighted now.
        for (std::size_t i = 0; i < choices_.size(); ++i)
            if (!choices_[i].disabled && matches(choices_[i].label, typed)) {
                setHighlight(static_cast<int>(i));
                return true;
            }
        return false;
    }

private:
    // Walks from `from` in steps of `step` past disabled choices, without wrapping round. With
    // choice 1 of three disabled, Down from 0 gives 2, and Down from 2 finds nothing and returns
    // the current highlight. `from` may be -1 or the count, since the first step brings it into
    // range.
    int nextEnabled(int from, int step) const {
        const int n = static_cast<int>(choices_.size());
        for (int i = from + step; i >= 0 && i < n; i += step)
            if (!choices_[i].disabled) return i;
        return highlight_;
    }
    // The one place where the highlight changes, keeping the number, the buttons' selected state
    // and the scroll position in step.
    void setHighlight(int index) {
        highlight_ = index;
        for (std::size_t i = 0; i < buttons_.size(); ++i)
            if (buttons_[i]) buttons_[i]->setSelected(static_cast<int>(i) == index);
        if (index >= 0 && static_cast<std::size_t>(index) < buttons_.size() && buttons_[index] && scroll_)
            scroll_->reveal(buttons_[index], 0, QEasingCurve());
    }
    void choose(std::size_t index) {
        // Works on a copy because the callback may open this menu again, which replaces `chosen_`
        // while the function is still running.
        Chosen chosen = chosen_;
        // Dropped so that a choice is not reported as a dismissal too; the chosen callback has to
        // put the owner's open state right itself.
        closed_ = nullptr;
        // Closes before the callback runs, so the owner sees isOpen() as false and can move the
        // focus or open another menu.
        close();
        if (chosen) chosen(index);
    }
    void dismiss() {
        // Taken out of the member before closing, so the callback is held locally and may open the
        // menu again with a new one.
        Closed closed = std::move(closed_);
        close();
        if (closed) closed();
    }

    std::vector<Choice> choices_;
    std::vector<QPointer<ButtonItem>> buttons_;
    QPointer<MenuOverlayItem> overlay_;
    QPointer<ScrollItem> scroll_;
    Chosen chosen_;
    Closed closed_;
    int highlight_ = -1;
    QString prefix_;
    QElapsedTimer typed_;
    // A life token: callbacks hold weak copies of it, which expire when this object is destroyed.
    // It must not be handed out as a shared pointer, or they would take a destroyed menu for a
    // living one.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The Material 3 dropdown's field: an outlined (or filled) box with a floating label, the
// text (an editor when the field is editable) and the arrow. It takes focus from the
// keyboard and hands keys to the menu.
class DropdownFieldItem final : public BoxItem {
    Q_OBJECT
public:
    struct Look {
        bool filled = false;
        // Outline draws all four sides, Underline the bottom one, None no line. This is separate
        // from `filled`, which also decides where a floating label goes.
        enum class Lines { Outline, Underline, None } lines = Lines::Outline;
        QColor border, focusedBorder, error, fill, label, focusedLabel, helper, surface;
        TextStyleSpec text;
        double height = 56;
        double radius = 4;
        double width = 1.0, focusedWidth = 2.0;
        // The decoration texts' own styles, laid over the field's.
        std::optional<TextStyle> labelStyle, hintStyle, helperStyle, errorStyle;
        Qt::Alignment textAlign = Qt::AlignLeft;
        // Around the text: the start pad before it (after the leading icon), the end pad
        // before the arrow, and top and bottom within the field's height.
        EdgeInsets contentPadding = EdgeInsets::symmetric(16, 0);
    };

    explicit DropdownFieldItem(QQuickItem* parent = nullptr)
        : BoxItem(parent), frame_(new DecoratedBoxItem(this)), labelPatch_(new DecoratedBoxItem(this)), label_(new TextItem(this)),
          hint_(new TextItem(this)),
          shown_(new TextItem(this)), helper_(new TextItem(this)), arrow_(new IconBoxItem(this)) {
        setAcceptedMouseButtons(Qt::LeftButton);
        setActiveFocusOnTab(true);
        // As a focus scope the field can hold an editor child that has the real keyboard focus,
        // while the field still reports itself as active.
        setFlag(ItemIsFocusScope, true);
        shown_->setMaxLines(1);
        rebuildChildren();
    }

    QQuickItem* editor() const { return editor_; }
    void setEditable(bool editable) {
        // The renderers call this on each build. Leaving an unchanged editor alone keeps its text,
        // caret and focus.
        if (editable == (editor_ != nullptr)) return;
        if (editable) {
            editor_ = makeTextEditor(false);
            if (!editor_) return;
            editor_->setParent(this);
            editor_->setParentItem(this);
            // The filter sees presses and keys before the editor does, which lets arrows and Enter
            // drive the menu instead of the caret.
            editor_->installEventFilter(this);
            // Connected by name because the editor is known here only as a plain QQuickItem, whose
            // type has no such signal.
            connect(editor_, SIGNAL(textChanged()), this, SLOT(editorTextChanged()));
            connect(editor_, &QQuickItem::activeFocusChanged, this, [this](bool) { focusChanged(); });
        } else {
            editor_->deleteLater();
            editor_ = nullptr;
        }
        // The Tab stop belongs to the field only while it has no editor; otherwise Tab would stop
        // at the field as well as at what is inside it.
        setActiveFocusOnTab(!editable);
        shown_->setVisible(!editable);
        markNeedsLayout();
    }
    void setLook(const Look& look) {
        look_ = look;
        refresh();
    }
    void setTexts(const QString& label, const QString& hint, const QString& helper, const QString& error) {
        label_->setText(label);
        hint_->setText(hint);
        // The error takes the helper's place in the same text item, and this flag also switches
        // the line, label and helper to the error look in refresh().
        error_ = !error.isEmpty();
        helper_->setText(error_ ? error : helper);
        refresh();
    }
    void setArrow(std::int64_t closedIcon, std::int64_t openIcon) {
        // Zero means no icon. With a closed icon but a zero open one, the closed icon stays while
        // the menu is open.
        arrowClosed_ = closedIcon;
        arrowOpen_ = openIcon;
        refresh();
    }
    void setLeading(BoxItem* leading) {
        // Builds repeat this call, so the child list is rebuilt only for a different item. The
        // former item is not deleted here.
        if (leading == leading_) return;
        leading_ = leading;
        rebuildChildren();
    }
    void setOpen(bool open) {
        if (open == open_) return;
        open_ = open;
        refresh();
    }
    void setFixedWidth(std::optional<double> width) {
        if (width == fixedWidth_) return;
        fixedWidth_ = width;
        markNeedsLayout();
    }
    // Fills the width it is given (an expanded dropdown) instead of fitting its options.
    void setFillWidth(bool fill) {
        if (fill == fillWidth_) return;
        fillWidth_ = fill;
        markNeedsLayout();
    }
    void setNaturalTextWidth(double width) {
        if (width == naturalTextWidth_) return;
        naturalTextWidth_ = width;
        markNeedsLayout();
    }

    // The editor holds the text when there is one, otherwise the plain text item does; callers
    // need not know which.
    QString text() const { return editor_ ? editor_->property("text").toString() : shown_->text(); }
    // Replaces the text without reporting it as an edit.
    void setTextQuietly(const QString& text) {
        if (editor_) {
            // An equal text is left alone, since setting it again would throw the user's caret to
            // the end.
            if (editor_->property("text").toString() != text) {
                // Changing the editor's text emits its signal during the assignment, so the flag
                // has to be up before it and down after it for editorTextChanged() to skip onEdit.
                quiet_ = true;
                editor_->setProperty("text", text);
                editor_->setProperty("cursorPosition", int(text.size()));
                quiet_ = false;
            }
        } else {
            shown_->setText(text);
        }
        refresh();
    }
    // Where a menu hangs from, in window coordinates: the field down to its frame's bottom
    // (not the helper line, nor room an expanded field was given beyond its height).
    QRectF menuAnchor() const { return mapRectToScene(QRectF(0, 0, width(), frame_->y() + frame_->height())); }
    // Counts the field and its editor as one, so moving the focus between them is no change for
    // the outside.
    bool fieldHasFocus() const { return hasActiveFocus() || (editor_ && editor_->hasActiveFocus()); }
    void takeFocus() {
        if (editor_) editor_->forceActiveFocus(Qt::OtherFocusReason);
        else forceActiveFocus(Qt::OtherFocusReason);
    }

    std::function<void()> onToggle;          // a click or Down/Enter/Space on a closed field
    std::function<bool(QKeyEvent*)> onKey;   // keys while the menu is open
    // Called for changes the user makes in the editor, not for those made through
    // setTextQuietly().
    std::function<void(const QString&)> onEdit;
    std::function<void(bool)> onFocus;

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const double padX = 16, arrowBox = 24, gap = 12;
        const EdgeInsets& pad = look_.contentPadding;
        const double leadingBox = leading_ ? std::min(look_.height, 40.0) : 0;
        // The width that fits the widest option. A text width of 100 with the default pads gives
        // 100 + 32 + 24 + 12 = 168, and a leading icon in a 56-high field adds 40 for 208.
        const double natural = naturalTextWidth_ + pad.horizontal() + arrowBox + gap + leadingBox;
        // A fixed width wins, then filling the space offered, then the natural width with a floor
        // of 112. Filling needs a bounded width; without one the field falls back to its natural
        // size.
        const double w = fixedWidth_                               ? c.constrainWidth(*fixedWidth_)
                         : fillWidth_ && c.hasBoundedWidth()       ? c.maxWidth
                                                                   : c.constrainWidth(std::max(natural, 112.0));
        const double h = look_.height;
        // An outlined field's label floats on its top line: room for its upper half.
        const QSizeF ls = label_->layout(BoxConstraints::loose({w, h}));
        const double top = !look_.filled && !label_->text().isEmpty() ? std::ceil(ls.height() / 2) : 0.0;
        // The frame gets the field's height alone. The label's upper half and the helper line lie
        // outside it, which is why menuAnchor() measures from the frame.
        frame_->layout(BoxConstraints::tight({w, h}));
        placeChild(frame_, {0, top});
        double x = pad.left;
        if (leading_) {
            const QSizeF lead = leading_->layout(BoxConstraints::loose({leadingBox, h}));
            placeChild(leading_, {8 + (leadingBox - lead.width()) / 2, top + (h - lead.height()) / 2});
            // The leading box starts at 8 and is followed by a gap of 4, so a 40-wide box puts the
            // text at 52. The left content pad is not used in this case.
            x = 8 + leadingBox + 4;
        }
        // In a field 280 wide with the default pads and no leading icon, the text gets 280 - 16 -
        // 16 - 24 - 12 = 212. It is held at 0 when the field is too narrow.
        const double textWidth = std::max(0.0, w - x - pad.right - arrowBox - gap);
        const BoxConstraints loose = BoxConstraints::loose({textWidth, h});
        // The text sits in the middle of what the top and bottom pads leave.
        const double inner = std::max(0.0, h - pad.vertical());
        auto textTop = [&](double height) { return top + pad.top + (inner - height) / 2; };
        const QSizeF ss = shown_->layout(loose);
        placeChild(shown_, {x, textTop(ss.height())});
        const QSizeF hs = hint_->layout(loose);
        placeChild(hint_, {x, textTop(hs.height())});
        if (editor_) {
            // The editor is a plain Qt Quick item outside the box layout, so it is sized and
            // placed by hand to line up with the shown text and the hint.
            editor_->setWidth(textWidth);
            editor_->setHeight(editor_->implicitHeight());
            editor_->setPosition({x, textTop(editor_->implicitHeight())});
        }
        const bool up = floating();
        // A floating label sits 6 below the top of a filled field or is centred on an outlined
        // field's top line. At rest it stands where the text begins, so it moves past a leading
        // icon.
        const QPointF labelAt = up ? QPointF(pad.left, look_.filled ? 6.0 : top - ls.height() / 2) : QPointF(x, top + (h - ls.height()) / 2);
        placeChild(label_, labelAt);
        // The page's colour behind a label on the line, so the line stops on both sides of it.
        labelPatch_->setVisible(up && !look_.filled && !label_->text().isEmpty());
        // Four units wider than the label on each side, to leave a small gap between the text and
        // the broken line.
        labelPatch_->layout(BoxConstraints::tight({ls.width() + 8, ls.height()}));
        placeChild(labelPatch_, {labelAt.x() - 4, labelAt.y()});
        const QSizeF as = arrow_->layout(BoxConstraints::loose({arrowBox, h}));
        placeChild(arrow_, {w - padX - as.width() + 4, top + (h - as.height()) / 2});
        double total = top + h;
        // Laid out even when empty, so no box of ours is left waiting for a layout.
        const QSizeF helper = helper_->layout(BoxConstraints::loose({w - 2 * padX, 1e6}));
        placeChild(helper_, {padX, top + h + 4});
        // An empty helper takes no room. With a label that reserves 8, a height of 56 and a helper
        // 15 high, the total is 8 + 56 + 4 + 15 = 83.
        if (!helper_->text().isEmpty()) total += 4 + helper.height();
        return c.constrain({w, total});
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        // The focus comes first because onToggle may open a menu that takes the keyboard; in the
        // other order the field would pull it back from the menu.
        takeFocus();
        if (onToggle) onToggle();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (handleKey(e)) e->accept();
        else e->ignore();
    }
    void focusInEvent(QFocusEvent* e) override {
        BoxItem::focusInEvent(e);
        focusChanged();
    }
    void focusOutEvent(QFocusEvent* e) override {
        BoxItem::focusOutEvent(e);
        focusChanged();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A press on the editor opens or closes the menu too (and still places the caret).
        if (watched == editor_ && event->type() == QEvent::MouseButtonPress && onToggle) onToggle();
        // The editor's arrows and Enter drive the menu; other keys type.
        if (watched == editor_ && event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            const int key = k->key();
            // Just these keys are tried on the menu first. Letters, Space, Home and End stay with
            // the editor, where they type or move the caret.
            if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) &&
                handleKey(k))
                return true;
        }
        return BoxItem::eventFilter(watched, event);
    }

private slots:
    void editorTextChanged() {
        // Runs for quiet changes as well, because whether the label floats and the hint shows
        // depends on the text.
        refresh();
        if (!quiet_ && onEdit) onEdit(text());
    }

private:
    bool handleKey(QKeyEvent* e) {
        // An open menu gets the key first. What it declines falls through, but the opening keys
        // below are guarded by `open_` and cannot toggle it again.
        if (open_ && onKey && onKey(e)) return true;
        const int key = e->key();
        // Space opens a field without an editor; in an editable one it has to remain an ordinary
        // character.
        if (!open_ && (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter || (key == Qt::Key_Space && !editor_))) {
            if (onToggle) onToggle();
            // A letter on a closed menu opens it and jumps, as in the open one.
            return true;
        }
        if (!open_ && !editor_ && !e->text().isEmpty() && e->text().at(0).isLetterOrNumber() && onToggle) {
            onToggle();
            if (onKey) onKey(e);
            return true;
        }
        return false;
    }
    void focusChanged() {
        const bool f = fieldHasFocus();
        // Several focus events can arrive for one move between the field and its editor. Comparing
        // with the stored state passes on real changes alone, so focus and blur are not reported
        // in pairs.
        if (f == focused_) return;
        focused_ = f;
        refresh();
        if (onFocus) onFocus(f);
    }
    // A label rests inside the field only when nothing else would be written there. A hint makes
    // it float even when the field is empty and unfocused, since both would take the same place.
    bool floating() const { return !label_->text().isEmpty() && (focused_ || open_ || !text().isEmpty() || !hint_->text().isEmpty()); }
    void rebuildChildren() {
        // The patch has to come after the frame, whose line it covers, and before the label, which
        // must stay readable on top of it.
        std::vector<BoxItem*> kids{frame_, hint_, shown_, labelPatch_, label_, helper_, arrow_};
        if (leading_) {
            leading_->setParentItem(this);
            kids.push_back(leading_);
        }
        setBoxChildren(std::move(kids));
    }
    void refresh() {
        // An open menu counts as focus, because the menu of a field without an editor takes the
        // keyboard and the field would otherwise lose its highlight.
        const bool f = focused_ || open_;
        BoxPaint paint;
        const QColor side = error_ ? look_.error : f ? look_.focusedBorder : look_.border;
        // An error is drawn with the focused width even when the field is not focused, so it
        // stands out by more than colour.
        const double width = f || error_ ? look_.focusedWidth : look_.width;
        if (look_.filled) paint.color = look_.fill;
        if (look_.lines == Look::Lines::Outline) {
            paint.radius = BorderRadius::circular(look_.radius);
            paint.border.fill(BorderSidePaint{side, width});
        } else {
            // Without an outline just the top corners are rounded, leaving the bottom edge
            // straight for the underline.
            paint.radius = BorderRadius{Radius::circular(look_.radius), Radius::circular(look_.radius), {}, {}};
            if (look_.lines == Look::Lines::Underline) paint.border[3] = BorderSidePaint{side, width};
        }
        frame_->setBoxPaint(paint);
        // The outlined field's label sits on the border; a patch of the page colour
        // is not drawn under it, so keep it small and on the line.
        TextStyleSpec labelStyle = look_.text;
        // A floating label shrinks to 12 and a resting one matches the field's text. Because the
        // size depends on the state, changes of text, focus and menu all come through refresh().
        labelStyle.size = floating() ? 12.0 : look_.text.size;
        labelStyle.color = error_ ? look_.error : f ? look_.focusedLabel : look_.label;
        if (look_.labelStyle) labelStyle = applyTextStyle(*look_.labelStyle, labelStyle);
        label_->setStyle(labelStyle);
        label_->setVisible(!label_->text().isEmpty());
        BoxPaint patch;
        patch.color = look_.surface;
        labelPatch_->setBoxPaint(patch);
        TextStyleSpec hintStyle = look_.text;
        hintStyle.color = look_.helper;
        if (look_.hintStyle) hintStyle = applyTextStyle(*look_.hintStyle, hintStyle);
        hint_->setStyle(hintStyle);
        // The hint gives way to any text. With a label present it waits for focus or an open menu,
        // and without one it shows whenever the field is empty.
        hint_->setVisible(text().isEmpty() && (f || label_->text().isEmpty()));
        shown_->setStyle(look_.text);
        shown_->setAlignment(look_.textAlign);
        TextStyleSpec small = look_.text;
        small.size = 12;
        small.color = error_ ? look_.error : look_.helper;
        if (const auto& own = error_ ? look_.errorStyle : look_.helperStyle) small = applyTextStyle(*own, small);
        helper_->setStyle(small);
        const std::int64_t code = open_ && arrowOpen_ ? arrowOpen_ : arrowClosed_;
        TextStyleSpec glyph;
        glyph.size = 24;
        glyph.color = look_.helper;
        if (auto g = iconGlyph(code)) {
            glyph.family = iconFontFamily(g->font);
            arrow_->glyph()->setText(g->text());
        }
        arrow_->setSize(24);
        arrow_->glyph()->setStyle(glyph);
        arrow_->setVisible(code != 0);
        if (editor_) {
            QFont font;
            if (!look_.text.family.isEmpty()) font.setFamily(look_.text.family);
            font.setPixelSize(fontPixelSize(look_.text.size));
            // The editor is set up through named properties because its concrete type is not known
            // here.
            editor_->setProperty("font", font);
            editor_->setProperty("color", look_.text.color);
            // The look's alignment may carry vertical flags as well, and this property takes the
            // horizontal part alone.
            editor_->setProperty("horizontalAlignment", int(look_.textAlign & Qt::AlignHorizontal_Mask));
        }
        markNeedsLayout();
    }

    DecoratedBoxItem* frame_;
    DecoratedBoxItem* labelPatch_;
    TextItem* label_;
    TextItem* hint_;
    TextItem* shown_;
    TextItem* helper_;
    IconBoxItem* arrow_;
    QPointer<BoxItem> leading_;
    QPointer<QQuickItem> editor_;
    Look look_;
    std::optional<double> fixedWidth_;
    bool fillWidth_ = false;
    double naturalTextWidth_ = 0;
    std::int64_t arrowClosed_ = 0, arrowOpen_ = 0;
    bool error_ = false, focused_ = false, open_ = false, quiet_ = false;
};

namespace {

// The options of a dropdown in order; each rebuilds the dropdown when it changes.
std::vector<Choice> readChoices(const Control& c, bool m2) {
    std::vector<Choice> out;
    // A disabled dropdown disables each of its choices, whatever the option itself says.
    const bool allDisabled = c.disabled();
    for (const ControlPtr& option : c.children("options")) {
        option->setNotifyParent(true);
        const auto key = getString(*option, "key", std::nullopt);
        const auto text = getString(*option, "text", std::nullopt);
        Choice choice;
        if (m2) {
            // The older button falls back to the option's id when it has neither.
            choice.value = key ? *key : text ? *text : std::to_string(option->id());
            choice.label = QString::fromStdString(text ? *text : choice.value);
        } else {
            // An option with neither key nor text is left out, so a position in this list can
            // differ from its position in "options". Indexes used with the result refer to this
            // list.
            if (!key && !text) continue;
            choice.value = key ? *key : *text;
            choice.label = QString::fromStdString(text ? *text : *key);
        }
        choice.disabled = allDisabled || option->disabled();
        choice.option = option;
        choice.leadingIcon = option->get("leading_icon");
        out.push_back(std::move(choice));
    }
    return out;
}

// Returns the first match when several options share a value, and -1 when there is no value or no
// option has it. Callers test for a negative index before using it.
int indexOfValue(const std::vector<Choice>& choices, const std::optional<std::string>& value) {
    if (!value) return -1;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == *value) return static_cast<int>(i);
    return -1;
}

// The metrics of text drawn in `style`.
QFontMetricsF metricsOf(const TextStyleSpec& style) {
    // Asks a real text item for its font, so the measurement uses the same font choice as the
    // drawing.
    TextItem probe;
    probe.setStyle(style);
    return QFontMetricsF(probe.font());
}

// Measures every option rather than the chosen one, so the field does not change width with the
// selection. It is rounded up so a fraction cannot clip the last letter, and is 0 for an empty
// list.
double widestLabel(const std::vector<Choice>& choices, const TextStyleSpec& style) {
    const QFontMetricsF metrics = metricsOf(style);
    double w = 0;
    for (const Choice& c : choices) w = std::max(w, metrics.horizontalAdvance(c.label));
    return std::ceil(w);
}

// ---- Dropdown (Material 3) -------------------------------------------------------------------

// The field's lines from "border" and the legacy border properties: the kind and radius of
// the enabled border, the colours and widths of the enabled, focused and error ones. A
// border given without a side keeps the theme's colours.
void applyBorders(const Control& c, const FormFieldBorders& b, DropdownFieldItem::Look& look) {
    // Tells whether the page named a side, through the legacy property or a "side" within
    // "border". Without this test, a border that sets just its shape would replace the theme's
    // colours with the side's own values.
    auto sideGiven = [&c](const char* legacy) {
        const Map* border = c.get("border").ifMap();
        return !c.get(legacy).isNull() || (border && !border->get("side").isNull());
    };
    using Lines = DropdownFieldItem::Look::Lines;
    // The enabled border is preferred and the general one stands in for it.
    const std::optional<InputBorder> base = b.enabledBorder ? b.enabledBorder : b.border;
    if (base) {
        look.lines = base->isNone() ? Lines::None : base->kind == InputBorder::Kind::Underline ? Lines::Underline : Lines::Outline;
        if (!base->isNone()) {
            // The field has one radius for its corners, so the top left one is taken for all.
            look.radius = base->radius.topLeft.x;
            if (sideGiven("border_color")) look.border = base->side.color;
            if (sideGiven("border_width")) look.width = base->side.width;
        }
    } else if (look.filled) {
        look.lines = Lines::Underline;
    }
    // A focused border of kind none changes nothing here: the line kind comes from the enabled
    // border, and the theme's focused colour and width remain.
    if (b.focusedBorder && !b.focusedBorder->isNone()) {
        if (sideGiven("focused_border_color")) look.focusedBorder = b.focusedBorder->side.color;
        if (sideGiven("focused_border_width")) look.focusedWidth = b.focusedBorder->side.width;
    }
    if (b.errorBorder && !b.errorBorder->isNone() && sideGiven("error_border_color")) look.error = b.errorBorder->side.color;
}

class DropdownControl final : public ControlRenderer {
public:
    // The listener captures this object, so its id is kept and the destructor removes it. A focus
    // call is answered even when no field has been built yet.
    DropdownControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        methods_ = control->addInvokeMethodListener([this](const std::string& method, const Value&, MethodReply reply) {
            if (method != "focus") return reply.reject("Unknown Dropdown method: " + method);
            if (field_) field_->takeFocus();
            reply.resolve(Value());
        });
    }
    ~DropdownControl() override {
        // The control may already be gone when its renderer is destroyed, and then there is
        // nothing to unregister from.
        if (auto c = control()) c->removeInvokeMethodListener(methods_);
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        choices_ = readChoices(c, false);
        editable_ = getBool(c, "editable", false);
        filter_ = getBool(c, "enable_filter", false);
        search_ = getBool(c, "enable_search", true);

        auto* field = ctx.item<DropdownFieldItem>("field");
        field_ = field;
        // Tells the first build from later ones. Only the first takes the initial text and the
        // autofocus; repeating either would overwrite typing or steal the focus.
        const bool fresh = !built_;
        // Must come before the texts are set, since it decides whether they go to an editor or to
        // the plain text item.
        field->setEditable(editable_);
        rules_ = TypingRules::of(c);
        if (QQuickItem* editor = field->editor()) editor->setProperty("inputMethodHints", int(rules_.hints()));

        // The field's decoration, read as every input field's is. Its colour is "fill_color"
        // alone: a dropdown's "bgcolor" colours the menu.
        const InputDecoration decoration =
            buildInputDecoration(c, t, field->fieldHasFocus(), std::nullopt, 0, themeHasInputBorder(ctx.theme()));
        const bool dense = decoration.dense.value_or(false);
        DropdownFieldItem::Look look;
        look.filled = decoration.filled.value_or(false);
        look.border = roleColor(t, "outline");
        look.focusedBorder = roleColor(t, "primary");
        look.error = roleColor(t, "error");
        look.fill = getColor(c, "fill_color", t).value_or(roleColor(t, "surfacecontainerhighest"));
        look.label = look.helper = roleColor(t, "onsurfacevariant");
        look.focusedLabel = roleColor(t, "primary");
        look.surface = roleColor(t, "surface");
        look.text.size = 16;
        look.text.color = roleColor(t, "onsurface");
        const DropdownThemeData& theme = ctx.theme().components.dropdown;
        // Later steps win: the theme's style, then "text_style", then "text_size" and "color".
        // Fading for a disabled control comes last so that it acts on whichever colour was chosen.
        if (theme.textStyle) look.text = applyTextStyle(*theme.textStyle, look.text);
        if (auto style = getTextStyle(c, "text_style", t)) look.text = applyTextStyle(*style, look.text);
        if (auto size = getDouble(c, "text_size", std::nullopt)) look.text.size = *size;
        if (auto color = getColor(c, "color", t)) look.text.color = *color;
        if (c.disabled()) look.text.color = withAlpha(look.text.color, 0.38);
        // Without a height of its own, padding given for the text sets the field's height.
        if (decoration.contentPadding) {
            look.contentPadding = *decoration.contentPadding;
            // A measured text height of 18.4 with 10 above and below gives 19 + 20 = 39. An
            // explicit "height" below still replaces the result.
            look.height = std::ceil(metricsOf(look.text).height()) + look.contentPadding.vertical();
        } else {
            look.height = dense ? 48.0 : 56.0;
        }
        look.height = getDouble(c, "height", look.height);
        // Needs `filled` and the theme's colours already in the look: it reads the first to pick a
        // default line and overwrites the second only where the page asks.
        applyBorders(c, decoration.borders, look);
        look.labelStyle = getTextStyle(c, "label_style", t);
        look.hintStyle = getTextStyle(c, "hint_style", t);
        look.helperStyle = getTextStyle(c, "helper_style", t);
        look.errorStyle = getTextStyle(c, "error_style", t);
        if (auto align = getTextAlign(c, "text_align")) look.textAlign = toQtAlignment(*align, ctx.direction());
        field->setLook(look);
        const Value label = c.get("label");
        field->setTexts(label.isString() ? QString::fromStdString(label.asString()) : QString(),
                        QString::fromStdString(getString(c, "hint_text")), QString::fromStdString(getString(c, "helper_text")),
                        QString::fromStdString(getString(c, "error_text")));
        const Value trailing = c.get("trailing_icon");
        const Value selectedTrailing = c.get("selected_trailing_icon");
        field->setArrow(trailing.ifInt() ? *trailing.ifInt() : materialIcon("arrow_drop_down"),
                        selectedTrailing.ifInt() ? *selectedTrailing.ifInt() : materialIcon("arrow_drop_up"));
        const Value leading = c.get("leading_icon");
        if (auto* code = leading.ifInt()) field->setLeading(buildIcon(ctx, "leading", *code, 24.0, look.helper));
        else if (Control::controlOf(leading)) field->setLeading(ctx.buildWidget("leading_icon"));
        else field->setLeading(nullptr);
        // Measured with the final text style, after size and font overrides, or the widest option
        // might not fit.
        field->setNaturalTextWidth(widestLabel(choices_, look.text));
        field->setFixedWidth(getDouble(c, "width", std::nullopt));
        // Expanded, the field and so its menu fill the width less "expanded_insets".
        const bool expanded = getExpand(c) >= 1;
        field->setFillWidth(expanded);
        field->setEnabled(!c.disabled());

        // The menu: the theme's menu style, the control's over it, then "bgcolor" and
        // "elevation" over both.
        MenuStyle menuStyle = theme.menuStyle.value_or(MenuStyle{});
        if (auto own = getMenuStyle(c, "menu_style", t)) menuStyle = menuStyle.merged(*own);
        if (auto bg = getWidgetStateColor(c, "bgcolor", t)) menuStyle.backgroundColor = *bg;
        if (auto elevation = getWidgetStateDouble(c, "elevation")) menuStyle.elevation = *elevation;
        // Starts again from the defaults, so a style property removed since the last build does
        // not leave its value behind.
        menuLook_ = ChoiceMenu::Look{};
        menuLook_.background = roleColor(t, "surfacecontainer");
        // The style is resolved for no particular state, as the menu panel has none of its own.
        // Where it gives no colour, the theme's stays.
        if (menuStyle.backgroundColor)
            if (auto v = menuStyle.backgroundColor->resolve({})) menuLook_.background = *v;
        if (menuStyle.elevation) menuLook_.elevation = menuStyle.elevation->resolve({}).value_or(menuLook_.elevation);
        if (menuStyle.shadowColor) menuLook_.shadow = menuStyle.shadowColor->resolve({}).value_or(menuLook_.shadow);
        if (menuStyle.padding)
            if (auto v = menuStyle.padding->resolve({})) menuLook_.padding = *v;
        if (menuStyle.shape)
            if (auto v = menuStyle.shape->resolve({})) menuLook_.radius = v->radius;
        if (menuStyle.side)
            if (auto v = menuStyle.side->resolve({})) menuLook_.side = *v;
        menuLook_.foreground = roleColor(t, "onsurface");
        menuLook_.highlight = withAlpha(menuLook_.foreground, 0.12);
        menuLook_.maxHeight = getDouble(c, "menu_height", std::nullopt);
        menuLook_.minWidth = getDouble(c, "menu_width", 112.0);

        // Steps 1-2: the field follows the selected option when the selection changed.
        const int selected = indexOfValue(choices_, getString(c, "value", std::nullopt));
        if (fresh) {
            // An explicit "text" wins, then the selected option's label, then the raw "value", so
            // a value that matches no option is still visible.
            const auto text = getString(c, "text", std::nullopt);
            const std::string initial = text ? *text : getString(c, "value");
            field->setTextQuietly(selected >= 0 && !text ? choices_[selected].label : QString::fromStdString(initial));
            lastText_ = field->text();
        }
        const std::optional<std::string> selectedValue = selected >= 0 ? std::optional<std::string>(choices_[selected].value) : std::nullopt;
        // Reacts to a change of selection rather than to each build, so typed text survives
        // rebuilds caused by other properties. Losing a former selection clears the field, while
        // having none before and after leaves it alone.
        if (!fresh && selectedValue != selectedValue_) {
            if (selected >= 0 && field->text() != choices_[selected].label) setFieldQuietly(*cp, choices_[selected].label);
            else if (selected < 0 && selectedValue_ && !field->text().isEmpty()) setFieldQuietly(*cp, QString());
        }
        selectedValue_ = selectedValue;
        built_ = true;

        std::weak_ptr<Control> weak = cp;
        auto alive = std::weak_ptr<int>(alive_);
        // The callbacks stay on the field item, so they hold weak references and test them before
        // touching the renderer or the control.
        field->onToggle = [this, alive] {
            if (alive.expired()) return;
            if (menu_.isOpen()) closeMenu();
            else openMenu(QString());
        };
        field->onKey = [this](QKeyEvent* e) { return menu_.key(e); };
        field->onEdit = [this, weak, alive](const QString& typed) {
            if (alive.expired() || !field_) return;
            auto control = weak.lock();
            if (!control) return;
            // The typing rules first: a refused edit puts the last text back.
            const QString text = rules_.enforce(field_->editor(), lastText_, typed, [this](const QString& t) { field_->setTextQuietly(t); });
            // Step 5: a user edit writes "text" back and is reported.
            if (text != lastText_) {
                // Stored before the control is told, so that anything the update sets off already
                // sees the accepted text.
                lastText_ = text;
                control->updateProperties(Map{{"text", text.toStdString()}});
                control->triggerEvent("text_change", Value(text.toStdString()));
            }
            // Each edit opens the menu afresh with the new text, which is how the filtered list
            // and the highlight follow the typing. With both options off, typing does not open it.
            if (filter_ || search_) openMenu(text);
        };
        field->onFocus = focusEvents(cp);
        if (getBool(c, "autofocus", false) && fresh) {
            // Queued because the field is still being built here and is taken up by the layout
            // after this returns. The guarded pointer covers a field removed before the call
            // arrives.
            QPointer<DropdownFieldItem> target = field;
            QMetaObject::invokeMethod(field, [target] { if (target) target->takeFocus(); }, Qt::QueuedConnection);
        }
        if (!expanded) return ctx.layoutControl(field);
        auto* insets = ctx.item<PaddingItem>("expanded_insets");
        insets->setPadding(getEdgeInsets(c, "expanded_insets").value_or(EdgeInsets{}));
        insets->setBoxChild(field);
        return ctx.layoutControl(insets);
    }

private:
    void setFieldQuietly(Control& c, const QString& text) {
        // The field and the remembered text change together, so the user's next edit is compared
        // with what is really in the field.
        field_->setTextQuietly(text);
        lastText_ = text;
        c.updateProperties(Map{{"text", text.toStdString()}}, false, false);
    }

    void openMenu(const QString& typed) {
        if (!field_ || !field_->window() || !field_->isEnabled()) return;
        // Filtering shows the options containing the text, unless it is the chosen label.
        std::vector<Choice> shown;
        // For each row shown, its index in `choices_`. With Red, Green and Grey and "gre" typed,
        // the rows are Green and Grey and this holds 1 and 2, so choosing row 0 selects option 1.
        std::vector<std::size_t> map;
        const int selected = indexOfValue(choices_, selectedValue_);
        // Text equal to the chosen label is not treated as a search, otherwise opening the menu
        // after a choice would offer little but that choice.
        const bool filtering = filter_ && editable_ && !typed.isEmpty() && !(selected >= 0 && choices_[selected].label == typed);
        for (std::size_t i = 0; i < choices_.size(); ++i) {
            if (filtering && !choices_[i].label.contains(typed, Qt::CaseInsensitive)) continue;
            shown.push_back(choices_[i]);
            map.push_back(i);
        }
        int highlight = -1;
        // Translates the selected option into its row; it stays -1 when filtering has hidden that
        // option.
        for (std::size_t i = 0; i < map.size(); ++i)
            if (static_cast<int>(map[i]) == selected) highlight = static_cast<int>(i);
        const QRectF anchor = field_->menuAnchor();
        // Read before open(), which closes any menu already showing.
        const bool wasOpen = menu_.isOpen();
        menu_.open(field_, std::move(shown), menuLook_, anchor, highlight, !editable_,
                   [this, map, alive = std::weak_ptr<int>(alive_)](std::size_t index) {
                       if (!alive.expired()) choose(map.at(index));
                   },
                   [this, alive = std::weak_ptr<int>(alive_)] {
                       if (!alive.expired() && field_) field_->setOpen(false);
                   });
        // Runs after the menu exists and replaces the highlight of the selected option with the
        // first label starting with the text. Without a match the earlier highlight stays.
        if (search_ && editable_ && !typed.isEmpty()) menu_.highlightMatch(typed);
        // Asks the menu instead of assuming success, since it does not open without a window.
        field_->setOpen(menu_.isOpen());
        if (!editable_ && !wasOpen) field_->setFocus(false);
    }

    void closeMenu() {
        menu_.close();
        if (field_) {
            // close() does not call back, so the field's open look is reset here by hand.
            field_->setOpen(false);
            field_->takeFocus();
        }
    }

    // Step 4: the user chose an option.
    void choose(std::size_t index) {
        auto c = control();
        if (!c || !field_ || index >= choices_.size()) return;
        const Choice& choice = choices_[index];
        field_->setOpen(false);
        field_->takeFocus();
        // Recorded before the value is written, so the build that follows finds no new selection
        // and does not set the text a second time.
        selectedValue_ = choice.value;
        setFieldQuietly(*c, choice.label);
        c->updateProperties(Map{{"value", choice.value}});
        c->triggerEvent("select", Value(choice.value));
    }

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ListenerId methods_ = 0;
    QPointer<DropdownFieldItem> field_;
    // The field's key callback and the menu's own callbacks lead back to this renderer, so menu
    // and field state have to be changed together, as openMenu() and closeMenu() do.
    ChoiceMenu menu_;
    ChoiceMenu::Look menuLook_;
    std::vector<Choice> choices_;
    // The selection the field's text last followed; empty when "value" names none of the options.
    std::optional<std::string> selectedValue_;
    TypingRules rules_;
    // The last text accepted. The typing rules go back to it when they refuse an edit, and it
    // tells a real change from a repeated signal.
    QString lastText_;
    bool built_ = false, editable_ = false, filter_ = false, search_ = true;
};

// ---- DropdownM2 ------------------------------------------------------------------------------

class DropdownM2Control final : public ControlRenderer {
public:
    DropdownM2Control(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        methods_ = control->addInvokeMethodListener([this](const std::string& method, const Value&, MethodReply reply) {
            if (method != "focus") return reply.reject("Unknown DropdownM2 method: " + method);
            if (button_) button_->requestFocus();
            reply.resolve(Value());
        });
    }
    ~DropdownM2Control() override {
        if (auto c = control()) c->removeInvokeMethodListener(methods_);
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        choices_ = readChoices(c, true);
        const int selected = indexOfValue(choices_, getString(c, "value", std::nullopt));
        const bool disabled = c.disabled();

        TextStyleSpec style;
        style.size = 16;
        style.color = roleColor(t, "onsurface");
        if (auto s = getTextStyle(c, "text_style", t)) style = applyTextStyle(*s, style);
        if (auto size = getDouble(c, "text_size", std::nullopt)) style.size = *size;
        const QColor color = getColor(c, "color", t).value_or(style.color);
        const QColor focused = getColor(c, "focused_color", t).value_or(color);
        // Fading for a disabled button goes before the focus colour, so a button disabled while
        // focused still looks disabled.
        style.color = disabled ? withAlpha(color, 0.38) : focused_ ? focused : color;

        BoxItem* face = nullptr;
        if (selected >= 0) {
            auto* text = ctx.item<TextItem>("selected");
            text->setStyle(style);
            text->setText(choices_[selected].label);
            text->setMaxLines(1);
            face = text;
        } else {
            // The disabled hint is used only when it is a control; otherwise the plain hint serves
            // for both states. With no hint at all an empty box stands in, so the row still has
            // its first child.
            face = ctx.buildWidget(disabled && Control::controlOf(c.get("disabled_hint")) ? "disabled_hint" : "hint");
            if (!face) face = ctx.item<BoxItem>("empty");
        }
        const QColor iconColor = disabled ? getColor(c, "select_icon_disabled_color", t).value_or(withAlpha(style.color, 0.38))
                                          : getColor(c, "select_icon_enabled_color", t).value_or(roleColor(t, "onsurfacevariant"));
        const Value selectIcon = c.get("select_icon");
        BoxItem* icon = Control::controlOf(selectIcon)
                            ? ctx.buildWidget("select_icon")
                            : buildIcon(ctx, "arrow", selectIcon.ifInt() ? *selectIcon.ifInt() : materialIcon("arrow_drop_down"),
                                        getDouble(c, "select_icon_size", 24.0), iconColor);
        auto* align = ctx.item<AlignItem>("align");
        align->setAlignment(getAlignment(c, "alignment").value_or(Alignment::centerLeft));
        align->setBoxChild(face);
        auto* rowItem = ctx.item<FlexItem>("row");
        FlexParams p;
        p.axis = Axis::Horizontal;
        p.crossAlignment = CrossAxisAlignment::Center;
        p.direction = ctx.direction();
        rowItem->setParams(p);
        BoxItem::ParentData grow;
        // The face takes the spare width, which pushes the arrow to the far end of the button.
        grow.flex = 1;
        align->setParentData(grow);
        rowItem->setBoxChildren({align, icon});

        auto* button = ctx.item<ButtonItem>("button");
        button_ = button;
        button->setContent(rowItem);
        button->setPadding(getEdgeInsets(c, "padding").value_or(EdgeInsets::symmetric(12, 0)));
        SizeLimits limits;
        limits.minHeight = 48;
        // Without a width and in unbounded space, the button is 300 wide.
        if (c.get("width").isNull()) limits.maxWidth = 300, limits.minWidth = 300;
        button->setSizeLimits(limits);
        const QColor overlayBase = roleColor(t, "onsurface");
        const QColor line = roleColor(t, "onsurfacevariant");
        button->setLook([overlayBase, line](WidgetStates s) {
            ButtonLook l;
            l.overlay = stateLayer(overlayBase, s);
            l.side = BorderSidePaint{line, 1.0};
            l.radius = BorderRadius::circular(4);
            return l;
        });
        // A button with no options cannot be pressed, so no empty menu opens from it.
        button->setInteractive(!disabled && !choices_.empty());
        std::weak_ptr<Control> weak = cp;
        auto alive = std::weak_ptr<int>(alive_);
        button->setOnClick([this, weak, alive] {
            if (alive.expired()) return;
            if (auto control = weak.lock()) control->triggerEvent("click");
            openMenu();
        });
        button->setOnFocusChange([this, weak, alive](bool f) {
            if (alive.expired()) return;
            auto control = weak.lock();
            if (!control) return;
            // Set before the notification, because the rebuild it asks for reads this flag to pick
            // the text colour.
            focused_ = f;
            control->notify();  // "focused_color" follows the focus
            control->triggerEvent(f ? "focus" : "blur");
        });
        if (getBool(c, "autofocus", false) && !autofocused_) {
            // Autofocus happens once in the renderer's life; repeating it on each build would pull
            // the focus back from wherever the user had moved.
            autofocused_ = true;
            button->focusWhenShown();
        }

        menuLook_.background = getColor(c, "bgcolor", t).value_or(roleColor(t, "surfacecontainer"));
        menuLook_.foreground = roleColor(t, "onsurface");
        menuLook_.highlight = withAlpha(menuLook_.foreground, 0.12);
        menuLook_.itemHeight = getDouble(c, "item_height", 48.0);
        menuLook_.elevation = getDouble(c, "elevation", 8.0);
        menuLook_.maxHeight = getDouble(c, "max_menu_height", std::nullopt);
        menuLook_.radius = getBorderRadius(c, "menu_border_radius").value_or(getBorderRadius(c, "border_radius").value_or(BorderRadius::circular(4)));
        // Kept for openMenu(), which runs later from a click and needs the row to place over the
        // button.
        selected_ = selected;
        return ctx.layoutControl(button);
    }

private:
    void openMenu() {
        if (!button_ || !button_->window()) return;
        // The menu opens over the button, the selected item where the button shows it.
        QRectF anchor = button_->mapRectToScene(QRectF(0, 0, button_->width(), button_->height()));
        // The menu opens at the anchor's bottom edge, so the anchor is moved up. With the button
        // at 300 and 48 high, padding 8, rows of 48 and row 2 selected, its top is 300 - 48 - 8 -
        // 96 = 148 and its bottom 196; row 2 then starts at 196 + 8 + 96 = 300, over the button.
        // No selection counts as row 0.
        anchor.moveTop(anchor.top() - anchor.height() - menuLook_.padding.top - std::max(0, selected_) * menuLook_.itemHeight);
        menu_.open(button_, choices_, menuLook_, anchor, selected_, true,
                   [this, alive = std::weak_ptr<int>(alive_)](std::size_t index) {
                       if (!alive.expired()) choose(index);
                   },
                   [this, alive = std::weak_ptr<int>(alive_)] {
                       // The overlay held the keyboard while open, so a dismissal hands it back to
                       // the button.
                       if (!alive.expired() && button_) button_->requestFocus();
                   });
    }

    void choose(std::size_t index) {
        auto c = control();
        if (!c || index >= choices_.size()) return;
        // A choice does not run the closed callback, so the focus is returned here as well.
        if (button_) button_->requestFocus();
        const Choice& choice = choices_[index];
        c->updateProperties(Map{{"value", choice.value}}, true);
        c->triggerEvent("change", Value(choice.value));
        // The option's own click follows the dropdown's "change". The option may have been removed
        // in the meantime, hence the lock.
        if (auto option = choice.option.lock()) option->triggerEvent("click");
    }

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ListenerId methods_ = 0;
    QPointer<ButtonItem> button_;
    ChoiceMenu menu_;
    ChoiceMenu::Look menuLook_;
    std::vector<Choice> choices_;
    int selected_ = -1;
    bool focused_ = false, autofocused_ = false;
};

// ---- AutoComplete ----------------------------------------------------------------------------

struct Suggestion {
    // The key is what typing is matched against; the value is what the list shows and what goes
    // into the field.
    std::string key, value;
};

// The "suggestions" list: a missing key takes the value and a missing value the key; an
// element with neither is skipped.
std::vector<Suggestion> readSuggestions(const Control& c) {
    std::vector<Suggestion> out;
    const List* list = c.get("suggestions").ifList();
    if (!list) return out;
    // Null becomes an empty string so the fallback below can spot it, and numbers or other values
    // are turned into text.
    auto text = [](const Value& v) { return v.isNull() ? std::string() : v.isString() ? v.asString() : v.toString(); };
    for (const Value& element : *list) {
        const Map* m = element.ifMap();
        if (!m) continue;
        std::string key = text(m->get("key")), value = text(m->get("value"));
        if (key.empty() && value.empty()) continue;
        // After these two lines neither is empty: an element with just the key "fr" gets "fr" as
        // its value too.
        if (key.empty()) key = value;
        if (value.empty()) value = key;
        out.push_back({std::move(key), std::move(value)});
    }
    return out;
}

class AutoCompleteControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        suggestions_ = readSuggestions(c);
        auto* field = ctx.item<DropdownFieldItem>("field");
        field_ = field;
        field->setEditable(true);
        DropdownFieldItem::Look look;
        look.filled = true;
        look.border = roleColor(t, "onsurfacevariant");
        look.focusedBorder = roleColor(t, "primary");
        look.error = roleColor(t, "error");
        look.fill = QColor(Qt::transparent);
        look.label = look.helper = roleColor(t, "onsurfacevariant");
        look.focusedLabel = roleColor(t, "primary");
        look.text.size = 16;
        look.text.color = roleColor(t, "onsurface");
        field->setLook(look);
        field->setArrow(0, 0);
        field->setEnabled(!c.disabled());
        menuLook_.background = roleColor(t, "surfacecontainer");
        menuLook_.foreground = roleColor(t, "onsurface");
        menuLook_.highlight = withAlpha(menuLook_.foreground, 0.12);
        menuLook_.maxHeight = getDouble(c, "suggestions_max_height", 200.0);

        // A new backend value goes into the field, caret at the end, not as an edit.
        const QString value = QString::fromStdString(getString(c, "value"));
        // Compares with the last known text rather than the field, so the echo of the user's own
        // typing does not reset the text and move the caret.
        if (!built_ || value != lastValue_) {
            field->setTextQuietly(value);
            lastValue_ = value;
        }
        built_ = true;
        std::weak_ptr<Control> weak = cp;
        auto alive = std::weak_ptr<int>(alive_);
        field->onEdit = [this, weak, alive](const QString& text) {
            if (alive.expired()) return;
            auto control = weak.lock();
            if (!control) return;
            if (text != lastValue_) {
                // Recorded before the update goes out, so a rebuild it causes sees the same value
                // and leaves the editor alone.
                lastValue_ = text;
                control->updateProperties(Map{{"value", text.toStdString()}});
                control->triggerEvent("change", Value(text.toStdString()));
            }
            showOptions(text);
        };
        // Set to do nothing on purpose: a click or Down on the closed field opens no list, which
        // appears through typing alone.
        field->onToggle = [] {};
        field->onKey = [this](QKeyEvent* e) { return menu_.key(e); };
        field->onFocus = focusEvents(cp);
        return ctx.layoutControl(field);
    }

private:
    // The suggestions whose key contains the text, both lower-cased; none for an empty field.
    void showOptions(const QString& text) {
        // Rebuilt along with the choices, because a chosen row number has meaning only against the
        // list last shown.
        shown_.clear();
        std::vector<Choice> choices;
        const QString typed = text.toLower();
        // The empty-text test is part of the loop condition, so clearing the field gives no rows
        // and leads to the closing branch below.
        for (std::size_t i = 0; i < suggestions_.size() && !typed.isEmpty(); ++i) {
            // Matches anywhere in the key, though the row shows the value: with key "uk" and value
            // "Britain", typing "k" lists Britain and typing "brit" does not.
            if (!QString::fromStdString(suggestions_[i].key).toLower().contains(typed)) continue;
            shown_.push_back(i);
            Choice choice;
            choice.value = suggestions_[i].value;
            choice.label = QString::fromStdString(suggestions_[i].value);
            choices.push_back(std::move(choice));
        }
        if (choices.empty() || !field_ || !field_->window()) {
            // Closing this way does not call back, so the field's open flag is cleared beside it.
            menu_.close();
            if (field_) field_->setOpen(false);
            return;
        }
        const QRectF anchor = field_->menuAnchor();
        // Nothing is highlighted at first, so Enter keeps the typed text until an arrow key has
        // picked a row. The keyboard stays with the editor.
        menu_.open(field_, std::move(choices), menuLook_, anchor, -1, false,
                   [this, alive = std::weak_ptr<int>(alive_)](std::size_t index) {
                       if (!alive.expired()) choose(index);
                   },
                   [this, alive = std::weak_ptr<int>(alive_)] {
                       if (!alive.expired() && field_) field_->setOpen(false);
                   });
        field_->setOpen(menu_.isOpen());
    }

    void choose(std::size_t shownIndex) {
        auto c = control();
        if (!c || shownIndex >= shown_.size()) return;
        // From the row to the full list: if the rows shown came from suggestions 1 and 4, row 1 is
        // suggestion 4.
        const std::size_t index = shown_[shownIndex];
        const Suggestion& s = suggestions_[index];
        if (field_) {
            // Set quietly, since reporting it as an edit would run the search again and reopen the
            // menu just closed.
            field_->setTextQuietly(QString::fromStdString(s.value));
            field_->setOpen(false);
            field_->takeFocus();
        }
        lastValue_ = QString::fromStdString(s.value);
        const auto i = static_cast<std::int64_t>(index);
        c->updateProperties(Map{{"_selected_index", i}}, false, false);
        c->triggerEvent("select", Map{{"index", i}, {"selection", Map{{"key", s.key}, {"value", s.value}}}});
    }

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    QPointer<DropdownFieldItem> field_;
    ChoiceMenu menu_;
    ChoiceMenu::Look menuLook_;
    std::vector<Suggestion> suggestions_;
    // Indexes into `suggestions_`, one for each row of the menu last built, in the same order.
    std::vector<std::size_t> shown_;
    QString lastValue_;
    bool built_ = false;
};

}  // namespace

QM_REGISTER_RENDERER(DropdownControl);
QM_REGISTER_RENDERER(DropdownM2Control);
QM_REGISTER_RENDERER(AutoCompleteControl);

}  // namespace qm

#include "dropdowns.moc"
