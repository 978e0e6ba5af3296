/*
 * Covers a window's content with a dimmed layer that shows one creative, centred and scaled, under
 * a label and a round close button. Painting and hit testing both read creativeRect() and
 * closeRect(), so what is drawn is what reacts. A mouse release or key ends in onClicked, which
 * leaves the layer up, or in dismiss(), which hides it, returns the focus, schedules its deletion
 * and runs onDismissed once.
 */
#include "extensions/ads/test_overlay.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace qm {

namespace {
constexpr double kCloseSize = 40;
constexpr double kMargin = 16;
}  // namespace

TestCreativeOverlay::TestCreativeOverlay(QQuickWindow* window, QImage creative)
    : QQuickPaintedItem(window->contentItem()), creative_(std::move(creative)), previousFocus_(window->activeFocusItem()) {
    setObjectName(QStringLiteral("testCreativeOverlay"));
    setZ(1e6);  // above everything the page shows
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(true);
    fitWindow();
    connect(window->contentItem(), &QQuickItem::widthChanged, this, &TestCreativeOverlay::fitWindow);
    connect(window->contentItem(), &QQuickItem::heightChanged, this, &TestCreativeOverlay::fitWindow);
    forceActiveFocus(Qt::PopupFocusReason);
}

TestCreativeOverlay::~TestCreativeOverlay() = default;

void TestCreativeOverlay::fitWindow() {
    if (QQuickItem* p = parentItem()) setSize(p->size());
    update();
}

QRectF TestCreativeOverlay::closeRect() const {
    return {width() - kMargin - kCloseSize, kMargin, kCloseSize, kCloseSize};
}

// In a 480x360 window the room below the button row is 448x272 at (16, 72); a 480x320 creative
// keeps its 3:2 shape as 408x272 at (36, 72). A null image or a window too small gives an empty
// rectangle, which no click can hit.
QRectF TestCreativeOverlay::creativeRect() const {
    const QRectF room(kMargin, 2 * kMargin + kCloseSize, width() - 2 * kMargin, height() - 3 * kMargin - kCloseSize);
    if (creative_.isNull() || room.width() <= 0 || room.height() <= 0) return {};
    QSizeF size = QSizeF(creative_.size()).scaled(room.size(), Qt::KeepAspectRatio);
    return {room.center().x() - size.width() / 2, room.center().y() - size.height() / 2, size.width(), size.height()};
}

void TestCreativeOverlay::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->fillRect(boundingRect(), QColor(0, 0, 0, 200));
    p->drawImage(creativeRect(), creative_);

    p->setPen(Qt::white);
    QFont font = p->font();
    font.setPixelSize(16);
    font.setBold(true);
    p->setFont(font);
    p->drawText(QRectF(kMargin, kMargin, width() - 3 * kMargin - kCloseSize, kCloseSize),
                Qt::AlignVCenter | Qt::AlignLeft, tr("Test creative: not an advertisement"));

    const QRectF close = closeRect();
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(255, 255, 255, hasActiveFocus() ? 255 : 220));
    p->drawEllipse(close);
    QPen cross(QColor(32, 32, 32), 3, Qt::SolidLine, Qt::RoundCap);
    p->setPen(cross);
    const QRectF x = close.adjusted(13, 13, -13, -13);
    p->drawLine(x.topLeft(), x.bottomRight());
    p->drawLine(x.topRight(), x.bottomLeft());
}

// Without accepting the press the item would not become the grabber and would get no release.
void TestCreativeOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TestCreativeOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QPointF at = event->position();
    if (closeRect().contains(at)) return dismiss();
    if (creativeRect().contains(at) && onClicked) onClicked();
}

void TestCreativeOverlay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: dismiss(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (onClicked) onClicked();
        break;
    default: break;
    }
    event->accept();
}

// Runs inside the item's own event handlers, hence deleteLater(). The focus goes back before the
// callback, so the callback may move it again or open another layer; dismissed_ makes repeated
// calls harmless.
void TestCreativeOverlay::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    setVisible(false);
    if (previousFocus_) previousFocus_->forceActiveFocus(Qt::PopupFocusReason);
    auto done = std::move(onDismissed);
    onClicked = {};
    deleteLater();
    if (done) done();
}

}  // namespace qm
