// Text fields: Qt Quick's own text editor for typing, selection, IME and the clipboard,
// inside our Material decoration (outline or fill, floating label, helper/error line, counter).

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>

#include "controls/buttons.h"
#include "controls/text_editor.h"
#include "parsers/control_parsers.h"
#include "parsers/style_text_field.h"
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/font_size.h"
#include "render/items/layout_items.h"

namespace qm {

// TextInput and TextEdit are not public C++ classes, so they are made from QML.
QQuickItem* makeTextEditor(bool multiline) {
    // The engine is shared by all editors and never deleted, since the items made from it need it
    // for as long as they exist.
    static QQmlEngine* engine = new QQmlEngine();  // lives as long as the process
    QQmlComponent component(engine);
    // Drawn like every other text (hinted glyphs from the window's shared cache), not
    // with Qt Quick's default distance fields: the same look, and no second glyph cache
    // and shader to set up on the first key typed.
    component.setData(multiline ? "import QtQuick\nTextEdit { wrapMode: TextEdit.Wrap; selectByMouse: true;"
                                  " renderType: TextEdit.NativeRendering }"
                                : "import QtQuick\nTextInput { selectByMouse: true; clip: true;"
                                  " renderType: TextInput.NativeRendering }",
                      QUrl());
    // The caller owns the result, which outlives the local component. It is null when creation
    // fails, so callers have to test it.
    return qobject_cast<QQuickItem*>(component.create());
}

namespace {

// Stops at the first character that is not a space, even when it has no upper case: " hello"
// becomes " Hello", while "1st" stays "1st".
QString upperFirstNonSpace(QString piece) {
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (piece[i].isSpace()) continue;
        piece[i] = piece[i].toUpper();
        break;
    }
    return piece;
}

// An unknown mode, like "none", returns the text unchanged. The result can differ in length from
// the input, because "words" also collapses runs of spaces ("a  b" becomes "A B") and full
// upper-casing turns "ß" into "SS"; callers must not reuse a cursor position unchecked.
QString capitalize(const QString& text, const std::string& mode) {
    if (mode == "characters") return text.toUpper();
    if (mode == "words") {
        QString collapsed = text;
        collapsed.replace(QRegularExpression(QStringLiteral(" {2,}")), QStringLiteral(" "));
        QStringList words = collapsed.split(QLatin1Char(' '));
        for (QString& w : words) w = upperFirstNonSpace(w);
        return words.join(QLatin1Char(' '));
    }
    if (mode == "sentences") {
        // Each full stop starts a new piece, whether or not a space follows: "hi. you" becomes
        // "Hi. You" and "a.b" becomes "A.B".
        QStringList pieces = text.split(QLatin1Char('.'));
        for (QString& p : pieces) p = upperFirstNonSpace(p);
        return pieces.join(QLatin1Char('.'));
    }
    return text;
}

}  // namespace

// Takes a copy of the control's settings, so a later property change has no effect until this is
// called again; the text field does that in every build.
TypingRules TypingRules::of(const Control& c) {
    TypingRules rules;
    rules.capitalization = getString(c, "capitalization", "none");
    rules.filter = getInputFilter(c);
    return rules;
}

// Capitalization runs first, so the filter judges the text in its final case. The filter also gets
// the previous text, which lets it answer a refused edit with what was there before.
QString TypingRules::apply(const QString& previous, const QString& typed) const {
    const QString text = capitalize(typed, capitalization);
    return filter ? filter->apply(previous, text) : text;
}

Qt::InputMethodHints TypingRules::hints() const { return capitalization == "characters" ? Qt::ImhUppercaseOnly : Qt::ImhNone; }

// Returns the accepted text and writes it back to the editor only when it differs from what was
// typed. setQuietly must not report the write as a user edit, or the rules would run again from
// inside themselves. Without an editor the text is still computed.
QString TypingRules::enforce(QQuickItem* editor, const QString& previous, const QString& typed,
                             const std::function<void(const QString&)>& setQuietly) const {
    const QString text = apply(previous, typed);
    if (text != typed && editor) {
        // Read before the text is replaced, because replacing it can move the cursor, and limited
        // to the new length: cursor 6 in a text cut to 5 characters becomes 5.
        const int cursor = std::min<int>(editor->property("cursorPosition").toInt(), text.size());
        setQuietly(text);
        editor->setProperty("cursorPosition", cursor);
    }
    return text;
}

