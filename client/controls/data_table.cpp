// DataTable: columns, rows and cells laid out as one grid item that also draws the row
// backgrounds and lines, takes the taps, the keyboard and the horizontal scroll. Cells
// with text content are plain text items (no control widget per cell), so a table of
// thousands of rows builds and lays out cheaply.

#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "controls/buttons.h"
#include "parsers/control_parsers.h"
#include "parsers/icon_table.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/decorated_box.h"
#include "render/items/layout_items.h"
#include "render/items/painted_box.h"

namespace qm {

// A selection check box: empty, ticked, or a dash for "some".
class TableCheckItem final : public PaintedBox {
    Q_OBJECT
public:
    using PaintedBox::PaintedBox;
    static constexpr double kSize = 18.0;
    // An empty `checked` stands for "some" and draws the dash. Builds call this again with the
    // current state, so equal values return before the repaint.
    void setState(std::optional<bool> checked, bool enabled, QColor active, QColor border, QColor mark) {
        if (checked == checked_ && enabled == enabled_ && active == active_ && border == border_ && mark == mark_) return;
        checked_ = checked;
        enabled_ = enabled;
        active_ = active;
        border_ = border;
        mark_ = mark;
        repaint();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({kSize, kSize}); }
    void paint(QPainter& p, QSizeF size) const override {
        const QRectF box(1, 1, size.width() - 2, size.height() - 2);
        const double alpha = enabled_ ? 1.0 : 0.38;
        // True only if a value is there and it is false. An empty optional compares unequal, so
        // the "some" state goes on to the filled box.
        if (checked_ == false) {
            // Disabled scales the colour's own alpha: a half transparent border ends at 0.19, not
            // at 0.38.
            p.setPen(QPen(withAlpha(border_, alpha * border_.alphaF()), 2));
            // The pen is 2 wide and centred on the outline, so moving the outline in by 1 keeps
            // the stroke inside the box.
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(active_, alpha * active_.alphaF()));
        p.drawRoundedRect(box, 2, 2);
        p.setPen(QPen(mark_, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        if (checked_) {
            QPainterPath tick;
            // At the usual size of 18 the box is 16 wide and starts at 1, so the tick runs from
            // (4.52, 9.32) down to (7.72, 12.52) and up to (13.8, 5.8). Fractions let it follow a
            // box of another size.
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.30);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.drawLine(QPointF(box.left() + 4, box.center().y()), QPointF(box.right() - 4, box.center().y()));
        }
    }

private:
    std::optional<bool> checked_ = false;
    bool enabled_ = true;
    QColor active_, border_, mark_;
};

// The grid. Its box children are the cells row by row, the heading row first; with a
// check box column each row starts with its check box.
class DataTableItem final : public BoxItem {
    Q_OBJECT
public:
    // What the layout depends on. The defaulted comparison covers each field, so one added here
    // also makes `setMetrics` lay the table out again.
    struct Metrics {
        double headingHeight = 56, rowMinHeight = 48, rowMaxHeight = 48, horizontalMargin = 24, columnSpacing = 56,
               dividerThickness = 1, checkboxMargin = 12;
        bool checkboxColumn = false;
        bool bottomBorder = false;
        bool operator==(const Metrics&) const = default;
    };
    struct Column {
        bool numeric = false;
        MainAxisAlignment headingAlignment = MainAxisAlignment::Start;
        bool sortable = false;
        bool operator==(const Column&) const = default;
    };
    // What is merely painted: a change needs a repaint but no layout. `rows` is matched to the
    // data rows by index.
    struct Look {
        QColor heading;                 // heading row background
        std::vector<QColor> rows;       // per data row; invalid: none
        QColor divider, hover, focus;
        std::optional<BorderSidePaint> horizontalLines, verticalLines;
        bool operator==(const Look&) const = default;
    };
    // A mouse press sends Down and then ends as Tap, LongPress or Cancel; DoubleTap follows the
    // second Tap instead of replacing it. A press can also end with nothing more sent, when
    // another item takes the grab. A Tap from the keyboard comes without a Down.
    enum class Gesture { Down, Tap, DoubleTap, LongPress, Cancel };
    // `row` -1 is the heading; `column` -1 the check box column.
    using Handler = std::function<void(int row, int column, Gesture, QPointF local, QPointF scene)>;
    using Wants = std::function<bool(int row, int column)>;

    // The table owns the parking item as a QObject, so it is deleted with the table, yet it gets
    // no visual parent. Cells moved onto it therefore leave the scene.
    explicit DataTableItem(QQuickItem* parent = nullptr) : BoxItem(parent), parking_(new QQuickItem()) {
        parking_->setParent(this);
        setFlag(ItemHasContents, true);
        setFlag(ItemIsFocusScope, true);
        setActiveFocusOnTab(true);
        setAcceptedMouseButtons(Qt::LeftButton);
        setAcceptHoverEvents(true);
        longPress_.setSingleShot(true);
        longPress_.setInterval(DecoratedBoxItem::kLongPressMs);
        connect(&longPress_, &QTimer::timeout, this, [this] {
            // Set before the report so that the release that follows sends no Tap.
            longPressed_ = true;
            send(pressRow_, pressColumn_, Gesture::LongPress, pressLocal_);
        });
    }

    void setMetrics(const Metrics& m) {
        if (m == metrics_) return;
        metrics_ = m;
        markNeedsLayout();
    }
    void setColumns(std::vector<Column> columns) {
        if (columns == columns_) return;
        columns_ = std::move(columns);
        markNeedsLayout();
    }
    void setLook(Look look) {
        if (look == look_) return;
        look_ = std::move(look);
        update();
    }
    Handler onGesture;
    // Asked on press, hover and activation by key. A position it refuses lets the press pass on to
    // other items, and with no function set nothing is taken.
    Wants wants;

