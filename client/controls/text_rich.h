#pragma once
// Text with styled spans, line limits with ellipsis, fade or clip, span taps and hover,
// and mouse selection. The plain text item stays the fast path for simple labels.

#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controls/layout_painted.h"
#include "parsers/enums.h"
#include "parsers/text_spans.h"

namespace qm {

struct RichRun {
    QString text;
    QTextCharFormat format;
    int span = -1;  // index of the span that reacts to the pointer, or -1
};

struct RichTextLook {
    std::vector<RichRun> runs;
    QFont font;
    QColor color;
    Qt::Alignment align = Qt::AlignLeft;
    std::optional<int> maxLines;
    TextOverflow overflow = TextOverflow::Clip;
    bool softWrap = true;
    bool selectable = false;
    QColor selectionColor = QColor(0x67, 0x50, 0xA4, 0x66);
};

// Flattens span trees into runs styled on top of `base`. Spans that react to the pointer
// are appended to `reacting` and their runs carry the index; a span's text without a
// reaction of its own takes its nearest reacting ancestor's.
void appendSpanRuns(const std::vector<TextSpan>& spans, const TextStyle& base, const QFont& baseFont,
                    std::vector<RichRun>& runs, std::vector<const TextSpan*>& reacting, int inherited = -1);
// A character format for a parsed style over `baseFont`.
QTextCharFormat charFormat(const TextStyle& style, const QFont& baseFont);

class RichTextItem final : public PaintedBox {
    Q_OBJECT
public:
    explicit RichTextItem(QQuickItem* parent = nullptr);
    ~RichTextItem() override;
    void setLook(RichTextLook look);
    // Pointer reactions of span `i`; `clickable` ones get the click cursor.
    void setSpanHandlers(std::function<void(int)> tap, std::function<void(int, bool)> hover,
                         std::vector<bool> clickable);
    void setOnSelectionChanged(std::function<void(const QString&, int, int)> changed);

    QString plainText() const { return plain_; }
    // What is drawn: the visible lines, the last one shortened with an ellipsis when cut.
    QString visibleText() const;
    QString selectedText() const;
    // The span under a point in item coordinates, or -1.
    int spanAt(QPointF at) const;
    // The text offset nearest to a point in item coordinates.
    int offsetAt(QPointF at) const;

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    void paint(QPainter& p, QSizeF size) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hoverEnterEvent(QHoverEvent* e) override;
    void hoverMoveEvent(QHoverEvent* e) override;
    void hoverLeaveEvent(QHoverEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void relayout(double width);
    void updateAcceptance();
    void setHovered(int span);

    RichTextLook look_;
    QString plain_;
    std::vector<int> spanOfChar_;
    std::unique_ptr<QTextLayout> layout_;
    int visibleLines_ = 0;
    bool truncated_ = false;
    double layoutWidth_ = -1.0;
    QSizeF textSize_;
    std::function<void(int)> tap_;
    std::function<void(int, bool)> hover_;
    std::function<void(const QString&, int, int)> selectionChanged_;
    std::vector<bool> clickable_;
    int pressedSpan_ = -1;
    int hoveredSpan_ = -1;
    int selStart_ = -1;
    int selEnd_ = -1;
    bool selecting_ = false;
};

}  // namespace qm
