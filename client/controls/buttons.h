#pragma once
// The pressable surface every button-like control of ours is drawn with (buttons, icon
// buttons, chips, menu faces, segments), and the small helpers their renderers share.
//
// A ButtonItem owns its interaction state (hovered, focused, pressed, plus the selected and
// disabled flags its renderer sets) and re-resolves its look through the renderer's look
// function whenever that state changes, so hover and press never rebuild the control.

#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include "core/control.h"
#include "parsers/decoration.h"
#include "parsers/geometry.h"
#include "parsers/theme_colors.h"
#include "parsers/widget_state.h"
#include "render/box_item.h"
#include "render/items/focus_ring.h"
#include "render/items/paint_items.h"

namespace qm {

class BuildContext;

// What a button draws for one set of interaction states.
struct ButtonLook {
    QColor background;  // invalid: nothing behind the content
    QColor foreground;  // colour of the texts and icons the renderer marked as tinted
    QColor overlay;     // the state layer, alpha included; invalid: none
    BorderSidePaint side;
    BorderRadius radius;
    bool circle = false;
    bool stadium = false;  // ends rounded by half the height, whatever the size
    double elevation = 0.0;
    QColor shadow = QColor(0, 0, 0);
    double opacity = 1.0;
    bool operator==(const ButtonLook&) const = default;
};

// State-layer opacities of Material 3.
inline constexpr double kHoverLayerOpacity = 0.08;
inline constexpr double kFocusLayerOpacity = 0.10;
inline constexpr double kPressLayerOpacity = 0.10;

// `color` at the state-layer opacity of the strongest active state; invalid when no
// hover, focus or press state is active.
QColor stateLayer(const QColor& color, WidgetStates states);
QColor withAlpha(QColor color, double alpha);

class ButtonItem : public BoxItem {
    Q_OBJECT
public:
    using LookFn = std::function<ButtonLook(WidgetStates)>;

    explicit ButtonItem(QQuickItem* parent = nullptr);
    ~ButtonItem() override;

    // Called on every state change and once per `setLook`.
    void setLook(LookFn look);
    const ButtonLook& look() const { return look_; }
    WidgetStates states() const;

    // The content is laid out inside the padding, placed by `alignment` in the button.
    void setContent(BoxItem* content);
    void setPadding(const EdgeInsets& padding);
    void setContentAlignment(const Alignment& alignment);
    // Size limits on top of the parent's constraints (a fixed size is min = max).
    void setSizeLimits(const SizeLimits& limits);

    // Texts and icons drawn in the look's foreground colour.
    void setTinted(std::vector<QPointer<TextItem>> items);

    // The part of the content the state layer and the focus ring mark (a checkbox's box,
    // not its label); null: the whole button. The look's corners apply to that part.
    void setIndicatorAnchor(BoxItem* anchor);
    void setFocusRingColor(const QColor& color) { ring_->setColor(color); }
    // Whether the keyboard-focus ring shows (focus came by keyboard or from the app).
    bool focusRingShown() const { return ring_->shown(); }

    // Disabled buttons take no input and no focus.
    void setInteractive(bool interactive);
    bool interactive() const { return interactive_; }
    void setSelected(bool selected);

    void setOnClick(std::function<void()> f) { onClick_ = std::move(f); }
    // Empty: no long-press detection, so a long press is an ordinary click.
    void setOnLongPress(std::function<void()> f) { onLongPress_ = std::move(f); }
    void setOnHover(std::function<void(bool)> f) { onHover_ = std::move(f); }
    void setOnFocusChange(std::function<void(bool)> f) { onFocus_ = std::move(f); }
    void setCursorShape(std::optional<Qt::CursorShape> shape);

    // Keyboard focus to this button; nothing happens while it is disabled.
    void requestFocus();
    // Takes focus once it is in a window (autofocus).
    void focusWhenShown();

    // How long a press must last to count as a long press.
    static constexpr int kLongPressMs = 500;

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    void sizeLaidOut(const QSizeF& size) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* e) override;
    void hoverLeaveEvent(QHoverEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void refresh();
    void applyTint(const QColor& foreground);
    void applyPaint();
    void setPressed(bool pressed);
    void activate();
    void updateChildren();
    BorderRadius radiusFor(QSizeF size) const;

    DecoratedBoxItem* shadow_;
    DecoratedBoxItem* surface_;
    DecoratedBoxItem* layer_;
    FocusRingItem* ring_;
    QPointer<BoxItem> content_;
    QPointer<BoxItem> anchor_;
    QRectF indicator_;  // where the state layer and the ring go, in our coordinates
    std::vector<QPointer<TextItem>> tinted_;
    LookFn lookFn_;
    ButtonLook look_;
    EdgeInsets padding_;
    Alignment alignment_ = Alignment::center;
    SizeLimits limits_;
    bool interactive_ = true;
    bool selected_ = false;
    bool hovered_ = false;
    bool focused_ = false;
    bool pressed_ = false;
    bool longPressed_ = false;
    bool focusPending_ = false;
    QTimer longPress_;
    std::function<void()> onClick_;
    std::function<void()> onLongPress_;
    std::function<void(bool)> onHover_;
    std::function<void(bool)> onFocus_;
};

// A glyph centred in a square box of its size, so icons line up whatever the font's
// line height.
class IconBoxItem : public BoxItem {
    Q_OBJECT
public:
    explicit IconBoxItem(QQuickItem* parent = nullptr);
    void setSize(double size);
    TextItem* glyph() const { return glyph_; }

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    TextItem* glyph_;
    double size_ = 24.0;
};

// The control's own value when it has one, else its theme's (either may be empty).
template <class T>
std::optional<T> ownOrTheme(std::optional<T> own, const std::optional<T>& themed) {
    return own ? std::move(own) : themed;
}

// The scheme colours of the control's theme, or the default theme's before any page set one.
const ThemeColors* buttonThemeColors(BuildContext& ctx);
// The button under `slot`, its focus ring in the theme's colour.
ButtonItem* buttonItem(BuildContext& ctx, const std::string& slot);
// A scheme role ("primary", "onsurfacevariant") of `theme`.
QColor roleColor(const ThemeColors* theme, std::string_view role);

// An icon of the Material set by name (for the check, close and more icons we add ourselves).
std::int64_t materialIcon(std::string_view name);
// An icon code drawn in a centred square under `slot`; the glyph is tinted by the caller.
IconBoxItem* buildIcon(BuildContext& ctx, const std::string& slot, std::int64_t code, double size, const QColor& color);

// The page's platform is iOS or macOS and the control is adaptive.
bool adaptiveApple(BuildContext& ctx);

// Registers the "focus" method for the renderer's lifetime; other methods fail with
// "Unknown <typeName> method: " + name.
class FocusMethod {
public:
    FocusMethod() = default;
    ~FocusMethod();
    FocusMethod(const FocusMethod&) = delete;
    FocusMethod& operator=(const FocusMethod&) = delete;
    void attach(const ControlPtr& control, std::string typeName);
    void setTarget(ButtonItem* target) { target_ = target; }

private:
    std::weak_ptr<Control> control_;
    ListenerId listener_ = 0;
    QPointer<ButtonItem> target_;
};

// Sends "focus"/"blur" for a focus change of the control.
std::function<void(bool)> focusEvents(const ControlPtr& control);

}  // namespace qm
