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
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/font_size.h"
#include "render/items/layout_items.h"

namespace qm {

namespace {

QString upperFirstRestLower(const QString& piece) {
    if (piece.isEmpty()) return piece;
    return piece.left(1).toUpper() + piece.mid(1).toLower();
}

}  // namespace

// The search bar's own capitalisation: whole words or sentences are re-cased.
QString searchCapitalize(const QString& text, std::string_view mode) {
    if (mode == "characters") return text.toUpper();
    if (mode == "words") {
        QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (QString& w : words) w = upperFirstRestLower(w);
        QString out = words.join(QLatin1Char(' '));
        // A space just typed after a word stays, so the next word can be started.
        if (!out.isEmpty() && !text.isEmpty() && text.back().isSpace()) out += QLatin1Char(' ');
        return out;
    }
    if (mode == "sentences") {
        QStringList pieces = text.split(QStringLiteral(". "));
        for (QString& p : pieces) p = upperFirstRestLower(p);
        return pieces.join(QStringLiteral(". "));
    }
    return text;
}

// The bar: leading box, the editor over its hint, trailing boxes, on a rounded surface.
class SearchBarItem final : public BoxItem {
    Q_OBJECT
public:
    explicit SearchBarItem(QQuickItem* parent = nullptr)
        : BoxItem(parent), surface_(new DecoratedBoxItem(this)), hint_(new TextItem(this)) {
        setAcceptedMouseButtons(Qt::LeftButton);
        editor_ = makeTextEditor(false);
        if (editor_) {
            editor_->setParent(this);
            editor_->setParentItem(this);
            editor_->installEventFilter(this);
            connect(editor_, SIGNAL(textChanged()), this, SLOT(editorTextChanged()));
            connect(editor_, SIGNAL(accepted()), this, SLOT(editorAccepted()));
            connect(editor_, &QQuickItem::activeFocusChanged, this, [this](bool f) {
                if (onFocus) onFocus(f);
            });
        }
        hint_->setMaxLines(1);
        setParts(nullptr, {});
    }

    QQuickItem* editor() const { return editor_; }
    QString text() const { return editor_ ? editor_->property("text").toString() : QString(); }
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
    void blurEditor() {
        if (editor_ && editor_->hasActiveFocus() && window()) window()->contentItem()->forceActiveFocus();
    }
    void setLook(const BoxPaint& paint, const TextStyleSpec& text, const TextStyleSpec& hint, const EdgeInsets& padding,
                 const SizeLimits& limits) {
        surface_->setBoxPaint(paint);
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
    void setParts(BoxItem* leading, std::vector<BoxItem*> trailing) {
        leading_ = leading;
        trailing_.assign(trailing.begin(), trailing.end());
        std::vector<BoxItem*> kids{surface_, hint_};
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
        const double h = std::clamp(56.0, std::max(c.minHeight, limits_.minHeight), std::min(c.maxHeight, limits_.maxHeight));
        const double w = c.hasBoundedWidth() ? std::clamp(c.maxWidth, limits_.minWidth, std::max(limits_.minWidth, limits_.maxWidth))
                                             : std::clamp(360.0, limits_.minWidth, std::max(limits_.minWidth, limits_.maxWidth));
        const QSizeF size = c.constrain({w, h});
        surface_->layout(BoxConstraints::tight(size));
        placeChild(surface_, {0, 0});
        double left = padding_.left, right = size.width() - padding_.right;
        if (leading_) {
            const QSizeF s = leading_->layout(BoxConstraints::loose({48, size.height()}));
            placeChild(leading_, {left, (size.height() - s.height()) / 2});
            left += s.width() + 16;
        }
        for (auto it = trailing_.rbegin(); it != trailing_.rend(); ++it) {
            if (!*it) continue;
            const QSizeF s = (*it)->layout(BoxConstraints::loose({48, size.height()}));
            right -= s.width();
            placeChild(*it, {right, (size.height() - s.height()) / 2});
            right -= 8;
        }
        const double textWidth = std::max(0.0, right - left);
        const QSizeF hs = hint_->layout(BoxConstraints::loose({textWidth, size.height()}));
        placeChild(hint_, {left, (size.height() - hs.height()) / 2});
        if (editor_) {
            editor_->setWidth(textWidth);
            editor_->setHeight(editor_->implicitHeight());
            editor_->setPosition({left, (size.height() - editor_->implicitHeight()) / 2});
        }
        return size;
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        focusEditor();
        if (onTap) onTap();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == editor_) {
            if (event->type() == QEvent::MouseButtonPress && onTap) onTap();
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && onEscape) {
                onEscape();
                return true;
            }
        }
        return BoxItem::eventFilter(watched, event);
    }

private slots:
    void editorTextChanged() {
        hint_->setVisible(text().isEmpty());
        if (!quiet_ && onEdit) onEdit(text());
    }
    void editorAccepted() {
        if (onSubmit) onSubmit();
    }

private:
    DecoratedBoxItem* surface_;
    TextItem* hint_;
    QPointer<QQuickItem> editor_;
    QPointer<BoxItem> leading_;
    std::vector<QPointer<BoxItem>> trailing_;
    EdgeInsets padding_ = EdgeInsets::symmetric(16, 0);
    SizeLimits limits_;
    bool quiet_ = false;
};