namespace {

// The appearance as worked out by TextFieldRenderer::build; states that change without a build,
// such as focus, error and content, are combined with it in TextFieldItem::refresh. When outlined
// is false the field is filled and has a line on one side only.
struct FieldLook {
    bool outlined = true;
    bool dense = false;
    QColor border, focusedBorder, errorColor, fill, labelColor, focusedLabelColor, helperColor, surface;
    TextStyleSpec text;
    double radius = 4.0;
    bool borderless = false;
};

// The field's box: the editor plus our decoration, with the floating label moved by focus
// and content without a rebuild.
class TextFieldItem final : public BoxItem {
    Q_OBJECT
public:
    explicit TextFieldItem(QQuickItem* parent = nullptr)
        : BoxItem(parent), frame_(new DecoratedBoxItem()), label_(new TextItem()), hint_(new TextItem()),
          helper_(new TextItem()), counter_(new TextItem()) {
        for (BoxItem* b : std::initializer_list<BoxItem*>{frame_, hint_, label_, helper_, counter_}) b->setParent(this);
        setAcceptedMouseButtons(Qt::LeftButton);
        setBoxChildren({frame_, hint_, label_, helper_, counter_});
    }

    QQuickItem* editor() const { return editor_; }
    bool multiline() const { return multiline_; }

    // Makes the editor on first use or when the kind changes; returns true when it is new.
    bool ensureEditor(bool multiline) {
        if (editor_ && multiline_ == multiline) return false;
        // The old editor is deleted later rather than at once, as one of its own signals may still
        // be running. Its text is not carried over; the true returned below tells the caller to
        // set the value again.
        if (editor_) editor_->deleteLater();
        multiline_ = multiline;
        editor_ = makeTextEditor(multiline);
        // False here means failure, not "already there", so the caller has to check editor() as
        // well. A later call tries again, because editor_ is still null.
        if (!editor_) return false;
        editor_->setParent(this);
        editor_->setParentItem(this);
        // Qt Quick's editors stay out of the Tab chain unless asked; ours is a field like any other.
        editor_->setActiveFocusOnTab(true);
        // Connected by name, since the signal belongs to a QML type without a public C++ class.
        // The receivers must therefore stay declared as slots under Q_OBJECT.
        connect(editor_, SIGNAL(textChanged()), this, SLOT(editorTextChanged()));
        connect(editor_, &QQuickItem::activeFocusChanged, this, &TextFieldItem::editorFocusChanged);
        // Only the single-line TextInput has an accepted signal; in a TextEdit, Enter breaks the
        // line unless setShiftEnter is on.
        if (!multiline) connect(editor_, SIGNAL(accepted()), this, SLOT(editorAccepted()));
        // Wrapped or added lines change the editor's implicit height, and the field has to grow
        // with it.
        connect(editor_, &QQuickItem::implicitHeightChanged, this, [this] { markNeedsLayout(); });
        return true;
    }

    void setLook(const FieldLook& look) {
        look_ = look;
        refresh();
    }
    void setTexts(const QString& label, const QString& hint, const QString& helper, const QString& error) {
        labelText_ = label;
        label_->setText(label);
        hint_->setText(hint);
        // An error takes the place of the helper text and also switches the border, label and
        // helper colours in refresh.
        error_ = !error.isEmpty();
        helper_->setText(error_ ? error : helper);
        refresh();
    }
    void setMaxLength(std::optional<int> n) {
        maxLength_ = n;
        refresh();
    }
    // Enter alone submits (with no payload) and Shift+Enter breaks the line.
    void setShiftEnter(bool on) {
        if (!editor_) return;
        // The filter belongs to one editor, so this has to be called again after ensureEditor made
        // a new one. Repeated calls for the same editor do not stack, as Qt keeps one entry per
        // filter object.
        if (on) editor_->installEventFilter(this);
        else editor_->removeEventFilter(this);
        shiftEnter_ = on;
    }
    std::function<void()> onShiftEnterSubmit;

