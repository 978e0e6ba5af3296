// RefreshIndicator: pulling past the top of its content (the wheel, or a mouse drag down)
// starts a refresh; the spinner stays until the backend ends the refresh.

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "controls/buttons.h"
#include "parsers/control_parsers.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"
#include "render/items/painted_box.h"

namespace qm {

// The round indicator: a disc with an arc that turns while refreshing and grows with the pull.
class RefreshSpinnerItem final : public PaintedBox {
    Q_OBJECT
public:
    // Turning is done by animating the item's rotation property, so the painted picture is reused
    // and no repaint is needed for each frame.
    explicit RefreshSpinnerItem(QQuickItem* parent = nullptr) : PaintedBox(parent), spin_(this, "rotation") {
        spin_.setStartValue(0.0);
        spin_.setEndValue(360.0);
        spin_.setDuration(1000);
        // -1 repeats until stop() is called.
        spin_.setLoopCount(-1);
        setTransformOrigin(Center);
    }
    static constexpr double kSize = 40.0;
    void setLook(QColor color, QColor background, double stroke) {
        if (color == color_ && background == background_ && stroke == stroke_) return;
        color_ = color;
        background_ = background;
        stroke_ = stroke;
        repaint();
    }
    // 0..1 of the arc while pulling; spinning shows a fixed arc that turns.
    void setProgress(double p) {
        if (p == progress_) return;
        progress_ = p;
        repaint();
    }
    void setSpinning(bool on) {
        // A repeated call leaves a running turn alone.
        if (on == (spin_.state() == QAbstractAnimation::Running)) return;
        if (on) spin_.start();
        else {
            spin_.stop();
            // Stopping leaves the item at whatever angle it had reached; resetting it makes the
            // next pull's arc begin at twelve o'clock again.
            setRotation(0);
        }
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({kSize, kSize}); }
    // Room outside the box for the shadow, which is painted 1.5 lower than the disc.
    double overflow() const override { return 4.0; }
    void paint(QPainter& p, QSizeF size) const override {
        const QRectF box(0, 0, size.width(), size.height());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(box.translated(0, 1.5));
        p.setBrush(background_);
        p.drawEllipse(box);
        p.setPen(QPen(color_, stroke_, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Limited to 15..300 degrees: a trace of arc shows from the start of a pull, and the
        // remaining 60 degree opening makes the turning visible. Progress above 1 is expected from
        // a long pull and is cut off here.
        const double span = 300.0 * std::clamp(progress_, 0.05, 1.0);
        p.drawArc(box.adjusted(11, 11, -11, -11), 90 * 16, static_cast<int>(-span * 16));
    }

private:
    QPropertyAnimation spin_;
    QColor color_, background_;
    double stroke_ = 2.0;
    double progress_ = 0.0;
};

// The content with the indicator over it. Wheels the content does not use (it is at its
// top) and drags down pull the indicator.
class RefreshItem final : public BoxItem {
    Q_OBJECT
public:
    explicit RefreshItem(QQuickItem* parent = nullptr) : BoxItem(parent), spinner_(new RefreshSpinnerItem(this)) {
        setAcceptedMouseButtons(Qt::LeftButton);
        // Presses and moves meant for the content pass through childMouseEventFilter first, which
        // is how a drag that begins on a child can become a pull.
        setFiltersChildMouseEvents(true);
        spinner_->setVisible(false);
        spinner_->setZ(10);
        settle_.setSingleShot(true);
        // A wheel has no release event, so 200 ms without a further step counts as the end of the
        // pull. Each step restarts the timer.
        settle_.setInterval(200);
        connect(&settle_, &QTimer::timeout, this, [this] { release(); });
    }
    void setContent(BoxItem* content) {
        content_ = content;
        // The spinner stays in the list even without content, since layout and placement use it
        // unconditionally.
        setBoxChildren(content ? std::vector<BoxItem*>{content, spinner_} : std::vector<BoxItem*>{spinner_});
    }
    void setGeometry(double displacement, double edgeOffset) {
        displacement_ = displacement;
        edgeOffset_ = edgeOffset;
        placeSpinner();
    }
    void setLook(QColor color, QColor background, double stroke) { spinner_->setLook(color, background, stroke); }
    void setAnywhere(bool anywhere) { anywhere_ = anywhere; }
    bool refreshing() const { return refreshing_; }

    // Shows the spinner at the top (or bottom) edge and reports a refresh.
    void start(bool atTop) {
        pull_ = 0;
        atTop_ = atTop;
        // Must be set before placeSpinner(), which then uses the full displacement instead of the
        // pull that was just cleared.
        refreshing_ = true;
        spinner_->setProgress(1.0);
        spinner_->setSpinning(true);
        spinner_->setVisible(true);
        placeSpinner();
        // Called last, when the item is already in its refreshing state.
        if (onRefresh) onRefresh();
    }
    // Also the way a pull that was too short is put away, and harmless when nothing is shown.
    void finish() {
        refreshing_ = false;
        pull_ = 0;
        spinner_->setSpinning(false);
        spinner_->setVisible(false);
    }
    std::function<void()> onRefresh;

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        QSizeF size = c.smallest();
        if (content_) {
            size = content_->layout(c);
            placeChild(content_, {0, 0});
        }
        spinner_->layout(BoxConstraints::tight({RefreshSpinnerItem::kSize, RefreshSpinnerItem::kSize}));
        // Kept because pulls move the spinner between layouts and need the size then.
        width_ = size.width();
        height_ = size.height();
        placeSpinner();
        return size;
    }
    void wheelEvent(QWheelEvent* e) override {
        // Only the wheels the content did not use reach here: it is at its top.
        const int dy = e->angleDelta().y();
        // Scrolling down, or any wheel during a refresh, is ignored so that an item further out
        // can use it.
        if (dy <= 0 || refreshing_) {
            e->ignore();
            return;
        }
        // One usual wheel notch is 120 units and pulls by 30. With the default displacement of 40
        // the threshold is 60, so two notches start a refresh.
        pullBy(dy / 120.0 * 30.0);
        settle_.start();
        e->accept();
    }
    bool childMouseEventFilter(QQuickItem*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) {
            const auto* m = static_cast<QMouseEvent*>(e);
            pressY_ = m->scenePosition().y();
            dragging_ = false;
            // Remembered from the press, so a drag that scrolls the content up to its top does not
            // turn into a pull halfway, unless pulls are allowed anywhere.
            edgeAtPress_ = atTopEdge();
            return false;
        }
        if (e->type() == QEvent::MouseMove && !refreshing_) {
            const auto* m = static_cast<QMouseEvent*>(e);
            const double dy = m->scenePosition().y() - pressY_;
            // A drag down from the top edge (or anywhere, when asked) becomes a pull.
            if (!dragging_ && dy > 12 && (anywhere_ || edgeAtPress_) && atTopEdge()) {
                dragging_ = true;
                // Takes the mouse from the child; later moves and the release arrive at this
                // item's own handlers, which finish the pull.
                grabMouse();
            }
            return dragging_;
        }
        return false;
    }
    void mousePressEvent(QMouseEvent* e) override {
        pressY_ = e->scenePosition().y();
        edgeAtPress_ = atTopEdge();
        // Accepted so that the moves and the release of a press no child took are delivered here
        // as well.
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (refreshing_) return;
        const double dy = e->scenePosition().y() - pressY_;
        if (!dragging_ && dy > 12 && (anywhere_ || edgeAtPress_)) dragging_ = true;
        if (!dragging_) return;
        // The pull is worked out afresh from the whole drag distance, so dragging back up reduces
        // it. It follows at half speed after the first 12 pixels: a drag of 132 gives 60.
        pull_ = 0;
        pullBy(std::max(0.0, dy - 12) * 0.5);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (dragging_) release();
        dragging_ = false;
    }
    // A grab lost in mid-drag ends the pull like a release. After a normal release dragging_ is
    // already false, so the pull is not settled twice.
    void mouseUngrabEvent() override {
        if (dragging_) release();
        dragging_ = false;
    }

private:
    double threshold() const { return displacement_ * 1.5; }
    bool atTopEdge() const {
        // The nearest scroll view inside; content that does not scroll is always at its top.
        const auto views = findChildren<ScrollItem*>();
        for (ScrollItem* v : views)
            if (v->axis() == Axis::Vertical) return v->offset() <= 0.5;
        return true;
    }
    void pullBy(double d) {
        atTop_ = true;
        // Capped at one and a half times the threshold, 90 by default, so further wheel steps do
        // not pile up.
        pull_ = std::min(pull_ + d, threshold() * 1.5);
        spinner_->setVisible(pull_ > 0);
        spinner_->setProgress(pull_ / threshold());
        placeSpinner();
    }
    // The pull ended: far enough starts a refresh, otherwise the indicator goes away.
    void release() {
        // A settle timer or mouse release that comes during a refresh must neither end it nor
        // start another.
        if (refreshing_) return;
        if (pull_ >= threshold()) start(true);
        else finish();
    }
    void placeSpinner() {
        const double s = RefreshSpinnerItem::kSize;
        // While pulling, the travel grows in step with the pull and reaches the displacement
        // exactly at the threshold, so the spinner does not jump when the refresh starts there.
        const double travel = refreshing_ ? displacement_ : std::min(pull_, threshold()) / threshold() * displacement_;
        // Puts the spinner's centre at edge offset plus travel from the chosen edge. With
        // displacement 40 and offset 0 the top position is y = 20, centre 40; at the bottom of a
        // height of 300 it is y = 240, centre 260.
        const double y = atTop_ ? edgeOffset_ - s + travel + s / 2 : height_ - edgeOffset_ - travel - s / 2;
        spinner_->setPosition({(width_ - s) / 2, y});
    }

