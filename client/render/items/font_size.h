#pragma once
// Text sizes come from the backend as any double, and fonts take an int.

namespace qm {

// The font pixel size for a text size: rounded, within 1..10,000; a size that is not a
// number gives 1.
int fontPixelSize(double size);

}  // namespace qm