    int rowCount() const { return static_cast<int>(rowTop_.size()); }
    // The data row under a window point, -1 for the heading, nullopt outside the rows.
    std::optional<int> rowAt(double y) const {
        if (y < 0) return std::nullopt;
        if (y < metrics_.headingHeight) return -1;
        // Finds the last row that starts at or before `y` by binary search. With a heading of 56,
        // dividers of 1 and rows of 48 the tops are 57 and 106: 60 is in row 0, while 105.5 lies
        // past that row's end at 105, on the divider, and gives no row.
        auto it = std::upper_bound(rowTop_.begin(), rowTop_.end(), y);
        if (it == rowTop_.begin()) return std::nullopt;
        const int r = static_cast<int>(it - rowTop_.begin()) - 1;
        return y < rowTop_[r] + rowHeight_[r] ? std::optional<int>(r) : std::nullopt;
    }
    std::optional<int> columnAt(double x) const {
        // From item to table coordinates. The gap between two columns is split in the middle: with
        // columns at 24 and 180, the first 100 wide and the spacing 56, they meet at 152. The
        // first column also takes the space to its left and the last one the right margin.
        x += offset_;
        if (metrics_.checkboxColumn && x < checkboxRight_) return -1;
        for (std::size_t c = 0; c < columnLeft_.size(); ++c) {
            const double half = metrics_.columnSpacing / 2;
            const double left = c == 0 ? (metrics_.checkboxColumn ? checkboxRight_ : 0) : columnLeft_[c] - half;
            const double right = c + 1 == columnLeft_.size() ? contentWidth_ : columnLeft_[c] + columnWidth_[c] + half;
            if (x >= left && x < right) return static_cast<int>(c);
        }
        return std::nullopt;
    }
    // Where column `c` starts in the table's own coordinates (before scrolling).
    double columnLeft(int c) const { return columnLeft_.at(static_cast<std::size_t>(c)); }
    double rowTop(int r) const { return r < 0 ? 0.0 : rowTop_.at(static_cast<std::size_t>(r)); }
    double scrollOffset() const { return offset_; }

protected:
    // Measures the cells, then sets the columns, then the rows, then places the cells; the later
    // steps read what the earlier ones stored. The children must come as whole rows of `stride`
    // boxes: with 3 columns and check boxes, 12 children are a heading and 2 data rows. No columns
    // and no check boxes give a stride of 0, which counts as no rows.
    QSizeF performLayout(const BoxConstraints& c) override {
        const std::size_t cols = columns_.size();
        const std::size_t stride = cols + (metrics_.checkboxColumn ? 1 : 0);
        const std::size_t count = boxChildren().size();
        const std::size_t rows = stride ? count / stride : 0;  // heading included
        const int dataRows = rows ? static_cast<int>(rows) - 1 : 0;

        // 1. Every cell at its natural size; a column is as wide as its widest cell.
        std::vector<QSizeF> sizes(count);
        columnWidth_.assign(cols, 0.0);
        std::vector<double> rowNatural(rows, 0.0);
        // The width is unlimited so that a cell shows what it needs; the height allows for the
        // taller of a data row and the heading.
        const BoxConstraints loose = BoxConstraints::loose({kInfinity, std::max(metrics_.rowMaxHeight, metrics_.headingHeight)});
        for (std::size_t i = 0; i < count; ++i) {
            sizes[i] = layoutChildAt(i, loose);
            const std::size_t col = i % stride;
            // For the check box itself this wraps round to a huge index, which the test on the
            // next line keeps from being used.
            const std::size_t data = metrics_.checkboxColumn ? col - 1 : col;
            if (!metrics_.checkboxColumn || col > 0) columnWidth_[data] = std::max(columnWidth_[data], sizes[i].width());
            rowNatural[i / stride] = std::max(rowNatural[i / stride], sizes[i].height());
        }

        // 2. Columns from the left: the check box column, then the data columns spaced apart.
        columnLeft_.assign(cols, 0.0);
        double x = metrics_.horizontalMargin;
        if (metrics_.checkboxColumn) {
            // With a margin of 12 this is 12 + 18 + 6 = 36. The first data column starts right
            // there, so the horizontal margin then applies on the right side alone.
            checkboxRight_ = metrics_.checkboxMargin + TableCheckItem::kSize + metrics_.checkboxMargin / 2;
            x = checkboxRight_;
        }
        // A margin of 24, widths of 100 and 80 and a spacing of 56 put the columns at 24 and 180.
        // The last column adds no spacing, so the content is 180 + 80 + 24 = 284 wide.
        for (std::size_t col = 0; col < cols; ++col) {
            columnLeft_[col] = x;
            x += columnWidth_[col] + (col + 1 < cols ? metrics_.columnSpacing : 0.0);
        }
        contentWidth_ = cols ? x + metrics_.horizontalMargin : 0.0;

        // 3. Rows from the top: the heading, then each data row under a divider.
        rowTop_.assign(static_cast<std::size_t>(dataRows), 0.0);
        rowHeight_.assign(static_cast<std::size_t>(dataRows), 0.0);
        double y = metrics_.headingHeight;
        for (int r = 0; r < dataRows; ++r) {
            y += metrics_.dividerThickness;
            rowTop_[r] = y;
            // `std::clamp` needs an upper bound that is not below the lower one, so a maximum
            // under the minimum is raised: a minimum of 60 with a maximum of 48 makes the row 60
            // high. The `+ 1` steps over the heading in `rowNatural`.
            rowHeight_[r] = std::clamp(rowNatural[r + 1], metrics_.rowMinHeight, std::max(metrics_.rowMinHeight, metrics_.rowMaxHeight));
            y += rowHeight_[r];
        }
        if (metrics_.bottomBorder) y += metrics_.dividerThickness;
        contentHeight_ = y;

        const QSizeF size = c.constrain({contentWidth_, contentHeight_});
        maxOffset_ = std::max(0.0, contentWidth_ - size.width());
        // A layout that makes the content narrower or the box wider can leave the old offset past
        // the end, so it is brought back before the cells are placed.
        offset_ = std::clamp(offset_, 0.0, maxOffset_);
        setClip(maxOffset_ > 0);
        placeCells(sizes);
        // The children may be new after a layout, so the next update sets the parent of the cells
        // in all rows instead of working from the old range.
        showAll_ = true;
        watchScrollViews();
        // Queued so that the rows are chosen after the running layout. As the table is the context
        // object, the call is dropped if the table is deleted first.
        QMetaObject::invokeMethod(this, [this] { updateShownRows(); }, Qt::QueuedConnection);
        update();
        return size;
    }

    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        // Plain rectangle nodes (every scene graph backend draws them) for the rows on
        // screen only, so the node count does not grow with the table.
        auto* root = old ? old : new QSGNode();
        // Rectangles come in paint order, later ones on top, with hover and focus added last.
        // Nodes of the previous frame are reused one after the other, new ones are made when they
        // run out, and any left over are deleted.
        std::vector<Rect> rects = visibleRects();
        const double w = std::max(contentWidth_ - offset_, width());
        if (hoverRow_ && *hoverRow_ >= 0 && *hoverRow_ < rowCount() && look_.hover.isValid())
            rects.push_back({QRectF(0, rowTop(*hoverRow_), w, rowHeight_[*hoverRow_]), look_.hover});
        if (hasActiveFocus() && focusRow_ < rowCount() && look_.focus.isValid()) {
            const double h = focusRow_ < 0 ? metrics_.headingHeight : rowHeight_[focusRow_];
            rects.push_back({QRectF(0, rowTop(focusRow_), w, h), look_.focus});
        }
        QSGNode* child = root->firstChild();
        for (const Rect& r : rects) {
            auto* node = static_cast<QSGRectangleNode*>(child);
            if (!node) {
                node = window()->createRectangleNode();
                root->appendChildNode(node);
            } else {
                child = child->nextSibling();
            }
            node->setRect(r.r);
            node->setColor(r.c);
        }
        while (child) {
            QSGNode* next = child->nextSibling();
            root->removeChildNode(child);
            delete child;
            child = next;
        }
        return root;
    }

