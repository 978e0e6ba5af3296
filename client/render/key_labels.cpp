/*
 * Translates between Qt key codes and text labels. Both directions try the named table first, then
 * handle function keys and printable ASCII by arithmetic, and leave the rest to QKeySequence. The
 * round trip is not exact, as two keys can share a label.
 */
#include "render/key_labels.h"

#include <QKeySequence>

#include <algorithm>
#include <cctype>
#include <utility>

namespace qm {

namespace {

// Keys whose label is not the key's own text.
constexpr std::pair<int, const char*> kNamed[] = {
    {Qt::Key_Return, "Enter"},         {Qt::Key_Enter, "Numpad Enter"},   {Qt::Key_Escape, "Escape"},
    {Qt::Key_Tab, "Tab"},              {Qt::Key_Backtab, "Tab"},          {Qt::Key_Backspace, "Backspace"},
    {Qt::Key_Delete, "Delete"},        {Qt::Key_Insert, "Insert"},        {Qt::Key_Space, " "},
    {Qt::Key_Left, "Arrow Left"},      {Qt::Key_Right, "Arrow Right"},    {Qt::Key_Up, "Arrow Up"},
    {Qt::Key_Down, "Arrow Down"},      {Qt::Key_Home, "Home"},            {Qt::Key_End, "End"},
    {Qt::Key_PageUp, "Page Up"},       {Qt::Key_PageDown, "Page Down"},   {Qt::Key_Shift, "Shift Left"},
    {Qt::Key_Control, "Control Left"}, {Qt::Key_Alt, "Alt Left"},         {Qt::Key_Meta, "Meta Left"},
    {Qt::Key_CapsLock, "Caps Lock"},   {Qt::Key_NumLock, "Num Lock"},     {Qt::Key_ScrollLock, "Scroll Lock"},
    {Qt::Key_Print, "Print Screen"},   {Qt::Key_Pause, "Pause"},          {Qt::Key_Menu, "Context Menu"},
};

// Taking unsigned char matters: std::tolower is undefined for negative values, which bytes of
// non-ASCII text can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::string keyLabel(int qtKey, const QString& text) {
    for (const auto& [key, name] : kNamed)
        if (key == qtKey) return name;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) return "F" + std::to_string(qtKey - Qt::Key_F1 + 1);
    // Letters are labelled in upper case whatever the shift state.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return std::string(1, static_cast<char>('A' + (qtKey - Qt::Key_A)));
    // Qt key codes in this range equal their ASCII codes, so digits and punctuation convert
    // directly.
    if (qtKey >= 0x20 && qtKey < 0x7f) return std::string(1, static_cast<char>(qtKey));
    // Keys beyond ASCII use what they typed, so "é" becomes "É"; control characters are not
    // printable and fall through.
    if (!text.isEmpty() && text.at(0).isPrint()) return text.toUpper().toStdString();
    return QKeySequence(qtKey).toString().toStdString();
}

std::optional<int> qtKeyForLabel(const std::string& label) {
    if (label.empty()) return std::nullopt;
    const std::string want = lower(label);
    // The first match wins, so "tab" gives Key_Tab and not Key_Backtab.
    for (const auto& [key, name] : kNamed)
        if (lower(name) == want) return key;
    if (label.size() == 1) {
        // Qt letter codes are the upper-case ones, so "a" and "A" both give Key_A.
        const unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(label[0])));
        if (c >= 0x20 && c < 0x7f) return static_cast<int>(c);
    }
    if (want.size() > 1 && want[0] == 'f' && std::all_of(want.begin() + 1, want.end(), ::isdigit)) {
        const int n = std::stoi(want.substr(1));
        // "F5" gives Key_F1 + 4, while "F36" is out of range and goes on to QKeySequence.
        if (n >= 1 && n <= 35) return Qt::Key_F1 + n - 1;
    }
    // Only the key of the first combination is kept, so modifiers are dropped: "Ctrl+A" gives
    // Key_A.
    const int key = QKeySequence::fromString(QString::fromStdString(label))[0].key();
    if (key != 0 && key != Qt::Key_unknown) return key;
    return std::nullopt;
}

}  // namespace qm
