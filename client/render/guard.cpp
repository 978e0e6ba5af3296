#include "render/guard.h"

#include <QQuickItem>

#include <string>

#include "protocol/debug.h"
#include "render/control_widget.h"

namespace qm {

namespace {

// The widget whose control the failing object belongs to: up the owners (a widget owns
// its renderer's items, wherever they sit in the item tree), else up the item tree.
ControlWidget* owningWidget(QObject* o) {
    while (o) {
        if (auto* w = qobject_cast<ControlWidget*>(o)) return w;
        auto* item = qobject_cast<QQuickItem*>(o);
        o = o->parent() ? o->parent() : item ? item->parentItem() : nullptr;
    }
    return nullptr;
}

}  // namespace

void reportBoundaryFailure(QObject* context, const char* boundary, const char* what) noexcept {
    try {
        debugPrint(std::string("Exception stopped at ") + boundary + ": " + what);
        if (ControlWidget* w = owningWidget(context)) w->showFailure(what);
    } catch (...) {
        // Reporting must not become the next failure; the exception is dropped either way.
    }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    guardBoundary(receiver, "event", [&] { handled = QGuiApplication::notify(receiver, event); });
    return handled;
}

}  // namespace qm