    // Ignoring the press passes it on to other items, such as a page that scrolls. Otherwise the
    // cell is remembered for the release and becomes the focused one, so the arrow keys go on from
    // where the user pressed.
    void mousePressEvent(QMouseEvent* e) override {
        const auto r = rowAt(e->position().y());
        const auto col = columnAt(e->position().x());
        if (!r || !col || !wants || !wants(*r, *col)) {
            e->ignore();
            return;
        }
        pressRow_ = *r;
        pressColumn_ = *col;
        pressLocal_ = e->position();
        longPressed_ = false;
        longPress_.start();
        forceActiveFocus(Qt::MouseFocusReason);
        focusRow_ = *r;
        focusColumn_ = *col;
        update();
        send(*r, *col, Gesture::Down, e->position());
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Moving too far stops the long press but not the tap: the release still counts if it is
        // on the same cell.
        if (QLineF(e->position(), pressLocal_).length() > DecoratedBoxItem::kLongPressSlop) longPress_.stop();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        longPress_.stop();
        if (longPressed_) return;
        const auto r = rowAt(e->position().y());
        const auto col = columnAt(e->position().x());
        // An empty optional is unequal to the pressed index, so a release outside the rows is a
        // Cancel as well. Past this line both values are set and can be read.
        if (r != pressRow_ || col != pressColumn_) return send(pressRow_, pressColumn_, Gesture::Cancel, e->position());
        send(*r, *col, Gesture::Tap, e->position());
        // A second tap on the same cell soon after the first is also a double tap.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Three quick taps give Tap, then Tap and DoubleTap, then Tap: clearing the time after a
        // double tap makes the third one start a new pair.
        if (lastTapRow_ == *r && lastTapColumn_ == *col && now - lastTapMs_ < 300) {
            send(*r, *col, Gesture::DoubleTap, e->position());
            lastTapMs_ = 0;
        } else {
            lastTapMs_ = now;
        }
        lastTapRow_ = *r;
        lastTapColumn_ = *col;
    }
    void mouseUngrabEvent() override { longPress_.stop(); }

    void hoverMoveEvent(QHoverEvent* e) override {
        const auto r = rowAt(e->position().y());
        const auto col = columnAt(e->position().x());
        const bool active = r && col && wants && wants(*r, *col);
        const std::optional<int> hover = active && *r >= 0 ? r : std::nullopt;
        setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (hover != hoverRow_) {
            hoverRow_ = hover;
            update();
        }
    }
    void hoverLeaveEvent(QHoverEvent*) override {
        if (!hoverRow_) return;
        hoverRow_.reset();
        update();
    }

    void wheelEvent(QWheelEvent* e) override {
        // Sideways wheels (or Shift with a vertical one) scroll a table wider than its box.
        const QPoint d = e->angleDelta();
        const int delta = d.x() != 0 ? d.x() : (e->modifiers() & Qt::ShiftModifier) ? d.y() : 0;
        if (maxOffset_ <= 0 || delta == 0) {
            e->ignore();
            return;
        }
        // One notch is 120 units and moves 48 pixels: a delta of -120 raises the offset by 48.
        setScrollOffset(offset_ - delta / 120.0 * 48.0);
        e->accept();
    }

