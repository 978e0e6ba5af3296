// SearchBar: a rounded bar to type a search into, and its view of suggestions (the bar's
// "controls") that opens under it in the shared popup overlay while the bar keeps the
// keyboard.

#include <QKeyEvent>
#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>

#include "controls/buttons.h"
#include "controls/popup_menu.h"
#include "controls/text_editor.h"
#include "parsers/control_parsers.h"
#include "parsers/enum_parse.h"
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/font_size.h"
#include "render/items/layout_items.h"

namespace qm {

namespace {

// Lowercases the tail as well as raising the first character, so "iPHONE" becomes "Iphone". A
// piece that starts with a space keeps that space as its first character and ends up all
// lowercase.
QString upperFirstRestLower(const QString& piece) {
    if (piece.isEmpty()) return piece;
    return piece.left(1).toUpper() + piece.mid(1).toLower();
}

}  // namespace

// The search bar's own capitalisation: whole words or sentences are re-cased.
QString searchCapitalize(const QString& text, std::string_view mode) {
    // Each mode works on the complete text at every edit, not on the newest character alone. A
    // mode that matches none of the three names, "none" included, returns the text unchanged.
    if (mode == "characters") return text.toUpper();
    if (mode == "words") {
        // Splitting on runs of whitespace and joining with one space also collapses inner gaps:
        // "new   YORK " gives the words "New" and "York", is joined as "New York", and then gets
        // its one closing space back. Text made of whitespace alone yields no words and returns
        // empty.
        QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (QString& w : words) w = upperFirstRestLower(w);
        QString out = words.join(QLatin1Char(' '));
        // A space just typed after a word stays, so the next word can be started.
        if (!out.isEmpty() && !text.isEmpty() && text.back().isSpace()) out += QLatin1Char(' ');
        return out;
    }
    if (mode == "sentences") {
        // Only a full stop followed by a space starts a new sentence, so "hi. HOW are you? fine"
        // becomes "Hi. How are you? fine". A closing ". " leaves an empty last piece, which the
        // join turns back into the same ending while the user is still typing.
        QStringList pieces = text.split(QStringLiteral(". "));
        for (QString& p : pieces) p = upperFirstRestLower(p);
        return pieces.join(QStringLiteral(". "));
    }
    return text;
}

// The bar: leading box, the editor over its hint, trailing boxes, on a rounded surface
// whose colours follow the pointer and the focus.
class SearchBarItem final : public BoxItem {
    Q_OBJECT
public:
    // The surface in some states, and the overlay laid over it (under the content).
    struct SurfaceLook {
        BoxPaint paint;
        QColor overlay;
    };
    using SurfaceFn = std::function<SurfaceLook(WidgetStates)>;

    // The editor is known here only as a QQuickItem, hence the string-based signal connections and
    // the access through property names. It may be null, so each later use checks it first. The
    // event filter is what lets the bar see presses and keys that go to the editor.
    explicit SearchBarItem(QQuickItem* parent = nullptr)
        : BoxItem(parent), surface_(new DecoratedBoxItem(this)), layer_(new DecoratedBoxItem(this)), hint_(new TextItem(this)) {
        setAcceptedMouseButtons(Qt::LeftButton);
        setAcceptHoverEvents(true);
        editor_ = makeTextEditor(false);
        if (editor_) {
            editor_->setParent(this);
            editor_->setParentItem(this);
            editor_->installEventFilter(this);
            connect(editor_, SIGNAL(textChanged()), this, SLOT(editorTextChanged()));
            connect(editor_, SIGNAL(accepted()), this, SLOT(editorAccepted()));
            connect(editor_, &QQuickItem::activeFocusChanged, this, [this](bool f) {
                setState(WidgetState::Focused, f);
                if (onFocus) onFocus(f);
            });
        }
        hint_->setMaxLines(1);
        // Registers the surface, overlay and hint as box children straight away, so the bar can be
        // laid out before any leading or trailing box is supplied.
        setParts(nullptr, {});
    }

