#pragma once
// Where a text is shown in a test window.

#include <QQuickItem>
#include <QQuickWindow>

#include <functional>

#include "render/items/paint_items.h"
#include "tests/render/render_harness.h"

namespace qm {

// The window rectangle of the visible text item showing exactly `text`; empty when none does.
inline QRectF shownTextRect(RenderHarness& h, const QString& text) {
    QRectF found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        if (auto* t = qobject_cast<TextItem*>(item); t && t->text() == text) found = t->mapRectToScene(QRectF(0, 0, t->width(), t->height()));
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(h.window().contentItem());
    return found;
}

}  // namespace qm