    // A box at the field's end (the password-reveal button); null removes it.
    void setSuffix(BoxItem* suffix) {
        suffix_ = suffix;
        // The list is built from scratch each time, so a suffix from an earlier build is neither
        // repeated nor left in it.
        std::vector<BoxItem*> children{frame_, hint_, label_, helper_, counter_};
        if (suffix) {
            suffix->setParentItem(this);
            children.push_back(suffix);
        }
        setBoxChildren(std::move(children));
    }

    void setFixedWidth(std::optional<double> w) {
        fixedWidth_ = w;
        markNeedsLayout();
    }
    void setLines(int minLines, std::optional<int> maxLines) {
        minLines_ = minLines;
        maxLines_ = maxLines;
        markNeedsLayout();
    }
    QString text() const { return editor_ ? editor_->property("text").toString() : QString(); }
    // Replaces the text without reporting it as a user change.
    void setTextQuietly(const QString& text) {
        // Equal text returns early, which leaves the cursor and selection alone.
        if (!editor_ || this->text() == text) return;
        // textChanged arrives while setProperty is still running; the flag makes editorTextChanged
        // stop before onChange. Without it, a value from the backend would be sent back as if the
        // user had typed it.
        quiet_ = true;
        editor_->setProperty("text", text);
        quiet_ = false;
        refresh();
    }

    std::function<void(const QString&)> onChange;
    std::function<void()> onSubmit;
    std::function<void(bool)> onFocus;

