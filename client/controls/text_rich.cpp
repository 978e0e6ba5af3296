/*
 * Lays out and paints styled text, and turns mouse and key input into span taps, hover changes and
 * selections. Span trees are first flattened into runs; setLook joins these into one string with a
 * span index for each character, and layout breaks that string into visible lines. Painting and
 * hit testing both read the stored lines, so they depend on a layout having run. Offsets count
 * QString units of the joined text, and a new look clears the selection because old offsets would
 * no longer fit.
 */
#include "controls/text_rich.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Must stay one character long, since paint gives it a format range of length 1.
const QString kEllipsis = QStringLiteral("\u2026");

// Formats of `runs` clipped to [from, to) and shifted to start at 0.
QList<QTextLayout::FormatRange> formatsIn(const std::vector<RichRun>& runs, int from, int to) {
    // With runs "Hello " and "world" and the range 4 to 9, the result is {0, 2} for "o " and {2,
    // 3} for "wor". Runs outside the range add nothing.
    QList<QTextLayout::FormatRange> out;
    int at = 0;
    for (const RichRun& r : runs) {
        const int s = std::max(at, from), e = std::min(at + static_cast<int>(r.text.size()), to);
        if (s < e) out.push_back({s - from, e - s, r.format});
        at += static_cast<int>(r.text.size());
    }
    return out;
}

// The last visible line's text, shortened until it and the ellipsis fit in `width`.
int elidedLength(const QString& rest, const QList<QTextLayout::FormatRange>& formats, const QFont& font, double width) {
    // The probe line is made so wide that nothing wraps, so one line can measure every possible
    // cut.
    QTextLayout probe(rest, font);
    probe.setFormats(formats);
    probe.beginLayout();
    QTextLine pl = probe.createLine();
    pl.setLineWidth(1e7);
    probe.endLayout();
    const double ellipsisWidth = QFontMetricsF(font).horizontalAdvance(kEllipsis);
    // Starts from the full text and drops one unit at a time. With a width of 100 and an ellipsis
    // 10 wide, it stops once the kept text ends at 90 or less. It may reach 0, leaving the
    // ellipsis alone.
    int keep = static_cast<int>(rest.size());
    while (keep > 0 && pl.cursorToX(keep) + ellipsisWidth > width) --keep;
    return keep;
}

}  // namespace

// Colours that are not set are left out of the format, so such text is drawn with the painter's
// pen, which paint sets to the look's colour.
QTextCharFormat charFormat(const TextStyle& style, const QFont& baseFont) {
    QTextCharFormat f;
    f.setFont(style.toFont(baseFont));
    if (style.color) f.setForeground(*style.color);
    if (style.bgcolor) f.setBackground(*style.bgcolor);
    if (style.decorationColor) f.setUnderlineColor(*style.decorationColor);
    return f;
}

// Walks depth first, adding a span's own text before its children, so runs come out in reading
// order. The reacting list points into the given spans, so the caller must keep them alive and in
// place.
void appendSpanRuns(const std::vector<TextSpan>& spans, const TextStyle& base, const QFont& baseFont,
                    std::vector<RichRun>& runs, std::vector<const TextSpan*>& reacting, int inherited) {
    for (const TextSpan& span : spans) {
        const TextStyle style = span.style ? base.merged(*span.style) : base;
        int index = inherited;
        // A reacting span takes the next free index, even if it has no text itself. A plain child
        // of the span with index 0 also gets 0, while a reacting child gets its own.
        if (span.clickable || span.sendsEnter || span.sendsExit) {
            index = static_cast<int>(reacting.size());
            reacting.push_back(&span);
        }
        if (!span.text.empty()) runs.push_back({QString::fromStdString(span.text), charFormat(style, baseFont), index});
        appendSpanRuns(span.children, style, baseFont, runs, reacting, index);
    }
}

RichTextItem::RichTextItem(QQuickItem* parent) : PaintedBox(parent) {}

RichTextItem::~RichTextItem() = default;

