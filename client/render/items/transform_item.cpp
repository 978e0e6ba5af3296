/*
 * Folds rotation, scale, offset, flip and a free matrix into one matrix held by a QQuickTransform
 * attached to the box. New parts and a new size both lead to updateMatrix, because origins and
 * offset depend on the size. Unchanged parts or an equal matrix stop early, without an update.
 */
#include "render/items/transform_item.h"

#include <cmath>

namespace qm {

void MatrixTransform::setMatrix(const QMatrix4x4& m) {
    if (m == matrix_) return;
    matrix_ = m;
    update();
}

TransformItem::TransformItem(QQuickItem* parent) : BoxItem(parent), transform_(new MatrixTransform(this)) {
    transform_->appendToItem(this);
}

void TransformItem::setParts(const TransformParts& parts) {
    if (parts == parts_) return;
    parts_ = parts;
    updateMatrix();
}

void TransformItem::sizeLaidOut(const QSizeF&) { updateMatrix(); }

void TransformItem::updateMatrix() {
    const QSizeF s = size();
    // Moves the origin to zero, applies the operation and moves it back, so that point stays
    // fixed.
    auto about = [&](const Alignment& a, const QMatrix4x4& op) {
        const QPointF o = a.alongSize(s);
        QMatrix4x4 m;
        m.translate(static_cast<float>(o.x()), static_cast<float>(o.y()));
        m *= op;
        m.translate(static_cast<float>(-o.x()), static_cast<float>(-o.y()));
        return m;
    };
    // Applied to the child in this order: rotation, scale, offset, flip, matrix.
    QMatrix4x4 rotation;
    rotation.rotate(static_cast<float>(parts_.rotation * 180.0 / M_PI), 0, 0, 1);
    QMatrix4x4 scale;
    scale.scale(static_cast<float>(parts_.scaleX), static_cast<float>(parts_.scaleY));
    QMatrix4x4 offset;
    offset.translate(static_cast<float>(parts_.offset.x() * s.width()), static_cast<float>(parts_.offset.y() * s.height()));
    QMatrix4x4 flip;
    flip.scale(parts_.flipX ? -1.f : 1.f, parts_.flipY ? -1.f : 1.f);
    // The rightmost factor acts first. The offset is therefore not scaled, but a horizontal flip
    // does reverse its direction.
    transform_->setMatrix(about(parts_.matrixOrigin, parts_.matrix) * about(Alignment::center, flip) * offset * about(parts_.scaleOrigin, scale) *
                          about(parts_.rotationOrigin, rotation));
}

}  // namespace qm