namespace {

class SearchBarControl final : public ControlRenderer {
public:
    SearchBarControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        methods_ = control->addInvokeMethodListener([this](const std::string& method, const Value& args, MethodReply reply) {
            if (method == "open_view") {
                if (!view_.isOpen()) openView();
            } else if (method == "close_view") {
                const Map* a = args.ifMap();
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
        const bool fresh = !built_;
        built_ = true;
        capitalization_ = getString(c, "capitalization", "none");

        WidgetStates states;
        if (bar->editor() && bar->editor()->hasActiveFocus()) states.add(WidgetState::Focused);
        BoxPaint paint;
        paint.color = roleColor(t, "surfacecontainerhigh");
        if (auto bg = getWidgetStateColor(c, "bar_bgcolor", t))
            if (auto v = bg->resolve(states)) paint.color = *v;
        paint.radius = BorderRadius::circular(28);
        if (auto side = getWidgetStateBorderSide(c, "bar_border_side", t))
            if (auto s = side->resolve(states)) paint.border.fill(BorderSidePaint{s->color, s->width});
        const double elevation = getWidgetStateDouble(c, "bar_elevation").value_or(WidgetStateValue<double>({}, 6.0)).resolve(states).value_or(6.0);
        if (elevation > 0) paint.shadows.push_back(BoxShadow{QColor(0, 0, 0, 40), QPointF(0, elevation / 3), BlurStyle::Normal, elevation, 0.0});
        TextStyleSpec text;
        text.size = 16;
        text.color = roleColor(t, "onsurface");
        TextStyleSpec hint = text;
        hint.color = roleColor(t, "onsurfacevariant");
        const EdgeInsets padding = getWidgetStatePadding(c, "bar_padding").value_or(WidgetStateValue<EdgeInsets>({}, EdgeInsets::symmetric(16, 0)))
                                       .resolve(states).value_or(EdgeInsets::symmetric(16, 0));
        bar->setLook(paint, text, hint, padding, getBoxConstraints(c, "bar_size_constraints").value_or(SizeLimits{}));
        bar->setHint(QString::fromStdString(getString(c, "bar_hint_text")));
        BoxItem* leading = Control::controlOf(c.get("bar_leading")) ? ctx.buildWidget("bar_leading")
                                                                     : buildIcon(ctx, "search", materialIcon("search"), 24.0, hint.color);
        bar->setParts(leading, ctx.buildWidgets("bar_trailing"));

        // The backend's value wins when it differs from the field (after this frame).
        const QString value = QString::fromStdString(getString(c, "value"));
        if (fresh || value != lastSent_) {
            lastSent_ = value;
            QPointer<SearchBarItem> target = bar;
            if (fresh) bar->setTextQuietly(value);
            else QMetaObject::invokeMethod(bar, [target, value] { if (target) target->setTextQuietly(value); }, Qt::QueuedConnection);
        }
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

        viewLook_.background = getColor(c, "view_bgcolor", t).value_or(roleColor(t, "surfacecontainerhigh"));
        viewLook_.divider = getColor(c, "divider_color", t).value_or(roleColor(t, "outline"));
        viewFullScreen_ = getBool(c, "full_screen", false);
        viewShrinkWrap_ = getBool(c, "shrink_wrap", false);
        // The suggestions are rebuilt only when the sequence of their ids changes.
        std::vector<std::int64_t> ids;
        suggestions_ = c.children("controls");
        for (const auto& s : suggestions_) ids.push_back(s->id());
        if (ids != suggestionIds_) {
            suggestionIds_ = std::move(ids);
            if (view_.isOpen()) fillView();
        }

        std::weak_ptr<Control> weak = cp;
        auto alive = std::weak_ptr<int>(alive_);
        bar->onEdit = [this, weak, alive](const QString& typed) {
            if (alive.expired()) return;
            auto control = weak.lock();
            if (!control) return;
            const QString text = searchCapitalize(typed, capitalization_);
            if (text != typed) bar_->setTextQuietly(text);
            if (text == lastSent_) return;
            lastSent_ = text;
            control->updateProperties(Map{{"value", text.toStdString()}});
            control->triggerEvent("change", Value(text.toStdString()));
            if (!view_.isOpen()) openView();
        };
        bar->onSubmit = [this, weak, alive] {
            if (alive.expired()) return;
            if (auto control = weak.lock()) control->triggerEvent("submit", Value(bar_->text().toStdString()));
        };
        bar->onTap = [this, weak, alive] {
            if (alive.expired()) return;
            if (auto control = weak.lock()) control->triggerEvent("tap");
            if (!view_.isOpen()) openView();
        };
        bar->onEscape = [this, alive] {
            if (!alive.expired()) closeView(std::nullopt);
        };
        bar->onFocus = focusEvents(cp);
        return ctx.layoutControl(bar);
    }

private:
    struct ViewLook {
        QColor background, divider;
    };
    // The open view: an overlay that does not take the keyboard from the bar.
    struct View {
        QPointer<MenuOverlayItem> overlay;
        QPointer<FlexItem> column;
        bool isOpen() const { return !overlay.isNull(); }
    };

    void openView() {
        if (view_.isOpen() || !bar_ || !bar_->window()) return;
        auto* overlay = MenuOverlayItem::open(bar_);
        view_.overlay = overlay;
        auto* panel = new DecoratedBoxItem(overlay);
        BoxPaint paint;
        paint.color = viewLook_.background;
        paint.radius = BorderRadius::circular(viewFullScreen_ ? 0 : 28);
        paint.shadows.push_back(BoxShadow{QColor(0, 0, 0, 50), QPointF(0, 2), BlurStyle::Normal, 6.0, 0.0});
        panel->setBoxPaint(paint);
        panel->setPadding(EdgeInsets::symmetric(0, 8));
        auto* scroll = new ScrollItem(panel);
        scroll->setAxis(Axis::Vertical);
        auto* column = menuColumn(scroll);
        scroll->setBoxChild(column);
        view_.column = column;
        const QRectF bar = bar_->mapRectToScene(QRectF(0, 0, bar_->width(), bar_->height()));
        const double below = std::max(0.0, bar_->window()->height() - bar.bottom() - 4);
        auto* limit = new ConstrainedItem(panel);
        const double width = viewFullScreen_ ? bar_->window()->width() : bar.width();
        limit->setExtra(viewShrinkWrap_ ? BoxConstraints(width, width, 0, below) : BoxConstraints::tightFor(width, viewFullScreen_ ? below : std::min(below, 360.0)));
        limit->setBoxChild(scroll);
        panel->setBoxChild(limit);
        overlay->setPanel(panel, viewFullScreen_ ? QPointF(0, bar.bottom() + 4) : QPointF(bar.left(), bar.bottom() + 4));
        overlay->setPassPressThrough(true);
        overlay->onDismiss = [this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.expired()) return;
            if (auto c = control()) c->triggerEvent("tap_outside_view");
            closeView(std::nullopt);
        };
        fillView();
    }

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
        view_.overlay->setVisible(false);
        view_.overlay->deleteLater();
        view_.overlay = nullptr;
        view_.column = nullptr;
    }

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ListenerId methods_ = 0;
    RenderSession* session_ = nullptr;
    QPointer<ControlWidget> widget_;
    QPointer<SearchBarItem> bar_;
    View view_;
    ViewLook viewLook_;
    std::vector<ControlPtr> suggestions_;
    std::vector<std::int64_t> suggestionIds_;
    QString lastSent_;
    std::string capitalization_, lastFocus_, lastBlur_;
    bool built_ = false, viewFullScreen_ = false, viewShrinkWrap_ = false;
};

}  // namespace

QM_REGISTER_RENDERER(SearchBarControl);

}  // namespace qm

#include "dropdowns_search.moc"
