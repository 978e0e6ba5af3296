#include "render/items/paint_items.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTextLayout>

#include <cmath>

#include "render/items/paint_support.h"

namespace qm {

TextItem::TextItem(QQuickItem* parent) : BoxItem(parent), layout_(std::make_unique<QTextLayout>()) {
    setFlag(ItemHasContents, true);
}

TextItem::~TextItem() = default;

void TextItem::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    layoutWidth_ = -1.0;
    dirtyPaint_ = true;
    markNeedsLayout();
    update();
}

void TextItem::setStyle(const TextStyleSpec& style) {
    if (style == style_) return;
    TextStyleSpec oldWithNewColor = style_;
    oldWithNewColor.color = style.color;
    style_ = style;
    if (oldWithNewColor == style_) {
        // Only the colour changed: the lines and the size stay, only the pixels differ.
        dirtyPaint_ = true;
        update();
        return;
    }
    layoutWidth_ = -1.0;
    dirtyPaint_ = true;
    markNeedsLayout();
    update();
}

void TextItem::setAlignment(Qt::Alignment align) {
    if (align == align_) return;
    align_ = align;
    layoutWidth_ = -1.0;
    dirtyPaint_ = true;
    update();
}

void TextItem::setMaxLines(std::optional<int> lines) {
    if (lines == maxLines_) return;
    maxLines_ = lines;
    layoutWidth_ = -1.0;
    markNeedsLayout();
}

QFont TextItem::font() const {
    QFont f;
    if (!style_.family.isEmpty()) f.setFamily(style_.family);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(style_.size))));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(style_.weight, 100, 900)));
    f.setItalic(style_.italic);
    return f;
}

void TextItem::relayoutText(double width) {
    if (width == layoutWidth_) return;
    layoutWidth_ = width;
    layout_->setText(text_);
    layout_->setFont(font());
    QTextOption opt(align_);
    opt.setWrapMode(std::isfinite(width) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout_->setTextOption(opt);
    layout_->beginLayout();
    double y = 0.0;
    double maxW = 0.0;
    int lines = 0;
    const double lineWidth = std::isfinite(width) ? width : 1e7;
    for (;;) {
        if (maxLines_ && lines >= *maxLines_) break;
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        maxW = std::max(maxW, line.naturalTextWidth());
        ++lines;
    }
    layout_->endLayout();
    textSize_ = QSizeF(std::ceil(maxW), std::ceil(y));
}

QSizeF TextItem::performLayout(const BoxConstraints& c) {
    relayoutText(c.hasBoundedWidth() ? c.maxWidth : kInfinity);
    return c.constrain(textSize_);
}

void TextItem::sizeLaidOut(const QSizeF&) {
    dirtyPaint_ = true;
    update();
}

QSGNode* TextItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (text_.isEmpty() || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    if (!dirtyPaint_ && old) return old;
    dirtyPaint_ = false;
    // Lines were broken for the width we were given; aligned text needs the final width.
    if (align_ != Qt::AlignLeft) {
        layoutWidth_ = -1.0;
        relayoutText(width());
    }
    const qreal dpr = dprOf(this);
    QImage img(QSize(std::max(1, static_cast<int>(std::ceil(width() * dpr))),
                     std::max(1, static_cast<int>(std::ceil(height() * dpr)))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(style_.color);
        layout_->draw(&p, QPointF(0, 0));
    }
    return imageNode(this, old, img, size());
}

}  // namespace qm