    QQuickItem* editor() const { return editor_; }
    QString text() const { return editor_ ? editor_->property("text").toString() : QString(); }
    // Writes text without reporting it as an edit: quiet_ keeps editorTextChanged from calling
    // onEdit, which would otherwise bounce between the bar and the view's header as each mirrors
    // the other. Equal text returns early and so leaves the cursor where it is; a real change
    // moves it to the end.
    void setTextQuietly(const QString& text) {
        if (!editor_ || this->text() == text) return;
        quiet_ = true;
        editor_->setProperty("text", text);
        editor_->setProperty("cursorPosition", int(text.size()));
        quiet_ = false;
        hint_->setVisible(text.isEmpty());
    }
    void focusEditor() {
        if (editor_) editor_->forceActiveFocus(Qt::OtherFocusReason);
    }
    // Acts only while this editor holds the focus, so a blur request can't take the keyboard from
    // some other field. The focus goes to the window's content item.
    void blurEditor() {
        if (editor_ && editor_->hasActiveFocus() && window()) window()->contentItem()->forceActiveFocus();
    }
    // Stores the surface function instead of a finished paint, since refreshSurface calls it again
    // at each change of state. Text and hint styles, by contrast, are fixed values until the next
    // call. The new surface is applied at once using the states the bar is already in.
    void setLook(SurfaceFn surface, const TextStyleSpec& text, const TextStyleSpec& hint, const EdgeInsets& padding,
                 const SizeLimits& limits) {
        surfaceFn_ = std::move(surface);
        refreshSurface();
        hint_->setStyle(hint);
        padding_ = padding;
        limits_ = limits;
        if (editor_) {
            QFont font;
            if (!text.family.isEmpty()) font.setFamily(text.family);
            font.setPixelSize(fontPixelSize(text.size));
            editor_->setProperty("font", font);
            editor_->setProperty("color", text.color);
        }
        markNeedsLayout();
    }
    void setHint(const QString& hint) {
        hint_->setText(hint);
        hint_->setVisible(text().isEmpty());
    }
    // Replaces the whole child list, so the three permanent items must be put in again each time.
    // The editor is left out because it is a plain QQuickItem and not a BoxItem; performLayout
    // sizes and positions it by hand.
    void setParts(BoxItem* leading, std::vector<BoxItem*> trailing) {
        leading_ = leading;
        trailing_.assign(trailing.begin(), trailing.end());
        std::vector<BoxItem*> kids{surface_, layer_, hint_};
        if (leading) kids.push_back(leading);
        for (BoxItem* t : trailing) kids.push_back(t);
        for (BoxItem* k : kids) k->setParentItem(this);
        setBoxChildren(std::move(kids));
    }

    std::function<void(const QString&)> onEdit;
    std::function<void()> onSubmit;
    std::function<void()> onTap;
    std::function<void()> onEscape;
    std::function<void(bool)> onFocus;

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        // The preferred height is 56, held between the stricter of the two minimums and the
        // stricter of the two maximums. The view's header sets its own minimum and maximum to the
        // same value, which fixes its height whatever the 56 says.
        const double h = std::clamp(56.0, std::max(c.minHeight, limits_.minHeight), std::min(c.maxHeight, limits_.maxHeight));
        // Takes all the width offered when that is bounded and 360 when it is not, both within the
        // bar's own limits. The outer max keeps the upper bound from falling below the lower one,
        // as std::clamp requires.
        const double w = c.hasBoundedWidth() ? std::clamp(c.maxWidth, limits_.minWidth, std::max(limits_.minWidth, limits_.maxWidth))
                                             : std::clamp(360.0, limits_.minWidth, std::max(limits_.minWidth, limits_.maxWidth));
        const QSizeF size = c.constrain({w, h});
        for (BoxItem* b : {static_cast<BoxItem*>(surface_), static_cast<BoxItem*>(layer_)}) {
            b->layout(BoxConstraints::tight(size));
            placeChild(b, {0, 0});
        }
        // left and right close in on the space that remains for the text, so the boxes at the ends
        // must be laid out first. With a 360 wide bar, padding of 16, a 24 wide leading box and
        // one 40 wide trailing box, left becomes 16 + 24 + 16 = 56, right becomes 344 - 40 - 8 =
        // 296, and the text gets 240.
        double left = padding_.left, right = size.width() - padding_.right;
        if (leading_) {
            const QSizeF s = leading_->layout(BoxConstraints::loose({48, size.height()}));
            placeChild(leading_, {left, (size.height() - s.height()) / 2});
            left += s.width() + 16;
        }
        // Walks backwards so that the last trailing box sits against the right padding and the
        // given order still reads left to right. Boxes deleted since setParts show up as null
        // pointers and are skipped.
        for (auto it = trailing_.rbegin(); it != trailing_.rend(); ++it) {
            if (!*it) continue;
            const QSizeF s = (*it)->layout(BoxConstraints::loose({48, size.height()}));
            right -= s.width();
            placeChild(*it, {right, (size.height() - s.height()) / 2});
            right -= 8;
        }
        const double textWidth = std::max(0.0, right - left);
        // Hint and editor share the same left edge, width and vertical centring, so the typed text
        // appears just where the hint stood.
        const QSizeF hs = hint_->layout(BoxConstraints::loose({textWidth, size.height()}));
        placeChild(hint_, {left, (size.height() - hs.height()) / 2});
        if (editor_) {
            editor_->setWidth(textWidth);
            editor_->setHeight(editor_->implicitHeight());
            editor_->setPosition({left, (size.height() - editor_->implicitHeight()) / 2});
        }
        return size;
    }
    // The focus is taken before onTap runs, and that order matters: onTap may open the view, and
    // openView moves the keyboard to the header only if the bar's editor already has it.
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        setState(WidgetState::Pressed, true);
        focusEditor();
        if (onTap) onTap();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        setState(WidgetState::Pressed, false);
    }
    // When the mouse grab is taken away no release event arrives, so Pressed has to be cleared
    // here or the bar would stay in its pressed look.
    void mouseUngrabEvent() override { setState(WidgetState::Pressed, false); }
    void hoverEnterEvent(QHoverEvent* e) override {
        e->accept();
        setState(WidgetState::Hovered, true);
    }
    void hoverLeaveEvent(QHoverEvent* e) override {
        e->accept();
        setState(WidgetState::Hovered, false);
    }
    // A press on the text reaches the editor and not mousePressEvent, so the pressed state and
    // onTap are handled here too. Mouse events are passed on, which leaves the editor its own
    // handling of them. Escape is consumed whenever onEscape is set, whether or not a view is
    // open.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == editor_) {
            if (event->type() == QEvent::MouseButtonPress) setState(WidgetState::Pressed, true);
            if (event->type() == QEvent::MouseButtonRelease) setState(WidgetState::Pressed, false);
            if (event->type() == QEvent::MouseButtonPress && onTap) onTap();
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && onEscape) {
                onEscape();
                return true;
            }
        }
        return BoxItem::eventFilter(watched, event);
    }

