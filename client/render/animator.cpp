#include "render/animator.h"

#include <cmath>

namespace qm {

namespace {
// Open values travel as NaN; two open values are the same target.
bool sameTarget(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}
}  // namespace

ImplicitAnimator::ImplicitAnimator(QObject* parent) : QObject(parent) {
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (anim_.state() != QAbstractAnimation::Running && v.toDouble() < 1.0) return;
        const double t = v.toDouble();
        for (std::size_t i = 0; i < current_.size(); ++i) current_[i] = from_[i] + (target_[i] - from_[i]) * t;
        if (apply_) apply_(current_);
    });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        current_ = target_;
        if (apply_) apply_(current_);
        if (auto end = onEnd_) end();
    });
}

void ImplicitAnimator::setTarget(std::vector<double> target, const std::optional<ImplicitAnimationDetails>& animation,
                                 Apply apply, std::function<void()> onEnd) {
    apply_ = std::move(apply);
    onEnd_ = std::move(onEnd);
    if (hasTarget_ && sameTarget(target, target_)) {
        // The item behind `apply` may be new (a build after an error box makes fresh
        // items): give it the values now; a running animation reaches it next frame.
        if (!running() && apply_) apply_(current_);
        return;
    }
    const bool animate = hasTarget_ && animation && animation->duration.millis() > 0 && target.size() == current_.size();
    hasTarget_ = true;
    target_ = std::move(target);
    anim_.stop();
    if (!animate) {
        current_ = target_;
        if (apply_) apply_(current_);
        return;
    }
    from_ = current_;
    anim_.setDuration(static_cast<int>(animation->duration.millis()));
    anim_.setEasingCurve(animation->curve.toEasingCurve());
    anim_.start();
}

}  // namespace qm