    void focusEditor() {
        if (editor_ && editor_->isEnabled()) editor_->forceActiveFocus(Qt::OtherFocusReason);
    }
    void blurEditor() {
        if (editor_ && editor_->hasActiveFocus()) editor_->setFocus(false);
        // Clearing the item's focus may still leave it active, so the focus is then handed to the
        // window's root item. This needs a window, which an item outside a scene does not have.
        if (editor_ && editor_->hasActiveFocus() && window()) window()->contentItem()->forceActiveFocus();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        // A fixed width wins over the available width, which wins over the 300 fallback, but the
        // constraints still limit the result.
        const double w = fixedWidth_ ? c.constrainWidth(*fixedWidth_) : c.hasBoundedWidth() ? c.maxWidth : c.constrainWidth(300.0);
        const double padX = 16.0;
        const double suffixSpace = suffix_ ? 40.0 : 0.0;
        // For a 300-pixel field this leaves 300 - 32 = 268 for the text, or 228 with a suffix.
        const double editorWidth = std::max(0.0, w - 2 * padX - suffixSpace);
        double lineHeight = QFontMetricsF(QFont()).height();
        double editorHeight = lineHeight;
        if (editor_) {
            // The width must be set before the implicit height is read, because wrapping and thus
            // the height depend on it.
            editor_->setWidth(editorWidth);
            editorHeight = editor_->implicitHeight();
            if (multiline_) {
                // The line height is derived from the editor itself, so it follows the current
                // font. The division is guarded against a line count of zero.
                lineHeight = editorHeight / std::max(1.0, editor_->property("lineCount").toDouble());
                // With 20-pixel lines, one line of text and a minimum of 3, the editor is 60 high
                // and the field max(56, 60 + 32) = 92. The maximum is applied last, so it wins
                // when it is smaller than the minimum.
                double lines = std::max<double>(minLines_, editor_->property("lineCount").toDouble());
                if (maxLines_) lines = std::min<double>(lines, *maxLines_);
                editorHeight = lines * lineHeight;
            }
        }
        const double base = look_.dense ? 48.0 : 56.0;
        // One line sits in the standard height; more lines grow the field by their height.
        const double fieldHeight = std::max(base, editorHeight + (multiline_ ? 32.0 : 16.0));
        const BoxConstraints loose = BoxConstraints::loose({editorWidth, fieldHeight});
        frame_->layout(BoxConstraints::tight({w, fieldHeight}));
        placeChild(frame_, {0, 0});

        // A filled field's label sits inside; an outlined one's sits on the border.
        const QSizeF labelSize = label_->layout(loose);
        const QSizeF hintSize = hint_->layout(loose);
        if (editor_) {
            // In a filled field the raised label takes the top of the box, so the text moves down
            // by 8 to make room for it.
            const double labelSpace = (!look_.outlined && floating()) ? 8.0 : 0.0;
            editor_->setPosition({padX, (fieldHeight - editorHeight) / 2 + labelSpace});
            editor_->setHeight(editorHeight);
        }
        placeChild(hint_, {padX, (fieldHeight - hintSize.height()) / 2});
        // An empty label is hidden by refresh, and then no gap is cut into the outline.
        const bool onBorder = look_.outlined && floating() && label_->isVisible();
        if (floating())
            placeChild(label_, {padX - (look_.outlined ? 4.0 : 0.0), look_.outlined ? -labelSize.height() / 2 : 8.0});
        else
            placeChild(label_, {padX, (fieldHeight - labelSize.height()) / 2});
        // The outline opens behind a label that sits on it.
        BoxPaint paint = frame_->boxPaint();
        // Uses label_->x(), so the label must be placed first. A 40-pixel label at x = 12 opens
        // the outline from 8 to 56. Only topGap changes in the copied paint; colours and border
        // stay as refresh set them.
        paint.topGap = onBorder ? std::optional(std::pair(label_->x() - 4.0, label_->x() + labelSize.width() + 4.0))
                                : std::nullopt;
        frame_->setBoxPaint(paint);

        if (suffix_) {
            const QSizeF ss = suffix_->layout(BoxConstraints::loose({48, fieldHeight}));
            placeChild(suffix_, {w - 8 - ss.width(), (fieldHeight - ss.height()) / 2});
        }
        double h = fieldHeight;
        const QSizeF counterSize = counter_->layout(loose);
        // The counter is measured first because the helper gets the width left beside it, less 8
        // pixels between them. The very large height lets a long helper or error text wrap over as
        // many lines as it needs.
        const QSizeF helperSize = helper_->layout(BoxConstraints::loose({std::max(0.0, editorWidth - counterSize.width() - 8), 1e6}));
        // The field's height grows only when there is something to show: a 56-pixel box with a
        // 16-pixel helper line becomes 56 + 4 + 16 = 76.
        if (!helper_->text().isEmpty() || !counter_->text().isEmpty()) {
            placeChild(helper_, {padX, fieldHeight + 4});
            placeChild(counter_, {w - padX - counterSize.width(), fieldHeight + 4});
            h += 4 + std::max(helperSize.height(), counterSize.height());
        }
        return c.constrain({w, h});
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true swallows the key, so the editor does not insert a line break after the
        // submit. With Shift held the event passes on to the editor and breaks the line as usual.
        if (shiftEnter_ && watched == editor_ && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
                if (onShiftEnterSubmit) onShiftEnterSubmit();
                return true;
            }
        }
        return BoxItem::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent* e) override {
        // A press anywhere on the field focuses the editor, as it does on the text itself.
        focusEditor();
        e->accept();
    }

private slots:
    void editorTextChanged() {
        // Runs for quiet changes too, as the label, hint and counter depend on the content whoever
        // changed it.
        refresh();
        markNeedsLayout();
        if (quiet_) return;
        if (maxLength_ && multiline_) {
            // TextEdit has no length limit of its own.
            const QString t = text();
            // With a limit of 5, typing "abcdef" leaves "abcde" with the cursor at the end. The
            // trim is quiet, so onChange below runs once, with the shortened text. Single-line
            // editors get the limit through maximumLength in build instead.
            if (t.size() > *maxLength_) {
                setTextQuietly(t.left(*maxLength_));
                editor_->setProperty("cursorPosition", *maxLength_);
            }
        }
        if (onChange) onChange(text());
    }
    void editorAccepted() {
        if (onSubmit) onSubmit();
    }
    void editorFocusChanged(bool focused) {
        refresh();
        markNeedsLayout();
        if (onFocus) onFocus(focused);
    }

private:
    bool focused() const { return editor_ && editor_->hasActiveFocus(); }
    // The label rests inside the empty field and moves up for typing (the hint then shows).
    bool floating() const { return focused() || !text().isEmpty(); }

