#pragma once
// Key labels as keyboard events carry them to the backend ("A", "Enter", "Arrow Left"),
// and back to Qt keys for tools that type by label.

#include <QString>

#include <optional>
#include <string>

namespace qm {

// The label of a Qt key; `text` is what the key typed, used for keys without a name.
std::string keyLabel(int qtKey, const QString& text = {});
// The Qt key for a label (any letter case); nothing for an unknown label.
std::optional<int> qtKeyForLabel(const std::string& label);

}  // namespace qm