void RichTextItem::setLook(RichTextLook look) {
    look_ = std::move(look);
    plain_.clear();
    spanOfChar_.clear();
    for (const RichRun& r : look_.runs) {
        plain_ += r.text;
        // One entry for each unit of plain_, so that a text offset can be used directly as an
        // index in spanAt.
        spanOfChar_.insert(spanOfChar_.end(), static_cast<std::size_t>(r.text.size()), r.span);
    }
    selStart_ = selEnd_ = -1;
    layoutWidth_ = -1.0;
    updateAcceptance();
    markNeedsLayout();
    repaint();
}

void RichTextItem::setSpanHandlers(std::function<void(int)> tap, std::function<void(int, bool)> hover,
                                   std::vector<bool> clickable) {
    tap_ = std::move(tap);
    hover_ = std::move(hover);
    clickable_ = std::move(clickable);
    updateAcceptance();
}

void RichTextItem::setOnSelectionChanged(std::function<void(const QString&, int, int)> changed) {
    selectionChanged_ = std::move(changed);
}

// Depends on the look as well as the handlers, so both setLook and setSpanHandlers call it; they
// may come in either order.
void RichTextItem::updateAcceptance() {
    // Only text that reacts takes the mouse; otherwise clicks reach what lies below.
    const bool spans = std::any_of(spanOfChar_.begin(), spanOfChar_.end(), [](int s) { return s >= 0; });
    const bool interactive = look_.selectable || (spans && (tap_ || hover_));
    setAcceptedMouseButtons(interactive ? Qt::LeftButton : Qt::NoButton);
    setAcceptHoverEvents(spans && (tap_ || hover_ || !clickable_.empty()));
    setFlag(ItemIsFocusScope, false);
    setActiveFocusOnTab(false);
}