    void keyPressEvent(QKeyEvent* e) override {
        const int last = rowCount() - 1;
        const int firstColumn = metrics_.checkboxColumn ? -1 : 0;
        const int lastColumn = static_cast<int>(columns_.size()) - 1;
        switch (e->key()) {
        case Qt::Key_Up: focusRow_ = std::max(-1, focusRow_ - 1); break;
        case Qt::Key_Down: focusRow_ = std::min(last, focusRow_ + 1); break;
        case Qt::Key_Left: focusColumn_ = std::max(firstColumn, focusColumn_ - 1); break;
        case Qt::Key_Right: focusColumn_ = std::min(lastColumn, focusColumn_ + 1); break;
        case Qt::Key_Home: focusRow_ = -1; break;
        case Qt::Key_End: focusRow_ = last; break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (wants && wants(focusRow_, focusColumn_)) {
                // A key has no pointer position, so the Tap carries a point in the middle of the
                // column, just under the top of the row.
                const QPointF at(columnCentre(focusColumn_), rowTop(focusRow_) + 1);
                send(focusRow_, focusColumn_, Gesture::Tap, at);
            }
            break;
        // Returns before the accept below, so keys the table does not use go on to the items
        // around it.
        default: e->ignore(); return;
        }
        revealFocus();
        update();
        e->accept();
    }
    void focusInEvent(QFocusEvent* e) override {
        BoxItem::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent* e) override {
        BoxItem::focusOutEvent(e);
        update();
    }

private:
    struct Rect {
        QRectF r;
        QColor c;
    };

    // In item coordinates, from back to front: the heading, the row backgrounds with their lines,
    // then the vertical lines across them. Just the rows from `shownFirst_` up to `shownEnd_` are
    // listed, and an invalid heading, row or divider colour gives no rectangle. The width is
    // stretched to the item when the content is narrower.
    std::vector<Rect> visibleRects() const {
        std::vector<Rect> out;
        const double right = std::max(contentWidth_ - offset_, width());
        const double left = -offset_;
        const double t = metrics_.dividerThickness;
        if (look_.heading.isValid()) out.push_back({QRectF(left, 0, right - left, metrics_.headingHeight), look_.heading});
        for (int r = shownFirst_; r < shownEnd_; ++r) {
            if (r < static_cast<int>(look_.rows.size()) && look_.rows[r].isValid())
                out.push_back({QRectF(left, rowTop_[r], right - left, rowHeight_[r]), look_.rows[r]});
            if (t > 0 && look_.divider.isValid()) out.push_back({QRectF(left, rowTop_[r] - t, right - left, t), look_.divider});
            // These lines run between data rows, so the first row has none. They end at the row's
            // top and lie over the divider, reaching up into the row above when they are thicker
            // than it.
            if (look_.horizontalLines && r > 0) {
                const double lw = look_.horizontalLines->width;
                out.push_back({QRectF(left, rowTop_[r] - lw, right - left, lw), look_.horizontalLines->color});
            }
        }
        if (metrics_.bottomBorder && t > 0 && look_.divider.isValid())
            out.push_back({QRectF(left, contentHeight_ - t, right - left, t), look_.divider});
        if (look_.verticalLines) {
            const double w = look_.verticalLines->width;
            std::vector<double> xs;
            if (metrics_.checkboxColumn && !columnLeft_.empty()) xs.push_back(checkboxRight_);
            for (std::size_t c = 1; c < columnLeft_.size(); ++c) xs.push_back(columnLeft_[c] - metrics_.columnSpacing / 2);
            // Drawn over the part of the table on screen only.
            const double top = shownFirst_ > 0 ? rowTop_[shownFirst_] - t : 0.0;
            // The line stops at the first row below the shown range; when the range ends with the
            // table it goes down to the full height.
            const double bottom = shownEnd_ > 0 && shownEnd_ < rowCount() ? rowTop_[shownEnd_] : contentHeight_;
            for (double x : xs) out.push_back({QRectF(x - w / 2 - offset_, top, w, bottom - top), look_.verticalLines->color});
        }
        return out;
    }

