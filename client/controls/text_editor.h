#pragma once
// The text editor every typing control of ours is built on, and the typing rules a field
// applies to each edit.

#include <QQuickItem>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "core/control.h"
#include "parsers/style_text_field.h"

namespace qm {

// A new Qt Quick text editor (one line, or wrapping lines), not parented: TextInput and
// TextEdit have no public C++ classes, so they are made from QML. Null if that fails.
QQuickItem* makeTextEditor(bool multiline);

// What a field does to each edit: its "capitalization", then its "input_filter" (a refused
// edit keeps the previous text). Read once per build; text fields and editable dropdowns
// share it so both type alike.
struct TypingRules {
    std::string capitalization = "none";
    std::optional<InputFilter> filter;

    static TypingRules of(const Control& c);
    // The text a field keeps when the user turns `previous` into `typed`.
    QString apply(const QString& previous, const QString& typed) const;
    // The keyboard hint that goes with the capitalisation.
    Qt::InputMethodHints hints() const;
    // Corrects `editor` after an edit the rules changed, keeping the caret where it can be;
    // `setQuietly` puts the text in without reporting it as an edit. Returns the kept text.
    QString enforce(QQuickItem* editor, const QString& previous, const QString& typed,
                    const std::function<void(const QString&)>& setQuietly) const;
};

}  // namespace qm