    RefreshSpinnerItem* spinner_;
    QPointer<BoxItem> content_;
    QTimer settle_;
    double displacement_ = 40, edgeOffset_ = 0, pull_ = 0, pressY_ = 0, width_ = 0, height_ = 0;
    bool refreshing_ = false, atTop_ = true, dragging_ = false, anywhere_ = false, edgeAtPress_ = false;
};

namespace {

class RefreshIndicatorControl final : public ControlRenderer {
public:
    RefreshIndicatorControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        // The listener captures `this`, so its id is kept and the destructor removes it.
        methods_ = control->addInvokeMethodListener([this](const std::string& method, const Value& args, MethodReply reply) {
            if (method == "show") {
                const Map* a = args.ifMap();
                const Value atTop = a ? a->get("at_top") : Value();
                // A missing or non-boolean at_top means the top edge. Before the first build there
                // is no item, and the call still resolves without doing anything.
                if (item_) item_->start(!atTop.isBool() || atTop.asBool());
            } else if (method == "finish_refresh") {
                if (item_) item_->finish();
            } else {
                // Returns at once so that a rejected call is not resolved as well.
                return reply.reject("Unknown RefreshIndicator method: " + method);
            }
            reply.resolve(Value());
        });
    }
    ~RefreshIndicatorControl() override {
        if (auto c = control()) c->removeInvokeMethodListener(methods_);
        // A spinner never outlives its control.
        if (item_) item_->finish();
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.errorBox("RefreshIndicator.content must be visible");
        const ThemeColors* t = buttonThemeColors(ctx);
        auto* item = ctx.item<RefreshItem>("refresh");
        item_ = item;
        item->setContent(content);
        item->setGeometry(getDouble(c, "displacement", 40.0), getDouble(c, "edge_offset", 0.0));
        item->setLook(getColor(c, "color", t).value_or(roleColor(t, "primary")),
                      getColor(c, "bgcolor", t).value_or(roleColor(t, "surfacecontainerhigh")), getDouble(c, "stroke_width", 2.0));
        item->setAnywhere(getRefreshIndicatorTriggerMode(c, "trigger_mode") == RefreshIndicatorTriggerMode::Anywhere);
        // The handler is stored in the item, so it holds the control weakly and does not keep it
        // alive.
        std::weak_ptr<Control> weak = cp;
        QPointer<RefreshItem> target = item;
        item->onRefresh = [weak, target] {
            auto control = weak.lock();
            // Without a handler there is nothing to wait for: the refresh ends at once.
            if (!control || !control->hasEventHandler("refresh")) {
                // Queued, so finish() runs after start() has returned; the pointer is tested again
                // because the item may be gone by then.
                if (target) QMetaObject::invokeMethod(target, [target] { if (target) target->finish(); }, Qt::QueuedConnection);
                return;
            }
            // From here the spinner keeps turning until finish_refresh is invoked or the control
            // goes away.
            control->triggerEvent("refresh");
        };
        return ctx.layoutControl(item);
    }

private:
    ListenerId methods_ = 0;
    QPointer<RefreshItem> item_;
};

}  // namespace

QM_REGISTER_RENDERER(RefreshIndicatorControl);

}  // namespace qm

#include "refresh_indicator.moc"