private slots:
    // The hint follows every change, quiet ones included; only changes made outside setTextQuietly
    // go on to onEdit.
    void editorTextChanged() {
        hint_->setVisible(text().isEmpty());
        if (!quiet_ && onEdit) onEdit(text());
    }
    void editorAccepted() {
        if (onSubmit) onSubmit();
    }

private:
    // The single entry for state changes. An unchanged set returns early, so repeated events, such
    // as a press seen twice, don't resolve and repaint the surface again.
    void setState(WidgetState state, bool on) {
        WidgetStates next = states_;
        if (on) next.add(state);
        else next.remove(state);
        if (next == states_) return;
        states_ = next;
        refreshSurface();
    }
    void refreshSurface() {
        if (!surfaceFn_) return;
        const SurfaceLook look = surfaceFn_(states_);
        surface_->setBoxPaint(look.paint);
        BoxPaint layer;
        layer.color = look.overlay;
        // The overlay copies the surface's radius so that its tint stays within the same rounded
        // corners.
        layer.radius = look.paint.radius;
        layer_->setBoxPaint(layer);
    }

    DecoratedBoxItem* surface_;
    DecoratedBoxItem* layer_;
    TextItem* hint_;
    // These are guarded pointers because leading and trailing boxes are built and may be destroyed
    // elsewhere; they turn null instead of dangling between two setParts calls.
    QPointer<QQuickItem> editor_;
    QPointer<BoxItem> leading_;
    std::vector<QPointer<BoxItem>> trailing_;
    EdgeInsets padding_ = EdgeInsets::symmetric(16, 0);
    SizeLimits limits_;
    SurfaceFn surfaceFn_;
    WidgetStates states_;
    bool quiet_ = false;
};

