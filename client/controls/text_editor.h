#pragma once
// The text editor every typing control of ours is built on.

#include <QQuickItem>

namespace qm {

// A new Qt Quick text editor (one line, or wrapping lines), not parented: TextInput and
// TextEdit have no public C++ classes, so they are made from QML. Null if that fails.
QQuickItem* makeTextEditor(bool multiline);

}  // namespace qm
