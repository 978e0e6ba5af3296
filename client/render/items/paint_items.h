#pragma once
// Text that measures and paints with one text layout. The decorated box lives in
// decorated_box.h (included here, as most users of text draw boxes too).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "parsers/geometry.h"
#include "render/box_item.h"
#include "render/items/decorated_box.h"

class QPainter;
class QTextLayout;

namespace qm {

struct TextStyleSpec {
    double size = 14.0;
    QColor color = QColor(0, 0, 0, 0xDD);
    int weight = 400;  // CSS-style 100..900
    bool italic = false;
    QString family;    // empty: the application font
    bool operator==(const TextStyleSpec&) const = default;
};

// Text wrapped to the width it is given. Measured and painted with the same
// text layouts, so what is measured is what is drawn.
//
// Long texts stay cheap: the text is laid out in blocks (its paragraphs, and very long
// paragraphs in pieces cut at spaces), so layout time grows with the length, and a text
// too tall for one texture paints only the part the window can show, again when an
// enclosing scroll view moves it.
class TextItem : public BoxItem {
    Q_OBJECT
public:
    explicit TextItem(QQuickItem* parent = nullptr);
    ~TextItem() override;
    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setStyle(const TextStyleSpec& style);
    const TextStyleSpec& style() const { return style_; }
    void setAlignment(Qt::Alignment align);
    void setMaxLines(std::optional<int> lines);

    QFont font() const;

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void sizeLaidOut(const QSizeF& size) override;
    void outOfViewChanged() override;

private:
    struct Block {
        std::unique_ptr<QTextLayout> layout;
        double top = 0.0;
        double height = 0.0;
        bool laidOut = false;  // false past the line limit
    };
    void splitBlocks();
    void relayoutText(double width);
    // The part of the item to paint: all of it, or for a very tall text what the window shows.
    QRectF paintArea() const;
    void watchScrolling();
    QString text_;
    TextStyleSpec style_;
    Qt::Alignment align_ = Qt::AlignLeft;
    std::optional<int> maxLines_;
    std::vector<Block> blocks_;
    bool blocksDirty_ = true;
    double layoutWidth_ = -1.0;
    QSizeF textSize_;
    bool dirtyPaint_ = true;
    QRectF painted_;
    std::vector<QMetaObject::Connection> scrollWatch_;
};

}  // namespace qm
