#pragma once
// Scrolling shared by rows, columns and responsive rows: the "scroll_to" method,
// throttled "scroll" events and following the end of growing content ("auto_scroll").
// One per renderer; it outlives builds, and each build hands it the current view.

#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>

#include "core/control.h"
#include "render/items/layout_items.h"

namespace qm {

class BuildContext;
class RenderSession;

class ScrollSupport {
public:
    ScrollSupport();
    ~ScrollSupport();
    ScrollSupport(const ScrollSupport&) = delete;
    ScrollSupport& operator=(const ScrollSupport&) = delete;

    // Wraps `content` in a scroll view along `axis` when the control has "scroll"
    // (the view's state survives rebuilds); otherwise returns `content` unchanged.
    // Registers "scroll_to" on the first call.
    BoxItem* build(BuildContext& ctx, BoxItem* content, Axis axis);

    ScrollItem* view() const { return view_; }

private:
    enum Kind { Start, Update, End, KindCount };
    void attach(ScrollItem* view);
    void onScrolled(double offset);
    void onExtentMaybeGrew();
    void send(Kind kind, double delta);

    // Context of every connection and deferred call, so none outlives this object.
    QObject guard_;
    std::weak_ptr<Control> control_;
    RenderSession* session_ = nullptr;
    ListenerId methodListener_ = 0;
    QPointer<ScrollItem> view_;
    QMetaObject::Connection scrolledConn_;
    QMetaObject::Connection grewConn_;
    QTimer idle_;  // a scroll that goes quiet for a moment has ended
    bool scrolling_ = false;
    double lastOffset_ = 0.0;
    double lastMaxExtent_ = 0.0;
    bool stickToEnd_ = true;
    bool autoScroll_ = false;
    int autoScrollMs_ = 1000;
    QEasingCurve autoScrollCurve_;
    bool endScheduled_ = false;
    std::int64_t interval_ = 10;
    std::array<std::int64_t, KindCount> lastSent_{};
    std::array<bool, KindCount> everSent_{};
};

}  // namespace qm
