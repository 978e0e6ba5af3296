#pragma once
// The full-window layer on which the test provider shows a creative: a dimmed backdrop,
// the creative labelled as a test, and a close button. Modal while it is up: it takes
// every pointer event and the keyboard focus (Escape closes, Enter or Space clicks).

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

#include <functional>

namespace qm {

class TestCreativeOverlay final : public QQuickPaintedItem {
    Q_OBJECT
public:
    TestCreativeOverlay(QQuickWindow* window, QImage creative);
    ~TestCreativeOverlay() override;

    std::function<void()> onClicked;
    std::function<void()> onDismissed;

    // Closes it as the user would (the dismissed callback runs).
    void dismiss();
    // Where the creative and the close button are, in the overlay's coordinates.
    QRectF creativeRect() const;
    QRectF closeRect() const;

    void paint(QPainter* painter) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitWindow();

    QImage creative_;
    QPointer<QQuickItem> previousFocus_;  // gets the keyboard back when the layer closes
    bool dismissed_ = false;
};

}  // namespace qm
