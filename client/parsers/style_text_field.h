#pragma once
// Text-field values: keyboard kinds, autofill hints and the input filter.

#include "core/control.h"
#include "parsers/enum_parse.h"
#include "protocol/value.h"

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

QM_PARSED_ENUM_DEFAULT(TextInputType,
                       "datetime,email,multiline,name,none,number,phone,streetaddress,text,url,visiblepassword,"
                       "websearch,twitter",
                       Text, Datetime, Email, Multiline, Name, None, Number, Phone, StreetAddress, Text, Url,
                       VisiblePassword, WebSearch, Twitter)

QM_PARSED_ENUM_DEFAULT(AutofillContextAction, "commit,cancel", Commit, Commit, Cancel)

// One hint name or a list of them, each matched without case against the platform's
// standard hints and returned in its standard spelling ("creditCardNumber"); unknown names
// are dropped. Null gives nothing.
std::optional<std::vector<std::string>> parseAutofillHints(const Value& value);

// An edit filter: an edit is kept when the expression matches somewhere in the new text,
// otherwise the old text and selection stay.
class InputFilter {
public:
    InputFilter(QRegularExpression regex, bool allow, QString replacement)
        : regex_(std::move(regex)), allow_(allow), replacement_(std::move(replacement)) {}

    bool accepts(const QString& newText) const { return regex_.match(newText).hasMatch(); }
    // The text a field shows after an edit from `oldText` to `newText`.
    const QString& apply(const QString& oldText, const QString& newText) const {
        return accepts(newText) ? newText : oldText;
    }
    const QRegularExpression& regex() const { return regex_; }
    // Read for completeness; they do not change what is accepted.
    bool allow() const { return allow_; }
    const QString& replacement() const { return replacement_; }

private:
    QRegularExpression regex_;
    bool allow_;
    QString replacement_;
};

// {"regex_string" (required), "multiline", "case_sensitive" (true), "unicode", "dot_all",
// "allow" (true), "replacement_string"}. No expression, or one that does not compile,
// gives no filter.
std::optional<InputFilter> parseInputFilter(const Value& value);
std::optional<InputFilter> getInputFilter(const Control& c, std::string_view name = "input_filter");

}  // namespace qm