namespace {

// Joins the control's properties and events to the bar and its view. build reads the properties,
// refreshes the bar and keeps a snapshot for the view; openView later builds the popup from that
// snapshot, outside any build. Edits from the bar or the header go through wireEditing to the
// control's "value", and lastSent_ tells the user's own text from a new value set on the control.
class SearchBarControl final : public ControlRenderer {
public:
    SearchBarControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        // Known methods resolve even when there is nothing to do, for example "open_view" with the
        // view already open. An unknown name is rejected and returns before the resolve, so a call
        // gets one answer. The listener holds a bare this, which is why the destructor removes it.
        methods_ = control->addInvokeMethodListener([this](const std::string& method, const Value& args, MethodReply reply) {
            if (method == "open_view") {
                if (!view_.isOpen()) openView();
            } else if (method == "close_view") {
                const Map* a = args.ifMap();
                // Only a string counts as new text. With a missing or non-string "text" the view
                // closes and the bar keeps what it shows; an empty string does clear the bar.
                const Value text = a ? a->get("text") : Value();
                closeView(text.isString() ? std::optional<QString>(QString::fromStdString(text.asString())) : std::nullopt);
            } else if (method == "focus") {
                if (bar_) bar_->focusEditor();
            } else {
                return reply.reject("Unknown SearchBar method: " + method);
            }
            reply.resolve(Value());
        });
    }
    ~SearchBarControl() override {
        if (auto c = control()) c->removeInvokeMethodListener(methods_);
        closeOverlay();
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        session_ = &ctx.session();
        widget_ = &ctx.widget();
        auto* bar = ctx.item<SearchBarItem>("bar");
        bar_ = bar;
        // True for the first build only. It decides whether the value is written directly and
        // whether autofocus applies, so later rebuilds don't pull the focus back.
        const bool fresh = !built_;
        built_ = true;
        capitalization_ = getString(c, "capitalization", "none");

        // The bar: its own properties over the theme's search bar, over the defaults.
        const SearchBarThemeData& barTheme = ctx.theme().components.searchBar;
        WidgetStates states;
        if (bar->editor() && bar->editor()->hasActiveFocus()) states.add(WidgetState::Focused);
        // Resolves against focus alone, as known at build time. Text styles and padding go through
        // this and stay fixed until the next build. An unset value gives nullopt, which lets the
        // caller fall back to its default.
        auto resolved = [&states](const auto& stateValue) {
            return stateValue ? stateValue->resolve(states) : std::nullopt;
        };
        // The order of preference is the control's own property, then the theme, then the "none"
        // read above. The null check is needed because getString with a default can't tell an
        // unset property from one set to "none".
        if (!c.get("capitalization").isNull()) capitalization_ = getString(c, "capitalization", "none");
        else if (barTheme.textCapitalization) capitalization_ = std::string(enumName(*barTheme.textCapitalization));
        // The surface follows the bar's states: the bar resolves these again on hover,
        // press and focus.
        const QColor onSurface = roleColor(t, "onsurface");
        // Everything is captured by value because the bar keeps this function and calls it long
        // after build has returned, when the context and the local variables are gone.
        auto surface = [background = ownOrTheme(getWidgetStateColor(c, "bar_bgcolor", t), barTheme.backgroundColor),
                        overlay = ownOrTheme(getWidgetStateColor(c, "bar_overlay_color", t), barTheme.overlayColor),
                        shadowColor = ownOrTheme(getWidgetStateColor(c, "bar_shadow_color", t), barTheme.shadowColor),
                        elevationOf = ownOrTheme(getWidgetStateDouble(c, "bar_elevation"), barTheme.elevation),
                        shape = ownOrTheme(getWidgetStateOutlinedBorder(c, "bar_shape", t), barTheme.shape),
                        sideOf = ownOrTheme(getWidgetStateBorderSide(c, "bar_border_side", t), barTheme.side),
                        fallback = roleColor(t, "surfacecontainerhigh"), onSurface](WidgetStates s) {
            auto at = [&s](const auto& stateValue) { return stateValue ? stateValue->resolve(s) : std::nullopt; };
            SearchBarItem::SurfaceLook look;
            BoxPaint& paint = look.paint;
            paint.color = at(background).value_or(fallback);
            // 28 is half the default height of 56, which gives fully round ends. A stadium shape
            // keeps this radius, and any other kind brings its own.
            paint.radius = BorderRadius::circular(28);
            if (auto r = at(shape); r && r->kind != ShapeKind::Stadium) paint.radius = r->radius;
            if (auto side = at(sideOf)) paint.border.fill(BorderSidePaint{side->color, side->width});
            const double elevation = at(elevationOf).value_or(6.0);
            const QColor shadow = at(shadowColor).value_or(QColor(0, 0, 0));
            // The shadow grows with the elevation: at the default 6 it is blurred by 6 and moved
            // down by 2. At zero or below none is added.
            if (elevation > 0)
                paint.shadows.push_back(BoxShadow{withAlpha(shadow, 0.16), QPointF(0, elevation / 3), BlurStyle::Normal, elevation, 0.0});
            // Without a colour of its own the bar darkens under the pointer, not for focus.
            WidgetStates touched = s;
            touched.remove(WidgetState::Focused);
            // An overlay set by the control or the theme is asked with all states, focus included,
            // and counts as transparent where it has no colour for them. Only the fallback layer
            // ignores focus.
            look.overlay = overlay ? at(overlay).value_or(QColor(Qt::transparent)) : stateLayer(onSurface, touched);
            return look;
        };
        TextStyleSpec text;
        text.size = 16;
        text.color = roleColor(t, "onsurface");
        TextStyleSpec hint = text;
        hint.color = roleColor(t, "onsurfacevariant");
        if (auto style = resolved(ownOrTheme(getWidgetStateTextStyle(c, "bar_text_style", t), barTheme.textStyle)))
            text = applyTextStyle(*style, text);
        if (auto style = resolved(ownOrTheme(getWidgetStateTextStyle(c, "bar_hint_text_style", t), barTheme.hintStyle)))
            hint = applyTextStyle(*style, hint);
        const EdgeInsets padding =
            resolved(ownOrTheme(getWidgetStatePadding(c, "bar_padding"), barTheme.padding)).value_or(EdgeInsets::symmetric(16, 0));
        bar->setLook(surface, text, hint, padding,
                     ownOrTheme(getBoxConstraints(c, "bar_size_constraints"), barTheme.sizeConstraints).value_or(SizeLimits{}));
        bar->setHint(QString::fromStdString(getString(c, "bar_hint_text")));
        BoxItem* leading = Control::controlOf(c.get("bar_leading")) ? ctx.buildWidget("bar_leading")
                                                                     : buildIcon(ctx, "search", materialIcon("search"), 24.0, hint.color);
        bar->setParts(leading, ctx.buildWidgets("bar_trailing"));
        readViewLook(ctx, text, hint);

        // The backend's value wins when it differs from the field (after this frame).
        const QString value = QString::fromStdString(getString(c, "value"));
        // lastSent_ holds the text last exchanged with the control in either direction. If the
        // user typed "ab" and a rebuild brings the value "ab", nothing is written and the cursor
        // stays put; a value of "abc" differs and replaces the text. It is updated here at once,
        // though the write itself is queued, so another build in between doesn't queue it twice.
        if (fresh || value != lastSent_) {
            lastSent_ = value;
            QPointer<SearchBarItem> target = bar;
            if (fresh) bar->setTextQuietly(value);
            else QMetaObject::invokeMethod(bar, [target, value] { if (target) target->setTextQuietly(value); }, Qt::QueuedConnection);
        }
        // "focus" and "blur" work as one-time requests: a non-empty string acts when it differs
        // from the last one seen, so rebuilding with the same string does nothing and a repeated
        // request needs a new string. The call is queued so that it runs after the build, and the
        // guarded pointer covers a bar deleted before then.
        for (const char* name : {"focus", "blur"}) {
            const std::string v = getString(c, name);
            std::string& seen = name[0] == 'f' ? lastFocus_ : lastBlur_;
            if (v.empty() || v == seen) continue;
            seen = v;
            const bool focus = name[0] == 'f';
            QPointer<SearchBarItem> target = bar;
            QMetaObject::invokeMethod(bar, [target, focus] {
                if (!target) return;
                if (focus) target->focusEditor();
                else target->blurEditor();
            }, Qt::QueuedConnection);
        }
        if (fresh && getBool(c, "autofocus", false)) {
            QPointer<SearchBarItem> target = bar;
            QMetaObject::invokeMethod(bar, [target] { if (target) target->focusEditor(); }, Qt::QueuedConnection);
        }

        // The suggestions are rebuilt only when the sequence of their ids changes.
        std::vector<std::int64_t> ids;
        suggestions_ = c.children("controls");
        for (const auto& s : suggestions_) ids.push_back(s->id());
        // The comparison includes order, so moving a suggestion refills the view just as adding
        // one does. suggestions_ itself is replaced at each build, which means a view opened later
        // starts from the newest list even if no refill took place.
        if (ids != suggestionIds_) {
            suggestionIds_ = std::move(ids);
            if (view_.isOpen()) fillView();
        }

        std::weak_ptr<Control> weak = cp;
        auto alive = std::weak_ptr<int>(alive_);
        wireEditing(bar);
        // The tap is reported before the view opens. The weak token is checked first because the
        // bar item may outlive this renderer, and the captured this would then be invalid.
        bar->onTap = [this, weak, alive] {
            if (alive.expired()) return;
            if (auto control = weak.lock()) control->triggerEvent("tap");
            if (!view_.isOpen()) openView();
        };
        bar->onFocus = focusEvents(cp);
        return ctx.layoutControl(bar);
    }

private:
    // The view: a surface over the bar with a header (leading, the text, trailing), a
    // divider and the suggestions.
    struct ViewLook {
        // Starting values that readViewLook overrides where the control or theme gives something.
        // The shadow colour is not among the values it reads, so it stays black.
        QColor background, divider, shadow = QColor(0, 0, 0);
        double elevation = 6.0, headerHeight = 56.0;
        BorderRadius radius = BorderRadius::circular(28);
        std::optional<BorderSide> side;
        EdgeInsets padding = EdgeInsets::symmetric(0, 8), barPadding = EdgeInsets::symmetric(8, 0);
        SizeLimits limits;
        TextStyleSpec text, hint, icon;
        QString hintText;
        bool fullScreen = false, shrinkWrap = false;
    };

