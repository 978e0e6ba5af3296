#pragma once
// A backdrop blur: what lies behind a box, blurred and clipped to the box's shape, drawn
// under the box. Used by blurred containers and by the translucent iOS-style bars.

#include <QColor>
#include <QPointer>
#include <QSharedPointer>

#include <vector>

#include "parsers/geometry.h"
#include "render/box_item.h"

class QQuickItemGrabResult;

namespace qm {

// Blurs what is behind its child. By default the whole window is grabbed, with this box
// hidden for that one frame; with a source (an item that lies behind this box and is not
// its ancestor) only the source is grabbed and nothing is hidden, so a bar can follow the
// content scrolling under it without flicker. The grab happens when the box is laid out,
// rebuilt or refreshed, not every frame.
class BackdropItem final : public BoxItem {
    Q_OBJECT
public:
    explicit BackdropItem(QQuickItem* parent = nullptr);
    ~BackdropItem() override;

    void setBlur(double sigmaX, double sigmaY, const BorderRadius& radius, bool circle);
    // What to grab instead of the window, and the colour under it where it draws nothing;
    // null goes back to the window.
    void setSource(QQuickItem* source, const QColor& fill);
    // Grabs again after the current event; a refresh asked for while a grab is under way
    // is done when it ends.
    void refresh();

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    void sizeLaidOut(const QSizeF& size) override;

private:
    class Surface;
    void grab();
    void showBlurred(const QImage& grabbed, const QRectF& area, qreal dpr, const QColor& background);

    Surface* surface_;
    QPointer<QQuickItem> source_;
    QColor fill_;
    double sigmaX_ = 0, sigmaY_ = 0;
    BorderRadius radius_;
    bool circle_ = false;
    bool queued_ = false, again_ = false;
    QSharedPointer<QQuickItemGrabResult> pending_;
};

// The backdrops in `root`'s subtree, `root` included.
std::vector<BackdropItem*> backdropsIn(QQuickItem* root);
// Refreshes every backdrop in `root`'s subtree (after what lies behind them moved).
void refreshBackdrops(QQuickItem* root);

}  // namespace qm