void RichTextItem::relayout(double width) {
    layout_ = std::make_unique<QTextLayout>(plain_, look_.font);
    QTextOption opt(look_.align);
    opt.setWrapMode(look_.softWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout_->setTextOption(opt);
    layout_->setFormats(formatsIn(look_.runs, 0, static_cast<int>(plain_.size())));
    // Without wrapping, or with an unbounded width, lines get a very large width so that only line
    // breaks in the text end them.
    const double lineWidth = look_.softWrap && std::isfinite(width) ? width : 1e7;
    layout_->beginLayout();
    double y = 0.0, widest = 0.0;
    int lines = 0;
    truncated_ = false;
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        // Tested after a further line was created, so text that exactly fills the limit is not
        // marked as cut. The extra line stays in the layout but is not counted, and painting and
        // hit testing stop at visibleLines_.
        if (look_.maxLines && lines >= *look_.maxLines) {
            truncated_ = true;
            break;
        }
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    layout_->endLayout();
    visibleLines_ = lines;
    // Also marks as cut a line that runs past the width, which happens when wrapping is off. The
    // small margin keeps rounding errors from counting.
    if (std::isfinite(width) && widest > width + 0.01) truncated_ = true;
    layoutWidth_ = width;
    // Rounded up so that fractions are not lost at the edge: a widest line of 80.4 gives 81.
    textSize_ = QSizeF(std::ceil(std::isfinite(width) ? std::min(widest, width) : widest), std::ceil(y));
}

QSizeF RichTextItem::performLayout(const BoxConstraints& c) {
    relayout(c.maxWidth);
    // Aligned text spreads over the whole width it is given.
    QSizeF size = textSize_;
    // The lines were aligned within the full width, so an item shrunk to its text would leave
    // centred or right-aligned glyphs outside its bounds.
    if (!(look_.align & Qt::AlignLeft) && c.hasBoundedWidth()) size.setWidth(c.maxWidth);
    return c.constrain(size);
}

void RichTextItem::paint(QPainter& p, QSizeF size) const {
    if (!layout_) return;
    const double w = size.width();
    QList<QTextLayout::FormatRange> selection;
    if (selStart_ >= 0 && selEnd_ != selStart_) {
        QTextCharFormat f;
        f.setBackground(look_.selectionColor);
        selection.push_back({std::min(selStart_, selEnd_), std::abs(selEnd_ - selStart_), f});
    }
    p.setPen(look_.color);
    const int last = visibleLines_ - 1;
    for (int i = 0; i < visibleLines_; ++i) {
        const QTextLine line = layout_->lineAt(i);
        const bool cut = truncated_ && i == last;
        if (cut && look_.overflow == TextOverflow::Ellipsis) {
            // The rest of the text on one line, shortened until it fits with the ellipsis.
            const int from = line.textStart();
            // Starts at the last visible line but runs to the end of the whole text, so words that
            // had wrapped onto hidden lines can fill the space before the ellipsis.
            const QString rest = plain_.mid(from);
            const int keep = elidedLength(rest, formatsIn(look_.runs, from, static_cast<int>(plain_.size())), look_.font, w);
            QTextLayout shown(rest.left(keep) + kEllipsis, look_.font);
            auto formats = formatsIn(look_.runs, from, from + keep);
            // The ellipsis takes the format of the last kept character, so it matches the text it
            // follows.
            if (keep > 0 && !formats.isEmpty()) formats.push_back({keep, 1, formats.back().format});
            shown.setFormats(formats);
            shown.beginLayout();
            QTextLine sl = shown.createLine();
            sl.setLineWidth(w);
            sl.setPosition(QPointF(0, line.y()));
            shown.endLayout();
            shown.draw(&p, QPointF(0, 0));
            continue;
        }
        line.draw(&p, QPointF(0, 0));
    }
    if (!selection.isEmpty()) {
        // Selection highlight under the glyphs' colour: drawn as a translucent band.
        for (int i = 0; i < visibleLines_; ++i) {
            const QTextLine line = layout_->lineAt(i);
            // Clips the selection to this line: a line covering 10 to 20 with a selection from 15
            // to 30 is highlighted from 15 to 20. Lines outside the selection are skipped.
            const int s = std::max(line.textStart(), std::min(selStart_, selEnd_));
            const int e = std::min(line.textStart() + line.textLength(), std::max(selStart_, selEnd_));
            if (s >= e) continue;
            const double x1 = line.cursorToX(s), x2 = line.cursorToX(e);
            p.fillRect(QRectF(x1, line.y(), x2 - x1, line.height()), look_.selectionColor);
        }
    }
    if (truncated_ && look_.overflow == TextOverflow::Fade && visibleLines_ > 0) {
        // The end of the last line fades out instead of stopping hard.
        const QTextLine line = layout_->lineAt(last);
        const double fadeWidth = std::min(w, line.height() * 3.0);
        QLinearGradient g(w - fadeWidth, 0, w, 0);
        g.setColorAt(0, Qt::black);
        g.setColorAt(1, Qt::transparent);
        // This mode multiplies what is already painted by the gradient's opacity, so black only
        // means "keep" and its colour never shows. It has to come after the text and the
        // highlight.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(w - fadeWidth, line.y(), fadeWidth, line.height()), g);
    }
}

// Repeats the cut made in paint, using the item's current width. A change to the ellipsis rule
// there must be made here too.
QString RichTextItem::visibleText() const {
    if (!layout_ || visibleLines_ == 0) return {};
    const QTextLine last = layout_->lineAt(visibleLines_ - 1);
    if (!truncated_) return plain_.left(last.textStart() + last.textLength());
    if (look_.overflow != TextOverflow::Ellipsis) return plain_.left(last.textStart() + last.textLength());
    const int from = last.textStart();
    const QString rest = plain_.mid(from);
    const int keep = elidedLength(rest, formatsIn(look_.runs, from, static_cast<int>(plain_.size())), look_.font, width());
    return plain_.left(from) + rest.left(keep) + kEllipsis;
}

int RichTextItem::offsetAt(QPointF at) const {
    if (!layout_ || visibleLines_ == 0) return 0;
    for (int i = 0; i < visibleLines_; ++i) {
        const QTextLine line = layout_->lineAt(i);
        // Always finds a line: points above the text use the first one and points below it use the
        // last, so a drag that leaves the text still moves the selection.
        if (at.y() < line.y() + line.height() || i == visibleLines_ - 1) return line.xToCursor(at.x());
    }
    return 0;
}

int RichTextItem::spanAt(QPointF at) const {
    if (!layout_) return -1;
    for (int i = 0; i < visibleLines_; ++i) {
        const QTextLine line = layout_->lineAt(i);
        if (at.y() < line.y() || at.y() >= line.y() + line.height()) continue;
        // Empty space beside the glyphs belongs to no span, so a click there does not open a link
        // at the line's end.
        if (at.x() < line.x() || at.x() > line.x() + line.naturalTextWidth()) return -1;
        // The character whose box holds the point, not the nearest caret position.
        const int pos = line.xToCursor(at.x(), QTextLine::CursorOnCharacter);
        if (pos < 0 || pos >= static_cast<int>(spanOfChar_.size())) return -1;
        return spanOfChar_[static_cast<std::size_t>(pos)];
    }
    return -1;
}

QString RichTextItem::selectedText() const {
    if (selStart_ < 0 || selEnd_ == selStart_) return {};
    // A drag can run backwards, so the offsets are put in order first: from 8 to 3 takes five
    // characters starting at 3.
    return plain_.mid(std::min(selStart_, selEnd_), std::abs(selEnd_ - selStart_));
}

void RichTextItem::mousePressEvent(QMouseEvent* e) {
    pressedSpan_ = tap_ ? spanAt(e->position()) : -1;
    if (look_.selectable) {
        forceActiveFocus(Qt::MouseFocusReason);
        selecting_ = true;
        // The press sets both ends to the same offset. selStart_ then stays as the anchor while
        // moves change only selEnd_.
        selStart_ = selEnd_ = offsetAt(e->position());
        repaint();
    }
    // A press that hits neither a tappable span nor selectable text is refused, so Qt offers it to
    // the items below.
    e->setAccepted(pressedSpan_ >= 0 || look_.selectable);
}

void RichTextItem::mouseMoveEvent(QMouseEvent* e) {
    if (!selecting_) return;
    const int at = offsetAt(e->position());
    if (at == selEnd_) return;
    selEnd_ = at;
    repaint();
}

void RichTextItem::mouseReleaseEvent(QMouseEvent* e) {
    if (selecting_) {
        selecting_ = false;
        // Reported even when nothing was selected; equal offsets tell the listener that it was a
        // plain click.
        if (selectionChanged_) selectionChanged_(selectedText(), selStart_, selEnd_);
    }
    const int span = spanAt(e->position());
    // In text that is not selectable both offsets stay at -1, so this is false and taps still
    // work. In selectable text a drag within a link selects instead of opening it.
    const bool dragged = selStart_ != selEnd_;
    // Press and release must be on the same span, so sliding off a link before letting go cancels
    // the tap.
    if (span >= 0 && span == pressedSpan_ && !dragged && tap_) tap_(span);
    pressedSpan_ = -1;
}

// Reports each change once, leaving the old span before entering the new one. Moves within a span
// return early, and -1 stands for no span.
void RichTextItem::setHovered(int span) {
    if (span == hoveredSpan_) return;
    if (hoveredSpan_ >= 0 && hover_) hover_(hoveredSpan_, false);
    hoveredSpan_ = span;
    if (span >= 0 && hover_) hover_(span, true);
    // A span that reacts only to hover has a false flag here and keeps the normal cursor.
    const bool click = span >= 0 && static_cast<std::size_t>(span) < clickable_.size() && clickable_[static_cast<std::size_t>(span)];
    if (click) setCursor(Qt::PointingHandCursor);
    else if (look_.selectable) setCursor(Qt::IBeamCursor);
    else unsetCursor();
}

void RichTextItem::hoverEnterEvent(QHoverEvent* e) { setHovered(spanAt(e->position())); }

void RichTextItem::hoverMoveEvent(QHoverEvent* e) { setHovered(spanAt(e->position())); }

void RichTextItem::hoverLeaveEvent(QHoverEvent*) { setHovered(-1); }

void RichTextItem::keyPressEvent(QKeyEvent* e) {
    // With nothing selected, the copy key falls through to ignore() so that a parent item can
    // handle it.
    if (look_.selectable && e->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
        QGuiApplication::clipboard()->setText(selectedText());
        return;
    }
    if (look_.selectable && e->matches(QKeySequence::SelectAll)) {
        // Select all is reported like a finished drag, from 0 to the length of the text, without
        // any mouse event.
        selStart_ = 0;
        selEnd_ = static_cast<int>(plain_.size());
        repaint();
        if (selectionChanged_) selectionChanged_(selectedText(), selStart_, selEnd_);
        return;
    }
    e->ignore();
}

}  // namespace qm