    // The bar and the view's header edit the same text: either one's edits are capitalised,
    // written back and reported, and the other follows.
    void wireEditing(SearchBarItem* field) {
        auto alive = std::weak_ptr<int>(alive_);
        QPointer<SearchBarItem> self = field;
        // The recased text goes into the edited field first and then into the other one, both
        // quietly, so this handler isn't entered again. By the time openView runs, the bar already
        // holds the final text for the header to copy.
        field->onEdit = [this, alive, self](const QString& typed) {
            if (alive.expired() || !self) return;
            auto control = this->control();
            if (!control) return;
            const QString text = searchCapitalize(typed, capitalization_);
            if (text != typed) self->setTextQuietly(text);
            for (SearchBarItem* other : {bar_.data(), view_.header.data()})
                if (other && other != self) other->setTextQuietly(text);
            // Recasing can undo an edit: in "words" mode, changing "Ab" to "AB" gives "Ab" again,
            // so no event is sent and the view isn't opened. lastSent_ is set before the property
            // and event go out, so that a build they lead to sees the value as already known.
            if (text == lastSent_) return;
            lastSent_ = text;
            control->updateProperties(Map{{"value", text.toStdString()}});
            control->triggerEvent("change", Value(text.toStdString()));
            if (!view_.isOpen()) openView();
        };
        field->onSubmit = [this, alive, self] {
            if (alive.expired() || !self) return;
            if (auto control = this->control()) control->triggerEvent("submit", Value(self->text().toStdString()));
        };
        field->onEscape = [this, alive] {
            if (!alive.expired()) closeView(std::nullopt);
        };
    }