    // Keeps the cells of the rows in or near the window and parks the others on an item
    // outside the scene (hidden items would keep their nodes), so the scene graph carries
    // only what can be seen. Runs after layout and on every scroll
    // of an enclosing scroll view.
    void updateShownRows() {
        const int rows = rowCount();
        int first = 0, end = rows;
        if (window()) {
            const QRectF view = mapRectFromScene(QRectF(QPointF(0, 0), window()->size())).adjusted(0, -kShowMargin, 0, kShowMargin);
            // Tops are in rising order, so both ends are found by binary search. A row starting
            // above the view can still reach into it, by at most the largest row height. With tops
            // at 57, 106 and so on, rows of 48 and a stretched view from 500 to 1000, the search
            // starts at 452 and the range is rows 9 (top 498) to 19 (top 988).
            first = static_cast<int>(std::lower_bound(rowTop_.begin(), rowTop_.end(), view.top() - rowMaxHeight()) - rowTop_.begin());
            end = static_cast<int>(std::upper_bound(rowTop_.begin(), rowTop_.end(), view.bottom()) - rowTop_.begin());
            first = std::clamp(first, 0, rows);
            end = std::clamp(end, first, rows);
        }
        // A scroll step that changes neither end of the range stops here, without touching a cell.
        if (first == shownFirst_ && end == shownEnd_ && !showAll_) return;
        const std::size_t stride = columns_.size() + (metrics_.checkboxColumn ? 1 : 0);
        const auto& kids = boxChildren();
        // The cells of row `r` start at `(r + 1) * stride` because the heading comes first, and
        // for the same reason the heading is never parked. Changing the parent keeps a cell's x
        // and y, so it comes back where `placeCells` put it.
        auto setRow = [&](int r, bool on) {
            for (std::size_t i = (static_cast<std::size_t>(r) + 1) * stride, e = std::min(kids.size(), i + stride); i < e; ++i)
                kids[i]->setParentItem(on ? this : parking_);
        };
        if (showAll_) {
            for (int r = 0; r < rows; ++r) setRow(r, r >= first && r < end);
        } else {
            // Between layouts only rows that left or entered the range change parent: when first
            // and end go from 9 and 20 to 12 and 23, rows 9 to 11 are parked and rows 20 to 22
            // come in.
            for (int r = shownFirst_; r < shownEnd_; ++r)
                if (r < first || r >= end) setRow(r, false);
            for (int r = first; r < end; ++r)
                if (r < shownFirst_ || r >= shownEnd_) setRow(r, true);
        }
        showAll_ = false;
        shownFirst_ = first;
        shownEnd_ = end;
        update();
    }
    // The same upper limit that `performLayout` clamps to, so no row is taller than the search
    // above allows for.
    double rowMaxHeight() const { return std::max(metrics_.rowMinHeight, metrics_.rowMaxHeight); }
    static constexpr double kShowMargin = 200.0;

    // Follows every scroll view above, so rows come into view as the page scrolls.
    void watchScrollViews() {
        // This runs on each layout, so the old connections go first; otherwise every layout would
        // add one more call per scroll step.
        for (auto& c : scrollConnections_) disconnect(c);
        scrollConnections_.clear();
        for (QQuickItem* p = parentItem(); p; p = p->parentItem())
            if (auto* view = qobject_cast<ScrollItem*>(p))
                scrollConnections_.push_back(connect(view, &ScrollItem::scrolled, this, [this] { updateShownRows(); }));
    }

    double columnCentre(int c) const {
        if (c < 0) return checkboxRight_ / 2 - offset_;
        return columnLeft_[c] + columnWidth_[c] / 2 - offset_;
    }

    // Reads the columns, rows and offset that the layout stored, so it has to run after they are
    // set; scrolling calls it again without a new layout. `sizes` must be in child order, heading
    // row first.
    void placeCells(const std::vector<QSizeF>& sizes) {
        const std::size_t cols = columns_.size();
        const std::size_t stride = cols + (metrics_.checkboxColumn ? 1 : 0);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const int row = static_cast<int>(i / stride) - 1;
            const std::size_t col = i % stride;
            const double top = row < 0 ? 0.0 : rowTop_[row];
            const double height = row < 0 ? metrics_.headingHeight : rowHeight_[row];
            const QSizeF s = sizes[i];
            double x;
            if (metrics_.checkboxColumn && col == 0) {
                x = metrics_.checkboxMargin;
            } else {
                const std::size_t d = metrics_.checkboxColumn ? col - 1 : col;
                const double free = columnWidth_[d] - s.width();
                const Column& spec = columns_[d];
                // The part of the free space that goes in front of the cell: 0 is the start, 1 the
                // end. A numeric cell 60 wide in a column 100 wide that starts at 24 gets all 40
                // and sits at 64. Numeric headings ignore their alignment setting.
                double share = spec.numeric ? 1.0 : 0.0;
                if (row < 0 && !spec.numeric) {
                    switch (spec.headingAlignment) {
                    case MainAxisAlignment::End: share = 1.0; break;
                    case MainAxisAlignment::Center:
                    case MainAxisAlignment::SpaceAround:
                    case MainAxisAlignment::SpaceEvenly: share = 0.5; break;
                    default: break;
                    }
                }
                x = columnLeft_[d] + free * share;
            }
            // A cell taller than its row gets a negative inset and sticks out evenly above and
            // below.
            placeChildAt(i, {x - offset_, top + (height - s.height()) / 2});
        }
    }

    void setScrollOffset(double offset) {
        offset = std::clamp(offset, 0.0, maxOffset_);
        if (offset == offset_) return;
        offset_ = offset;
        std::vector<QSizeF> sizes;
        // Parked cells are included: they have to be moved now, or they would return at the old
        // offset.
        for (BoxItem* child : boxChildren()) sizes.push_back(child->size());
        placeCells(sizes);
        update();
    }

    // Scrolls sideways only, aiming to show the column with half a gap on each side; the check box
    // column scrolls all the way back. Targets out of range are left to the clamp in
    // `setScrollOffset`: a first column at 24 with a spacing of 56 asks for -4 and gets 0.
    void revealFocus() {
        if (focusColumn_ < 0 || columnLeft_.empty()) return setScrollOffset(0);
        const double left = columnLeft_[focusColumn_] - metrics_.columnSpacing / 2;
        const double right = columnLeft_[focusColumn_] + columnWidth_[focusColumn_] + metrics_.columnSpacing / 2;
        if (left < offset_) setScrollOffset(left);
        else if (right > offset_ + width()) setScrollOffset(right - width());
    }

    void send(int row, int column, Gesture g, QPointF local) {
        if (onGesture) onGesture(row, column, g, local, mapToScene(local));
    }

