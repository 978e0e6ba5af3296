#pragma once
// A box whose child is drawn (and hit-tested) through rotation, scale, a
// translation in fractions of its own size, and mirroring. Layout passes through.

#include <QMatrix4x4>
#include <QQuickTransform>

#include "parsers/geometry.h"
#include "render/box_item.h"

namespace qm {

class MatrixTransform final : public QQuickTransform {
    Q_OBJECT
public:
    using QQuickTransform::QQuickTransform;
    void setMatrix(const QMatrix4x4& m);
    void applyTo(QMatrix4x4* matrix) const override { *matrix *= matrix_; }

private:
    QMatrix4x4 matrix_;
};

struct TransformParts {
    double rotation = 0.0;  // radians, clockwise
    Alignment rotationOrigin = Alignment::center;
    double scaleX = 1.0, scaleY = 1.0;
    Alignment scaleOrigin = Alignment::center;
    QPointF offset;  // fractions of the box size
    bool flipX = false, flipY = false;
    QMatrix4x4 matrix;  // applied last, about `matrixOrigin`
    Alignment matrixOrigin = Alignment::topLeft;
    bool operator==(const TransformParts&) const = default;
};

class TransformItem final : public BoxItem {
    Q_OBJECT
public:
    explicit TransformItem(QQuickItem* parent = nullptr);
    void setParts(const TransformParts& parts);
    const TransformParts& parts() const { return parts_; }

protected:
    void sizeLaidOut(const QSizeF& size) override;

private:
    void updateMatrix();
    TransformParts parts_;
    MatrixTransform* transform_;
};

}  // namespace qm