    // Collects the view's look while a build context is at hand, since openView runs from taps,
    // edits and method calls that have none. Each value is taken from the control, then the theme,
    // then a default. Header text and hint start from the bar's resolved styles, so unset parts
    // match the bar.
    void readViewLook(BuildContext& ctx, const TextStyleSpec& barText, const TextStyleSpec& barHint) {
        const Control& c = *ctx.control();
        const ThemeColors* t = buttonThemeColors(ctx);
        const SearchViewThemeData& th = ctx.theme().components.searchView;
        ViewLook v;
        v.fullScreen = getBool(c, "full_screen", false);
        v.background = ownOrTheme(getColor(c, "view_bgcolor", t), th.backgroundColor).value_or(roleColor(t, "surfacecontainerhigh"));
        v.divider = ownOrTheme(getColor(c, "divider_color", t), th.dividerColor).value_or(roleColor(t, "outline"));
        v.elevation = ownOrTheme(getDouble(c, "view_elevation", std::nullopt), th.elevation).value_or(6.0);
        v.headerHeight = std::max(0.0, ownOrTheme(getDouble(c, "view_header_height", std::nullopt), th.headerHeight).value_or(56.0));
        // Full screen starts with square corners, but a shape that isn't a stadium still overrides
        // the radius in either case.
        v.radius = BorderRadius::circular(v.fullScreen ? 0 : 28);
        if (auto shape = ownOrTheme(getOutlinedBorder(c, "view_shape", t), th.shape))
            if (shape->kind != ShapeKind::Stadium) v.radius = shape->radius;
        v.side = ownOrTheme(getBorderSide(c, "view_side", t), th.side);
        v.padding = ownOrTheme(getEdgeInsets(c, "view_padding"), th.padding).value_or(v.padding);
        v.barPadding = ownOrTheme(getEdgeInsets(c, "view_bar_padding"), th.barPadding).value_or(v.barPadding);
        v.limits = ownOrTheme(getBoxConstraints(c, "view_size_constraints"), th.sizeConstraints).value_or(SizeLimits{});
        // An unset property must stay nullopt here; read as a plain false it would hide the
        // theme's setting.
        const std::optional<bool> shrinkWrap =
            c.get("shrink_wrap").isNull() ? std::nullopt : std::optional<bool>(getBool(c, "shrink_wrap", false));
        v.shrinkWrap = ownOrTheme(shrinkWrap, th.shrinkWrap).value_or(false);
        v.text = barText;
        if (auto style = ownOrTheme(getTextStyle(c, "view_header_text_style", t), th.headerTextStyle)) v.text = applyTextStyle(*style, v.text);
        v.hint = barHint;
        if (auto style = ownOrTheme(getTextStyle(c, "view_hint_text_style", t), th.headerHintTextStyle)) v.hint = applyTextStyle(*style, v.hint);
        v.icon = barHint;
        const std::string hintText = getString(c, "view_hint_text", "");
        v.hintText = QString::fromStdString(hintText.empty() ? getString(c, "bar_hint_text") : hintText);
        // openView is the one reader of this snapshot, so a changed look shows the next time the
        // view opens, while changed suggestions reach an open view through fillView.
        viewLook_ = v;
        viewLeading_ = c.children("view_leading");
        viewTrailing_ = c.children("view_trailing");
    }
    // The open view: an overlay that does not take the keyboard from the bar.
    struct View {
        QPointer<MenuOverlayItem> overlay;
        QPointer<SearchBarItem> header;
        QPointer<FlexItem> column;
        // The overlay pointer is the open flag. Being guarded, it also reads as closed when the
        // overlay is destroyed by other means than closeOverlay.
        bool isOpen() const { return !overlay.isNull(); }
    };