    Metrics metrics_;
    std::vector<Column> columns_;
    Look look_;
    // Positions in the table's own coordinates, before scrolling. The row vectors hold data rows
    // only, so index 0 is the row below the heading.
    std::vector<double> columnLeft_, columnWidth_, rowTop_, rowHeight_;
    double checkboxRight_ = 0, contentWidth_ = 0, contentHeight_ = 0, offset_ = 0, maxOffset_ = 0;
    QQuickItem* parking_;  // holds the cells of rows far from the window
    int shownFirst_ = 0, shownEnd_ = 0;
    bool showAll_ = true;
    std::vector<QMetaObject::Connection> scrollConnections_;
    std::optional<int> hoverRow_;
    int focusRow_ = -1, focusColumn_ = 0;
    QTimer longPress_;
    bool longPressed_ = false;
    int pressRow_ = 0, pressColumn_ = 0;
    QPointF pressLocal_;
    // -2 matches no cell; -1 would be the heading or the check box column.
    int lastTapRow_ = -2, lastTapColumn_ = -2;
    qint64 lastTapMs_ = 0;
};

namespace {

using ChildBuilder = WidgetFromControl<BoxItem*, TextStyleSpec, QColor>;

// A label and its icon in a row, as narrow as they are.
FlexItem* sideBySide(BuildContext& ctx, const std::string& slot, double spacing, std::vector<BoxItem*> parts) {
    auto* flex = ctx.item<FlexItem>(slot);
    FlexParams p;
    p.axis = Axis::Horizontal;
    p.spacing = spacing;
    p.mainSize = MainAxisSize::Min;
    p.crossAlignment = CrossAxisAlignment::Center;
    p.direction = ctx.direction();
    flex->setParams(p);
    flex->setBoxChildren(std::move(parts));
    return flex;
}

Value tapDown(QPointF local, QPointF scene) {
    return Map{{"k", "mouse"}, {"l", Map{{"x", local.x()}, {"y", local.y()}}}, {"g", Map{{"x", scene.x()}, {"y", scene.y()}}}};
}

// Turns the column, row and cell controls into the flat list of boxes the grid expects, and grid
// positions back into events on those controls. `build` refreshes `columns_`, `rows_` and
// `cells_`, which `wants` and `gesture` later look up by index. Selection and sort order come from
// the controls' properties, and taps do not change them here: a tap is reported as an event, and
// the picture follows with a later build.
class DataTableControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        const DataTableThemeData& th = ctx.theme().components.dataTable;
        columns_ = c.children("columns");
        rows_ = c.children("rows");
        cells_.clear();
        // Columns, rows and cells are drawn by the table and get no widget of their own here, so
        // their changes have to reach the table for it to build again.
        for (const auto& col : columns_) col->setNotifyParent(true);
        for (const auto& row : rows_) {
            row->setNotifyParent(true);
            cells_.push_back(row->children("cells"));
            for (const auto& cell : cells_.back()) cell->setNotifyParent(true);
        }
        hasSelectAll_ = c.hasEventHandler("select_all");
        sortColumn_ = c.get("sort_column_index").ifInt() ? std::optional<std::int64_t>(*c.get("sort_column_index").ifInt()) : std::nullopt;
        sortAscending_ = getBool(c, "sort_ascending", false);

        DataTableItem::Metrics m;
        m.headingHeight = getDouble(c, "heading_row_height", th.headingRowHeight.value_or(56.0));
        m.rowMinHeight = getDouble(c, "data_row_min_height", th.dataRowMinHeight.value_or(48.0));
        m.rowMaxHeight = getDouble(c, "data_row_max_height", th.dataRowMaxHeight.value_or(48.0));
        m.horizontalMargin = getDouble(c, "horizontal_margin", th.horizontalMargin.value_or(24.0));
        m.columnSpacing = getDouble(c, "column_spacing", th.columnSpacing.value_or(56.0));
        m.dividerThickness = getDouble(c, "divider_thickness", th.dividerThickness.value_or(1.0));
        m.checkboxMargin = getDouble(c, "checkbox_horizontal_margin", th.checkboxHorizontalMargin.value_or(m.horizontalMargin / 2));
        m.checkboxColumn = getBool(c, "show_checkbox_column", false);
        m.bottomBorder = getBool(c, "show_bottom_border", false);
        checkboxColumn_ = m.checkboxColumn;

        const QColor onSurface = roleColor(t, "onsurface");
        const QColor primary = roleColor(t, "primary");
        TextStyleSpec headingStyle;
        headingStyle.size = 14;
        headingStyle.weight = 500;
        headingStyle.color = onSurface;
        if (auto s = ownOrTheme(getTextStyle(c, "heading_text_style", t), th.headingTextStyle)) headingStyle = applyTextStyle(*s, headingStyle);
        TextStyleSpec dataStyle;
        dataStyle.size = 14;
        dataStyle.color = onSurface;
        if (auto s = ownOrTheme(getTextStyle(c, "data_text_style", t), th.dataTextStyle)) dataStyle = applyTextStyle(*s, dataStyle);

