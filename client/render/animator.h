#pragma once
// Moves a few numbers from where they are to a new target over an implicit
// animation, calling `apply` on every frame. Without an animation, or on the first
// target, the numbers jump. A new target mid-way starts from the current values.

#include <QObject>
#include <QVariantAnimation>

#include <functional>
#include <optional>
#include <vector>

#include "parsers/animation.h"

namespace qm {

class ImplicitAnimator : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<void(const std::vector<double>&)>;
    explicit ImplicitAnimator(QObject* parent = nullptr);

    // `onEnd` runs when an animation to this target finishes (not on jumps).
    void setTarget(std::vector<double> target, const std::optional<ImplicitAnimationDetails>& animation, Apply apply,
                   std::function<void()> onEnd = {});
    const std::vector<double>& current() const { return current_; }
    bool running() const { return anim_.state() == QAbstractAnimation::Running; }

private:
    QVariantAnimation anim_;
    std::vector<double> from_, current_, target_;
    Apply apply_;
    std::function<void()> onEnd_;
    bool hasTarget_ = false;
};

}  // namespace qm