    // Recomputes everything that depends on focus, error, content or look. Setters and signal
    // handlers call it instead of changing single parts, so these states cannot drift apart. It
    // ends with a layout request because label size and text lengths may have changed.
    void refresh() {
        const bool f = focused();
        BoxPaint paint;
        // An error wins over focus: a focused field with an error shows the error colour, at the
        // same width of 2.
        const QColor side = error_ ? look_.errorColor : f ? look_.focusedBorder : look_.border;
        const double width = f || error_ ? 2.0 : 1.0;
        if (look_.outlined) {
            paint.radius = BorderRadius::circular(look_.radius);
            if (!look_.borderless) paint.border.fill(BorderSidePaint{side, width});
        } else {
            paint.color = look_.fill;
            paint.radius = BorderRadius{Radius::circular(look_.radius), Radius::circular(look_.radius), {}, {}};
            if (!look_.borderless) paint.border[3] = BorderSidePaint{side, width};
        }
        // The paint is built new here, so without this copy the outline would lose its gap until
        // the next layout.
        paint.topGap = frame_->boxPaint().topGap;  // where the label sits: layout decides
        frame_->setBoxPaint(paint);

        TextStyleSpec labelStyle = look_.text;
        const bool up = floating();
        labelStyle.size = up ? 12.0 : look_.text.size;
        labelStyle.color = error_ ? look_.errorColor : f ? look_.focusedLabelColor : look_.labelColor;
        label_->setStyle(labelStyle);
        label_->setVisible(!labelText_.isEmpty());
        // The hint needs an empty field and either focus or no label; otherwise it would be drawn
        // over the label resting in the same place.
        hint_->setVisible(text().isEmpty() && (f || labelText_.isEmpty()));
        TextStyleSpec hintStyle = look_.text;
        hintStyle.color = look_.helperColor;
        hint_->setStyle(hintStyle);
        TextStyleSpec small = look_.text;
        small.size = 12.0;
        small.color = error_ ? look_.errorColor : look_.helperColor;
        helper_->setStyle(small);
        small.color = look_.helperColor;
        counter_->setStyle(small);
        // Shown as used/limit, such as "3/10". The length counts UTF-16 units, so an emoji can
        // count as two or more.
        counter_->setText(maxLength_ ? QStringLiteral("%1/%2").arg(text().size()).arg(*maxLength_) : QString());
        if (editor_) {
            QFont font;
            if (!look_.text.family.isEmpty()) font.setFamily(look_.text.family);
            font.setPixelSize(fontPixelSize(look_.text.size));
            font.setWeight(static_cast<QFont::Weight>(look_.text.weight));
            font.setItalic(look_.text.italic);
            editor_->setProperty("font", font);
            editor_->setProperty("color", look_.text.color);
        }
        markNeedsLayout();
    }

    DecoratedBoxItem* frame_;
    TextItem* label_;
    TextItem* hint_;
    TextItem* helper_;
    TextItem* counter_;
    // Guarded pointers: both turn null when the item is deleted elsewhere, and the code tests them
    // before use.
    QPointer<QQuickItem> editor_;
    QPointer<BoxItem> suffix_;
    FieldLook look_;
    QString labelText_;
    std::optional<int> maxLength_;
    std::optional<double> fixedWidth_;
    int minLines_ = 1;
    std::optional<int> maxLines_;
    bool multiline_ = false;
    bool error_ = false;
    bool quiet_ = false;
    bool shiftEnter_ = false;
};

// Copies the control's properties into a TextFieldItem on each build and sends the user's edits
// back as property updates and events. What must survive a rebuild, such as the last text sent,
// the revealed password and focus requests already handled, is kept here and not in the item.
class TextFieldRenderer : public ControlRenderer {
public:
    TextFieldRenderer(const WidgetKey& k, const ControlPtr& c, std::string typeName)
        : ControlRenderer(k, c), typeName_(std::move(typeName)) {}