        // The cells, row by row.
        std::vector<BoxItem*> items;
        std::vector<DataTableItem::Column> specs;
        const auto headingAlign = ownOrTheme(getMainAxisAlignment(c, "heading_row_alignment", std::nullopt), th.headingRowAlignment);
        std::size_t selectable = 0, selected = 0;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            // Rows that cannot change their selection are left out of both counts, so one of them
            // cannot keep the heading's box from being ticked.
            if (!rows_[r]->hasEventHandler("select_change")) continue;
            ++selectable;
            if (getBool(*rows_[r], "selected", false)) ++selected;
        }
        if (checkboxColumn_) {
            // One selected row out of three gives an empty state, the dash. Zero is tested first,
            // so a table without selectable rows shows an empty box, not a ticked one.
            const std::optional<bool> all = selected == 0 ? std::optional<bool>(false)
                                            : selected == selectable ? std::optional<bool>(true)
                                                                     : std::nullopt;
            items.push_back(check(ctx, "check#all", all, selectable > 0, t));
        }
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const Control& col = *columns_[i];
            DataTableItem::Column spec;
            spec.numeric = getBool(col, "numeric", false);
            spec.headingAlignment = getMainAxisAlignment(col, "heading_row_alignment", std::nullopt)
                                        .value_or(headingAlign.value_or(MainAxisAlignment::Start));
            spec.sortable = col.hasEventHandler("sort");
            specs.push_back(spec);
            const std::string slot = "col#" + std::to_string(col.id());
            BoxItem* label = content(ctx, col, "label", slot, headingStyle);
            if (sortColumn_ && *sortColumn_ == static_cast<std::int64_t>(i)) {
                auto* arrow = buildIcon(ctx, slot + ".sort", materialIcon(sortAscending_ ? "arrow_upward" : "arrow_downward"), 18.0,
                                        headingStyle.color);
                // Numeric columns are aligned to the end, so the arrow goes in front and the label
                // keeps the edge it shares with the numbers.
                label = sideBySide(ctx, slot + ".row", 2, spec.numeric ? std::vector<BoxItem*>{arrow, label} : std::vector<BoxItem*>{label, arrow});
            }
            items.push_back(label);
        }
        DataTableItem::Look look;
        const auto rowColor = getWidgetStateColor(c, "data_row_color", t);
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const Control& row = *rows_[r];
            const bool isSelected = getBool(row, "selected", false);
            if (checkboxColumn_)
                items.push_back(check(ctx, "check#" + std::to_string(row.id()), isSelected, row.hasEventHandler("select_change"), t));
            WidgetStates states;
            if (isSelected) states.add(WidgetState::Selected);
            std::optional<QColor> bg;
            // A source may have nothing for the row's states, and then the next is tried: the row,
            // the table, the theme, and last a light tint for selected rows.
            if (auto own = getWidgetStateColor(row, "color", t)) bg = own->resolve(states);
            if (!bg && rowColor) bg = rowColor->resolve(states);
            if (!bg && th.dataRowColor) bg = th.dataRowColor->resolve(states);
            if (!bg && isSelected) bg = withAlpha(primary, 0.08);
            // One entry per row, invalid if there is no colour, since the grid finds it by the
            // row's index.
            look.rows.push_back(bg.value_or(QColor()));
            const auto& cells = cells_[r];
            // Runs over the columns, not the cells: the grid tells rows apart by counting boxes,
            // so each row must add the same number. Cells beyond the last column are not shown.
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                if (i >= cells.size()) {
                    // A row short of cells shows empty ones rather than shifting the columns.
                    items.push_back(ctx.item<BoxItem>("empty#" + std::to_string(row.id()) + "." + std::to_string(i)));
                    continue;
                }
                const Control& cell = *cells[i];
                TextStyleSpec style = dataStyle;
                if (getBool(cell, "placeholder", false)) style.color = withAlpha(style.color, 0.6);
                const std::string slot = "cell#" + std::to_string(cell.id());
                BoxItem* item = content(ctx, cell, "content", slot, style);
                if (getBool(cell, "show_edit_icon", false)) {
                    auto* edit = buildIcon(ctx, slot + ".edit", materialIcon("edit"), 18.0, withAlpha(onSurface, 0.6));
                    item = sideBySide(ctx, slot + ".row", 8, {item, edit});
                }
                items.push_back(item);
            }
        }

        if (auto heading = ownOrTheme(getWidgetStateColor(c, "heading_row_color", t), th.headingRowColor))
            look.heading = heading->resolve({}).value_or(QColor());
        look.divider = ctx.theme().components.divider.color.value_or(roleColor(t, "outlinevariant"));
        look.hover = withAlpha(onSurface, 0.08);
        look.focus = withAlpha(primary, 0.10);
        // Inside lines: only the direction that is set.
        if (auto side = getBorderSide(c, "horizontal_lines", t)) look.horizontalLines = BorderSidePaint{side->color, side->width};
        if (auto side = getBorderSide(c, "vertical_lines", t)) look.verticalLines = BorderSidePaint{side->color, side->width};

        auto* table = ctx.item<DataTableItem>("table");
        table->setMetrics(m);
        table->setColumns(std::move(specs));
        table->setLook(std::move(look));
        table->setBoxChildren(std::move(items));
        // Cells parked off screen cannot ask for a layout themselves.
        table->markNeedsLayout();
        table->wants = [this](int row, int column) { return wants(row, column); };
        table->onGesture = [this, alive = std::weak_ptr<int>(alive_)](int row, int column, DataTableItem::Gesture g, QPointF local,
                                                                        QPointF scene) {
            if (!alive.expired()) gesture(row, column, g, local, scene);
        };

        // The box around the table: the theme's decoration, with the control's own four
        // values put in only when one of them is set.
        BoxDecoration decoration = ctx.theme().components.dataTable.decoration.value_or(BoxDecoration{});
        const auto bg = getColor(c, "bgcolor", t);
        const auto border = getBorder(c, "border", t);
        const auto radius = getBorderRadius(c, "border_radius");
        const auto gradient = getGradient(c, "gradient", t);
        if (bg || border || radius || gradient) {
            // Setting just the border also clears the theme's colour, radius and gradient; what
            // else the decoration holds stays.
            decoration.color = bg;
            decoration.border = border;
            decoration.borderRadius = radius;
            decoration.gradient = gradient;
        }
        auto* box = ctx.item<DecoratedBoxItem>("box");
        box->setBoxPaint(boxPaintFromDecoration(decoration));
        box->setClipChildren(getClipBehavior(c, "clip_behavior", Clip::None).value_or(Clip::None) != Clip::None);
        box->setBoxChild(table);
        return ctx.layoutControl(box);
    }