    // Opens the view over the bar: the header takes the text and the keyboard, the
    // suggestions follow under a divider. Full screen, it covers the window.
    void openView() {
        // Without a window there is no scene to place the view in, so the call does nothing and
        // the view stays closed.
        if (view_.isOpen() || !bar_ || !bar_->window()) return;
        const ViewLook& look = viewLook_;
        auto* overlay = MenuOverlayItem::open(bar_);
        view_.overlay = overlay;
        auto* panel = new DecoratedBoxItem(overlay);
        BoxPaint paint;
        paint.color = look.background;
        paint.radius = look.radius;
        if (look.side) paint.border.fill(BorderSidePaint{look.side->color, look.side->width});
        if (look.elevation > 0)
            paint.shadows.push_back(BoxShadow{withAlpha(look.shadow, 0.2), QPointF(0, look.elevation / 3), BlurStyle::Normal, look.elevation, 0.0});
        panel->setBoxPaint(paint);
        panel->setClipChildren(true);
        auto* body = menuColumn(panel);

        // 1. The header: leading (a back arrow that closes the view), the text, trailing.
        auto* header = new SearchBarItem(body);
        view_.header = header;
        SizeLimits headerLimits;
        headerLimits.minHeight = headerLimits.maxHeight = look.headerHeight;
        // The header is a second SearchBarItem with an empty surface, so the panel behind it
        // supplies the background. Equal minimum and maximum heights pin it to the configured
        // header height.
        header->setLook([](WidgetStates) { return SearchBarItem::SurfaceLook{}; }, look.text, look.hint, look.barPadding, headerLimits);
        header->setHint(look.hintText);
        BoxItem* leading = nullptr;
        // Only the first "view_leading" child is used. The back arrow stands in when there is none
        // and closes the view without touching the text.
        if (!viewLeading_.empty()) {
            leading = popupControlItem(viewLeading_.front(), session_, widget_, header);
        } else {
            auto* back = new DecoratedBoxItem(header);
            back->setBoxChild(popupIconItem(back, materialIcon("arrow_back"), look.icon.color));
            back->setPadding(EdgeInsets::all(8));
            back->setOnClick([this, alive = std::weak_ptr<int>(alive_)] {
                if (!alive.expired()) closeView(std::nullopt);
            });
            leading = back;
        }
        std::vector<BoxItem*> trailing;
        for (const ControlPtr& t : viewTrailing_) trailing.push_back(popupControlItem(t, session_, widget_, header));
        header->setParts(leading, std::move(trailing));
        header->setTextQuietly(bar_->text());
        wireEditing(header);

        // 2. The divider and the suggestions, scrolling when they do not fit.
        auto* divider = new DecoratedBoxItem(body);
        BoxPaint line;
        line.color = look.divider;
        divider->setBoxPaint(line);
        auto* dividerBox = new ConstrainedItem(body);
        // Fixes the height at 1 and leaves the width to the column.
        dividerBox->setExtra(BoxConstraints::tightFor(std::nullopt, 1.0));
        dividerBox->setBoxChild(divider);
        auto* padded = new DecoratedBoxItem(body);
        padded->setPadding(look.padding);
        auto* scroll = new ScrollItem(padded);
        scroll->setAxis(Axis::Vertical);
        auto* column = menuColumn(scroll);
        scroll->setBoxChild(column);
        padded->setBoxChild(scroll);
        view_.column = column;
        body->setBoxChildren({header, dividerBox, padded});
        panel->setBoxChild(body);

        // 3. Its size: the bar's width and at most 360 below the bar's top (the window
        // when full screen, as tall as the suggestions when shrink-wrapped), within the limits.
        const QRectF bar = bar_->mapRectToScene(QRectF(0, 0, bar_->width(), bar_->height()));
        const QRectF window(0, 0, bar_->window()->width(), bar_->window()->height());
        const QPointF at = look.fullScreen ? QPointF(0, 0) : bar.topLeft();
        // Room from the bar's top to the window's bottom, less a gap of 4, but at least the
        // header's height. In a window 800 high with the bar at 600 this is 196, so the view is
        // 196 high instead of 360; with the bar at 780 the result of 16 is raised to a 56 high
        // header.
        const double room = std::max(look.headerHeight, window.height() - at.y() - 4);
        const double width = std::clamp(look.fullScreen ? window.width() : bar.width(), look.limits.minWidth,
                                        std::max(look.limits.minWidth, look.limits.maxWidth));
        const double tall = look.fullScreen ? window.height() : std::min(room, std::clamp(360.0, look.limits.minHeight, look.limits.maxHeight));
        auto* limit = new ConstrainedItem(overlay);
        // Shrink-wrapping allows any height from 0 up to the computed one, so short lists give a
        // short panel. Otherwise, and for full screen in any case, the size is exact.
        limit->setExtra(look.shrinkWrap && !look.fullScreen ? BoxConstraints(width, width, 0, tall) : BoxConstraints::tight({width, tall}));
        limit->setBoxChild(panel);
        overlay->setPanel(limit, at);
        overlay->setPassPressThrough(true);
        // The event goes out before the view closes. Closing by Escape, by the back arrow or by
        // "close_view" doesn't pass through here and sends no such event.
        overlay->onDismiss = [this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.expired()) return;
            if (auto c = control()) c->triggerEvent("tap_outside_view");
            closeView(std::nullopt);
        };
        fillView();
        // The keyboard moves to the header only if the bar had it. A view opened by "open_view"
        // while the focus is elsewhere leaves it there.
        if (bar_->editor() && bar_->editor()->hasActiveFocus()) header->focusEditor();
    }

    // Swaps the rows in place, so the header keeps its text and focus while suggestions change.
    // Old rows are hidden at once but deleted later, because the refill may be running inside an
    // event handler of one of them.
    void fillView() {
        if (!view_.column) return;
        for (QQuickItem* old : view_.column->childItems()) {
            old->setVisible(false);
            old->deleteLater();
        }
        std::vector<BoxItem*> rows;
        for (const auto& s : suggestions_) rows.push_back(popupControlItem(s, session_, widget_, view_.column));
        view_.column->setBoxChildren(std::move(rows));
    }

    // With a text, the bar and the control's "value" are updated but no "change" event is sent;
    // lastSent_ is set along with them so the next build doesn't write the same value back. With
    // nullopt the text stays as it is.
    void closeView(std::optional<QString> text) {
        if (text && bar_) {
            bar_->setTextQuietly(*text);
            lastSent_ = *text;
            if (auto c = control()) c->updateProperties(Map{{"value", text->toStdString()}});
        }
        closeOverlay();
    }
    void closeOverlay() {
        if (!view_.overlay) return;
        // Reverses the focus move made in openView: if the user was typing in the header, the
        // bar's editor gets the keyboard back. This is done before hiding, since an item that
        // becomes invisible loses its focus.
        const bool typing = view_.header && view_.header->editor() && view_.header->editor()->hasActiveFocus();
        if (typing && bar_) bar_->focusEditor();
        view_.overlay->setVisible(false);
        view_.overlay->deleteLater();
        // deleteLater leaves the overlay alive until control returns to the event loop, so the
        // pointers are cleared by hand. isOpen is then false at once, and the view can be reopened
        // within the same event.
        view_.overlay = nullptr;
        view_.header = nullptr;
        view_.column = nullptr;
    }

    // Only the lifetime of this token matters, not its number. Callbacks hold weak references to
    // it and give up once it has expired, because items awaiting deletion can still fire after the
    // renderer is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ListenerId methods_ = 0;
    // Refreshed at each build and kept so that openView and fillView can create the popup's
    // controls outside a build.
    RenderSession* session_ = nullptr;
    QPointer<ControlWidget> widget_;
    QPointer<SearchBarItem> bar_;
    View view_;
    ViewLook viewLook_;
    std::vector<ControlPtr> suggestions_;
    std::vector<std::int64_t> suggestionIds_;
    QString lastSent_;
    std::string capitalization_, lastFocus_, lastBlur_;
    std::vector<ControlPtr> viewLeading_, viewTrailing_;
    bool built_ = false;
};

}  // namespace

QM_REGISTER_RENDERER(SearchBarControl);

}  // namespace qm

#include "dropdowns_search.moc"
