#include "render/items/paint_items.h"

#include <QQuickWindow>
#include <QTextLayout>
#include <QtQuick/private/qquicktextnode_p.h>

#include <algorithm>
#include <cmath>

#include "render/items/font_size.h"
#include "render/items/layout_items.h"
#include "render/items/paint_support.h"

namespace qm {

namespace {

// Paragraphs longer than this are laid out in pieces: a text layout's cost grows faster
// than its length, and a piece this long still wraps as one paragraph nearly everywhere.
constexpr qsizetype kBlockChars = 2000;
// A text whose texture would be larger than this paints only what can be seen.
constexpr double kWholeTexturePixels = 4096.0 * 4096.0;

}  // namespace

TextItem::TextItem(QQuickItem* parent) : BoxItem(parent) { setFlag(ItemHasContents, true); }

TextItem::~TextItem() = default;

void TextItem::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    blocksDirty_ = true;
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

int fontPixelSize(double size) {
    constexpr double kLargest = 10000.0;
    if (!(size >= 1.0)) return 1;
    return static_cast<int>(std::lround(std::min(size, kLargest)));
}

QFont TextItem::font() const {
    QFont f;
    if (!style_.family.isEmpty()) f.setFamily(style_.family);
    f.setPixelSize(fontPixelSize(style_.size));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(style_.weight, 100, 900)));
    f.setItalic(style_.italic);
    return f;
}

void TextItem::splitBlocks() {
    blocksDirty_ = false;
    blocks_.clear();
    auto add = [this](qsizetype from, qsizetype to) {
        if (to > from && text_[to - 1] == u'\r') --to;
        Block b;
        b.layout = std::make_unique<QTextLayout>(text_.mid(from, to - from));
        blocks_.push_back(std::move(b));
    };
    const qsizetype n = text_.size();
    qsizetype start = 0;
    for (;;) {
        qsizetype end = text_.indexOf(u'\n', start);
        if (end < 0) end = n;
        // A long paragraph goes in pieces, each ending after a space when one is near.
        while (end - start > kBlockChars) {
            qsizetype cut = start + kBlockChars;
            qsizetype space = cut;
            while (space > start + kBlockChars / 2 && !text_[space - 1].isSpace()) --space;
            if (space > start + kBlockChars / 2) cut = space;
            else if (text_[cut].isLowSurrogate()) --cut;
            add(start, cut);
            start = cut;
        }
        add(start, end);
        if (end >= n) break;
        start = end + 1;
    }
}

void TextItem::relayoutText(double width) {
    if (width == layoutWidth_ && !blocksDirty_) return;
    if (blocksDirty_ || blocks_.empty()) splitBlocks();
    layoutWidth_ = width;
    const QFont f = font();
    QTextOption opt(align_);
    opt.setWrapMode(std::isfinite(width) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    const double lineWidth = std::isfinite(width) ? width : 1e7;
    double y = 0.0;
    double maxW = 0.0;
    int lines = 0;
    for (Block& b : blocks_) {
        b.top = y;
        b.height = 0.0;
        b.laidOut = !(maxLines_ && lines >= *maxLines_);
        if (!b.laidOut) continue;
        b.layout->setFont(f);
        b.layout->setTextOption(opt);
        b.layout->beginLayout();
        for (;;) {
            if (maxLines_ && lines >= *maxLines_) break;
            QTextLine line = b.layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, b.height));
            b.height += line.height();
            maxW = std::max(maxW, line.naturalTextWidth());
            ++lines;
        }
        b.layout->endLayout();
        y += b.height;
    }
    textSize_ = QSizeF(std::ceil(maxW), std::ceil(y));
}

QSizeF TextItem::performLayout(const BoxConstraints& c) {
    relayoutText(c.hasBoundedWidth() ? c.maxWidth : kInfinity);
    return c.constrain(textSize_);
}

void TextItem::sizeLaidOut(const QSizeF& size) {
    // Glyphs are not cut at the item's edges by themselves: clip only a text given less room than it needs.
    setClip(textSize_.width() > size.width() + 0.5 || textSize_.height() > size.height() + 0.5);
    dirtyPaint_ = true;
    update();
    watchScrolling();
}

QRectF TextItem::paintArea() const {
    const QRectF all = boundingRect();
    const qreal dpr = dprOf(this);
    if (all.width() * all.height() * dpr * dpr <= kWholeTexturePixels || !window()) return all;
    // What the window shows, and a window's height more on either side for short scrolls.
    const QRectF seen = mapRectFromScene(QRectF(QPointF(0, 0), window()->size()));
    return seen.adjusted(0, -seen.height(), 0, seen.height()).intersected(all);
}

void TextItem::watchScrolling() {
    for (const auto& c : scrollWatch_) disconnect(c);
    scrollWatch_.clear();
    const qreal dpr = dprOf(this);
    if (width() * height() * dpr * dpr <= kWholeTexturePixels) return;
    for (QQuickItem* p = parentItem(); p; p = p->parentItem()) {
        auto* scroll = qobject_cast<ScrollItem*>(p);
        if (!scroll) continue;
        scrollWatch_.push_back(connect(scroll, &ScrollItem::scrolled, this, [this] {
            if (painted_.contains(paintArea())) return;
            dirtyPaint_ = true;
            update();
        }));
    }
}

void TextItem::outOfViewChanged() {
    dirtyPaint_ = true;
    update();
}

QSGNode* TextItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (text_.isEmpty() || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    if (outOfView()) {
        // Neither glyphs nor layouts are kept for a text scrolled far away; they are made
        // again when it comes back.
        delete old;
        painted_ = QRectF();
        blocks_.clear();
        return nullptr;
    }
    if (!dirtyPaint_ && old) return old;
    dirtyPaint_ = false;
    // Lines were broken for the width we were given; aligned text needs the final width.
    // Blocks are dropped once painted (below); they come back for the next paint.
    if (blocks_.empty() || (align_ != Qt::AlignLeft && layoutWidth_ != width())) {
        const double w = align_ != Qt::AlignLeft || layoutWidth_ < 0 ? width() : layoutWidth_;
        layoutWidth_ = -1.0;
        relayoutText(w);
    }
    const QRectF area = paintArea();
    painted_ = area;
    if (area.isEmpty()) {
        delete old;
        return nullptr;
    }
    // Glyph nodes drawn from the window's shared glyph cache: a text costs its glyphs'
    // vertices, not a texture of its own.
    auto* node = static_cast<QQuickTextNode*>(old);
    if (node) node->deleteContent();
    else node = new QQuickTextNode(this);
    node->setUseNativeRenderer(true);
    // Blocks are in order from the top: start at the first that reaches the area.
    auto it = std::partition_point(blocks_.begin(), blocks_.end(),
                                   [&](const Block& b) { return b.top + b.height < area.top(); });
    for (; it != blocks_.end() && it->top <= area.bottom(); ++it)
        if (it->laidOut) node->addTextLayout(QPointF(0, it->top), it->layout.get(), style_.color);
    // The nodes hold their own copy of the glyphs; a text painted whole drops its layouts
    // until it changes (they cost more than the text itself).
    if (area == boundingRect()) blocks_.clear();
    return node;
}

}  // namespace qm
