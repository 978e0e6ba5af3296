#pragma once
// Heroes: a control marked with the same tag on two views flies from its place on the
// view leaving the top to its place on the view coming to the top.

class QQuickItem;

namespace qm {

// Starts the flights between the heroes of `from` and `to` (the old and the new top
// view of a navigator). Flights still in the air in that window land at once first.
// Sources are measured now, while the old view still stands; destinations are matched
// after the new view's first layout.
void flyHeroes(QQuickItem* from, QQuickItem* to, int durationMs);

}  // namespace qm