private:
    // Returns a box in any case, which keeps the row's box count right: a null value becomes an
    // empty text, and a value that is neither string nor control is written out.
    BoxItem* content(BuildContext& ctx, const Control& owner, std::string_view name, const std::string& slot,
                     const TextStyleSpec& style) {
        const Value v = owner.get(name);
        if (Control::controlOf(v)) {
            if (BoxItem* w = static_cast<ChildBuilder&>(ctx).buildWidget(owner, name)) return w;
        }
        auto* text = ctx.item<TextItem>(slot);
        text->setStyle(style);
        text->setText(v.isNull() ? QString() : QString::fromStdString(v.isString() ? v.asString() : v.toString()));
        text->setMaxLines(1);
        return text;
    }

    TableCheckItem* check(BuildContext& ctx, const std::string& slot, std::optional<bool> state, bool enabled, const ThemeColors* t) {
        auto* box = ctx.item<TableCheckItem>(slot);
        box->setState(state, enabled, roleColor(t, "primary"), roleColor(t, "onsurfacevariant"), roleColor(t, "onprimary"));
        return box;
    }

    // Null stands for the heading, the check box column and a row short of cells.
    ControlPtr cellAt(int row, int column) const {
        if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= cells_.size()) return nullptr;
        const auto& cells = cells_[row];
        return static_cast<std::size_t>(column) < cells.size() ? cells[column] : nullptr;
    }
    static bool tappable(const ControlPtr& cell) {
        return cell && (cell->hasEventHandler("tap") || cell->hasEventHandler("double_tap") || cell->hasEventHandler("long_press") ||
                        cell->hasEventHandler("tap_down") || cell->hasEventHandler("tap_cancel"));
    }

    // On the heading this asks for a check box column or a sort handler. On a data row a listening
    // cell is enough; otherwise, and in the check box column, the row's own handlers decide.
    bool wants(int row, int column) const {
        if (row < 0) {
            if (column < 0) return checkboxColumn_;
            return static_cast<std::size_t>(column) < columns_.size() && columns_[column]->hasEventHandler("sort");
        }
        if (static_cast<std::size_t>(row) >= rows_.size()) return false;
        if (tappable(cellAt(row, column))) return true;
        return rows_[row]->hasEventHandler("select_change") || rows_[row]->hasEventHandler("long_press");
    }

    void gesture(int row, int column, DataTableItem::Gesture g, QPointF local, QPointF scene) {
        using G = DataTableItem::Gesture;
        auto table = control();
        if (!table) return;
        if (row < 0) {
            if (g != G::Tap) return;
            if (column < 0) return selectAll(*table);
            // The sorted column flips its direction; another one starts ascending.
            const bool asc = sortColumn_ && *sortColumn_ == column ? !sortAscending_ : true;
            columns_.at(column)->triggerEvent("sort", Map{{"ci", static_cast<std::int64_t>(column)}, {"asc", asc}});
            return;
        }
        const ControlPtr& rowControl = rows_.at(row);
        // A cell that listens takes its own taps; otherwise a tap toggles the row.
        if (const ControlPtr cell = cellAt(row, column); column >= 0 && tappable(cell)) {
            // A listening cell gets the gesture even if it has no handler for that one, and the
            // row does not see it: a cell with just `long_press` also keeps taps on it from
            // selecting the row.
            switch (g) {
            case G::Down: cell->triggerEvent("tap_down", tapDown(local, scene)); break;
            case G::Tap: cell->triggerEvent("tap"); break;
            case G::DoubleTap: cell->triggerEvent("double_tap"); break;
            case G::LongPress: cell->triggerEvent("long_press"); break;
            case G::Cancel: cell->triggerEvent("tap_cancel"); break;
            }
            return;
        }
        if (g == G::LongPress) return rowControl->triggerEvent("long_press");
        if (g != G::Tap || !rowControl->hasEventHandler("select_change")) return;
        // Sends the opposite of the current value but leaves the row's property as it is.
        rowControl->triggerEvent("select_change", Value(!getBool(*rowControl, "selected", false)));
    }

    void selectAll(Control& table) {
        std::size_t selectable = 0, selected = 0;
        for (const auto& row : rows_) {
            if (!row->hasEventHandler("select_change")) continue;
            ++selectable;
            if (getBool(*row, "selected", false)) ++selected;
        }
        if (selectable == 0) return;
        // With 3 of 5 selected this is true, and without a `select_all` handler the two others are
        // asked to change; with 5 of 5 it is false and all five are asked to clear.
        const bool next = selected != selectable;
        if (hasSelectAll_) return table.triggerEvent("select_all", Value(next));
        // Without a handler of its own the table asks every row that can change.
        for (const auto& row : rows_)
            if (row->hasEventHandler("select_change") && getBool(*row, "selected", false) != next)
                row->triggerEvent("select_change", Value(next));
    }

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<ControlPtr> columns_, rows_;
    // `cells_[r]` belongs to `rows_[r]` and may be shorter than `columns_`.
    std::vector<std::vector<ControlPtr>> cells_;
    std::optional<std::int64_t> sortColumn_;
    bool sortAscending_ = false;
    bool checkboxColumn_ = false;
    bool hasSelectAll_ = false;
};

}  // namespace

QM_REGISTER_RENDERER(DataTableControl);

}  // namespace qm

#include "data_table.moc"
