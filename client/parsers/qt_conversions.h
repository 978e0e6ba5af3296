#pragma once
// Parsed enum values in the form Qt painting and layout take them.

#include "parsers/enums.h"
#include "parsers/geometry.h"

#include <QPainter>
#include <QPen>

namespace qm {

// Blend modes Qt cannot composite (the separable and non-separable "hue"-style modes
// without a Qt counterpart) fall back to source-over.
QPainter::CompositionMode toCompositionMode(BlendMode mode);
Qt::PenCapStyle toPenCapStyle(StrokeCap cap);
Qt::PenJoinStyle toPenJoinStyle(StrokeJoin join);
// Horizontal text alignment; "start"/"end" follow the text direction.
Qt::Alignment toQtAlignment(TextAlign align, TextDirection dir = TextDirection::Ltr);
// Whether images are smoothed when scaled.
Qt::TransformationMode toTransformationMode(FilterQuality quality);

}  // namespace qm