    ~TextFieldRenderer() override {
        // The listener captures this, so it must be removed before the renderer is gone.
        if (auto c = control(); c && methods_) c->removeInvokeMethodListener(methods_);
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        std::weak_ptr<Control> weak = cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        auto* field = ctx.item<TextFieldItem>("field");
        field_ = field;
        // Registered once and kept over rebuilds. The listener reads field_ at the time of the
        // call, so it reaches the field of the latest build.
        if (!methods_) {
            methods_ = cp->addInvokeMethodListener([this](const std::string& method, const Value&, MethodReply reply) {
                if (method == "focus") {
                    if (field_) field_->focusEditor();
                } else {
                    return reply.reject("Unknown " + typeName_ + " method: " + method);
                }
                reply.resolve(Value());
            });
        }

        const bool shiftEnter = getBool(c, "shift_enter", false);
        const bool multiline = getBool(c, "multiline", false) || shiftEnter;
        // True means an empty new editor, so the value has to be written into it below even if the
        // backend's value has not changed.
        const bool fresh = field->ensureEditor(multiline);
        QQuickItem* editor = field->editor();
        if (!editor) return ctx.errorBox("TextField: the text editor could not be created");

        FieldLook look;
        const std::string border = getString(c, "border", "outline");
        // Either border "underline" or filled = true leaves the outlined form. Border "none" alone
        // stays outlined in layout, so the label still rises to the top edge, but no line is
        // drawn.
        look.outlined = border != "underline" && !getBool(c, "filled", false);
        look.borderless = border == "none";
        look.dense = getBool(c, "dense", false);
        const QColor primary = roleColor(t, "primary");
        look.border = getColor(c, "border_color", t).value_or(roleColor(t, "outline"));
        look.focusedBorder = getColor(c, "focused_border_color", t).value_or(primary);
        look.errorColor = roleColor(t, "error");
        look.fill = getColor(c, "fill_color", t).value_or(getColor(c, "bgcolor", t).value_or(roleColor(t, "surfacecontainerhighest")));
        look.labelColor = roleColor(t, "onsurfacevariant");
        look.focusedLabelColor = primary;
        look.helperColor = roleColor(t, "onsurfacevariant");
        look.text.size = 16.0;
        look.text.color = roleColor(t, "onsurface");
        // The theme's text field style lies under the field's own "text_style".
        const Theme& theme = ctx.theme();
        // Later steps override earlier ones: the defaults above, the theme's style, "text_style",
        // then "color" and "text_size". The fading for a disabled control comes after the colour
        // is settled, so it applies to whichever colour won.
        std::optional<TextStyle> textStyle = getTextStyle(c, "text_style", t);
        if (const auto& themed = theme.extensions.textFieldTextStyle) {
            const TextStyle under = TextStyle::fromTheme(*themed);
            textStyle = textStyle ? under.merged(*textStyle) : under;
        }
        if (textStyle) look.text = applyTextStyle(*textStyle, look.text);
        if (auto color = getColor(c, "color", t)) look.text.color = *color;
        if (auto size = getDouble(c, "text_size", std::nullopt)) look.text.size = *size;
        if (c.disabled()) look.text.color = withAlpha(look.text.color, 0.38);
        if (auto r = getDouble(c, "border_radius", std::nullopt)) look.radius = *r;
        field->setLook(look);
        field->setTexts(QString::fromStdString(getString(c, "label")), QString::fromStdString(getString(c, "hint_text", getString(c, "placeholder_text"))),
                        QString::fromStdString(getString(c, "helper_text")),
                        QString::fromStdString(getString(c, "error_text")));
        const std::int64_t maxLength = getInt(c, "max_length", 0);
        field->setMaxLength(maxLength > 0 ? std::optional<int>(static_cast<int>(maxLength)) : std::nullopt);
        const std::int64_t minLines = std::max<std::int64_t>(1, getInt(c, "min_lines", 1));
        const std::int64_t maxLines = getInt(c, "max_lines", 0);
        field->setLines(static_cast<int>(minLines), maxLines > 0 ? std::optional<int>(static_cast<int>(maxLines)) : std::nullopt);

        // The editor itself.
        const bool password = getBool(c, "password", false);
        const bool reveal = getBool(c, "can_reveal_password", false) && revealed_;
        // echoMode, maximumLength and this alignment are set on the TextInput only; a multiline
        // editor has its length limited in editorTextChanged.
        if (!multiline) {
            editor->setProperty("echoMode", password && !reveal ? 2 : 0);  // TextInput.Password / Normal
            // 32767 is TextInput's own default; writing it lifts a limit left from an earlier
            // build.
            editor->setProperty("maximumLength", maxLength > 0 ? static_cast<int>(maxLength) : 32767);
            const std::string align = getString(c, "text_align", "start");
            editor->setProperty("horizontalAlignment",
                                align == "center" ? int(Qt::AlignHCenter)
                                : align == "right" || (align == "end" && ctx.direction() == TextDirection::Ltr) ? int(Qt::AlignRight)
                                                                                                             : int(Qt::AlignLeft));
        }
        editor->setProperty("readOnly", getBool(c, "read_only", false));
        editor->setEnabled(!c.disabled());
        if (auto sel = getColor(c, "selection_color", t)) editor->setProperty("selectionColor", *sel);
        else editor->setProperty("selectionColor", withAlpha(primary, 0.4));
        editor->setProperty("selectedTextColor", look.text.color);
        // The cursor takes the text colour in Qt's default delegate; a cursor colour is the
        // nearest thing we can honour without our own delegate.
        Qt::InputMethodHints hints = Qt::ImhNone;
        switch (getEnum(c, "keyboard_type", TextInputType::Text)) {
        case TextInputType::Number: hints |= Qt::ImhFormattedNumbersOnly; break;
        case TextInputType::Phone: hints |= Qt::ImhDialableCharactersOnly; break;
        case TextInputType::Email: hints |= Qt::ImhEmailCharactersOnly; break;
        case TextInputType::Url: hints |= Qt::ImhUrlCharactersOnly; break;
        case TextInputType::VisiblePassword: hints |= Qt::ImhNoPredictiveText; break;
        default: break;
        }
        if (password) hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
        rules_ = TypingRules::of(c);
        // Taken from the same fresh rules_ that onChange applies, so the on-screen keyboard and
        // the enforced capitalization agree.
        hints |= rules_.hints();
        editor->setProperty("inputMethodHints", int(hints));

        // Multiline fields get no button, as a TextEdit cannot mask its text.
        if (password && getBool(c, "can_reveal_password", false) && !multiline) {
            auto* eye = buttonItem(ctx, "reveal");
            const QColor iconColor = roleColor(t, "onsurfacevariant");
            // The 24-pixel icon with 8 pixels of padding on both sides comes to 40, the space
            // performLayout keeps free for the suffix.
            eye->setContent(buildIcon(ctx, "reveal.icon", materialIcon(revealed_ ? "visibility_off" : "visibility"), 24.0, iconColor));
            eye->setPadding(EdgeInsets::all(8));
            eye->setLook([iconColor](WidgetStates s) {
                ButtonLook look;
                look.circle = true;
                look.overlay = stateLayer(iconColor, s);
                return look;
            });
            eye->setInteractive(!c.disabled());
            QPointer<ControlWidget> widget = &ctx.widget();
            eye->setOnClick([this, widget] {
                // Only the flag changes here; the rebuild asked for below then sets the new echo
                // mode and icon.
                revealed_ = !revealed_;
                if (widget) widget->markNeedsBuild();
            });
            field->setSuffix(eye);
        } else {
            field->setSuffix(nullptr);
        }

        // The backend's value wins when it changed since we last sent ours.
        const QString backendValue = QString::fromStdString(getString(c, "value"));
        // After an edit by the user, onChange has set lastSent_ to the text it stored, so a
        // rebuild finds both equal and leaves the text and cursor alone. A different value
        // replaces the text and puts the cursor at its end, without passing through the typing
        // rules.
        if (fresh || backendValue != lastSent_) {
            field->setTextQuietly(backendValue);
            editor->setProperty("cursorPosition", int(backendValue.size()));
            lastSent_ = backendValue;
        }
        // A new "focus" or "blur" value moves the focus; the same value again does nothing.
        for (const char* name : {"focus", "blur"}) {
            const std::string v = getString(c, name);
            std::string& seen = name[0] == 'f' ? lastFocus_ : lastBlur_;
            // An empty value is skipped without being remembered, so going from "1" to empty and
            // back to "1" does not move the focus again.
            if (v.empty() || v == seen) continue;
            seen = v;
            // A blur value present when the editor is new is noted as seen but not carried out.
            if (fresh && name[0] == 'b') continue;
            QPointer<TextFieldItem> target = field;
            const bool focus = name[0] == 'f';
            // Queued so that the focus moves after this build has finished, not in the middle of
            // it. The field may be deleted before then, hence the guarded pointer.
            QMetaObject::invokeMethod(field, [target, focus] {
                if (!target) return;
                if (focus) target->focusEditor();
                else target->blurEditor();
            }, Qt::QueuedConnection);
        }
        // Without a width of its own and not expanding, the field is the standard 300 wide.
        const Value& expand = c.get("expand");
        const bool expands = (expand.isBool() && expand.asBool()) || (expand.isNumber() && expand.asDouble() >= 1.0);
        field->setFixedWidth(c.get("width").isNull() && !expands ? std::optional<double>(300.0) : std::nullopt);

        field->onChange = [this, weak, field](const QString& typed) {
            auto control = weak.lock();
            if (!control) return;
            // A refused edit puts the last accepted text back.
            const QString text = rules_.enforce(field->editor(), lastSent_, typed, [field](const QString& t) { field->setTextQuietly(t); });
            // A refused edit, or one trimmed back to the same text, ends here and sends no event.
            if (text == lastSent_) return;
            // Set before the property update, so a rebuild caused by it does not take the user's
            // own text for a new backend value.
            lastSent_ = text;
            control->updateProperties(Map{{"value", text.toStdString()}}, false);
            control->triggerEvent("change", Value(text.toStdString()));
        };
        field->onSubmit = [weak, field] {
            if (auto control = weak.lock()) control->triggerEvent("submit", Value(field->text().toStdString()));
        };
        field->onFocus = focusEvents(cp);
        // Has to come after ensureEditor, since a newly made editor does not have the event filter
        // yet.
        field->setShiftEnter(shiftEnter);
        field->onShiftEnterSubmit = [weak] {
            if (auto control = weak.lock()) control->triggerEvent("submit");
        };
        // Happens once in the renderer's life, so neither a rebuild nor a replaced editor takes
        // the focus again.
        if (getBool(c, "autofocus", false) && !autofocused_) {
            autofocused_ = true;
            QPointer<TextFieldItem> target = field;
            QMetaObject::invokeMethod(field, [target] { if (target) target->focusEditor(); }, Qt::QueuedConnection);
        }
        return ctx.layoutControl(field);
    }

private:
    // Used in the error message for an unknown method; the two controls below differ in nothing
    // else.
    std::string typeName_;
    QPointer<TextFieldItem> field_;
    ListenerId methods_ = 0;
    // The text that the field and the control last agreed on, whether typed here or received from
    // the backend.
    QString lastSent_;
    TypingRules rules_;
    std::string lastFocus_;
    std::string lastBlur_;
    bool revealed_ = false;
    bool autofocused_ = false;
};

// The iOS-style field shares the Material look for now.
class AdaptiveTextFieldControl final : public TextFieldRenderer {
public:
    AdaptiveTextFieldControl(const WidgetKey& k, const ControlPtr& c) : TextFieldRenderer(k, c, "TextField") {}
};
class CupertinoTextFieldControl final : public TextFieldRenderer {
public:
    CupertinoTextFieldControl(const WidgetKey& k, const ControlPtr& c) : TextFieldRenderer(k, c, "CupertinoTextField") {}
};

}  // namespace

QM_REGISTER_RENDERER(AdaptiveTextFieldControl);
QM_REGISTER_RENDERER(CupertinoTextFieldControl);

}  // namespace qm

#include "inputs_text_field.moc"
