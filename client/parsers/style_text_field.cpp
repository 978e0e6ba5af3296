/*
 * Checks text-field settings from the protocol before the field uses them. Autofill hints are
 * looked up in a fixed table and come out in its spelling, while an input filter is compiled from
 * a map of expression options. Input that cannot be used is dropped, not thrown, except that a
 * filter of the wrong kind is left to expectMap.
 */
#include "parsers/style_text_field.h"

#include "parsers/literals.h"
#include "protocol/debug.h"

#include <array>

namespace qm {

namespace {

constexpr std::array<std::string_view, 68> kAutofillHints = {
    "addressCity", "addressCityAndState", "addressState", "birthday", "birthdayDay", "birthdayMonth",
    "birthdayYear", "countryCode", "countryName", "creditCardExpirationDate", "creditCardExpirationDay",
    "creditCardExpirationMonth", "creditCardExpirationYear", "creditCardFamilyName", "creditCardGivenName",
    "creditCardMiddleName", "creditCardName", "creditCardNumber", "creditCardSecurityCode", "creditCardType",
    "email", "familyName", "fullStreetAddress", "gender", "givenName", "impp", "jobTitle", "language", "location",
    "middleInitial", "middleName", "name", "namePrefix", "nameSuffix", "newPassword", "newUsername", "nickname",
    "oneTimeCode", "organizationName", "password", "photo", "postalAddress", "postalAddressExtended",
    "postalAddressExtendedPostalCode", "postalCode", "streetAddressLevel1", "streetAddressLevel2",
    "streetAddressLevel3", "streetAddressLevel4", "streetAddressLine1", "streetAddressLine2", "streetAddressLine3",
    "sublocality", "telephoneNumber", "telephoneNumberAreaCode", "telephoneNumberCountryCode",
    "telephoneNumberDevice", "telephoneNumberExtension", "telephoneNumberLocal", "telephoneNumberLocalPrefix",
    "telephoneNumberLocalSuffix", "telephoneNumberNational", "transactionAmount", "transactionCurrency", "url",
    "username",
};

// Returns the table's entry and not the caller's text, because the match ignores case but the
// result must have the standard spelling.
std::optional<std::string> autofillHint(const Value& v) {
    const std::string* name = v.ifString();
    if (!name) return std::nullopt;
    for (std::string_view hint : kAutofillHints)
        if (equalsIgnoreCase(hint, *name)) return std::string(hint);
    return std::nullopt;
}

}  // namespace

// Null and "nothing recognised" differ: null gives no value, while a value with no known hint
// gives an empty list. For example ["EMAIL", "foo"] gives ["email"]. List order and duplicates are
// kept.
std::optional<std::vector<std::string>> parseAutofillHints(const Value& value) {
    if (value.isNull()) return std::nullopt;
    std::vector<std::string> out;
    if (const List* list = value.ifList()) {
        for (const Value& e : *list)
            if (auto hint = autofillHint(e)) out.push_back(std::move(*hint));
    } else if (auto hint = autofillHint(value)) {
        out.push_back(std::move(*hint));
    }
    return out;
}

std::optional<InputFilter> parseInputFilter(const Value& value) {
    const Map* map = expectMap(value, "input filter");
    if (!map) return std::nullopt;
    const Value& pattern = map->get("regex_string");
    if (pattern.isNull()) return std::nullopt;
    QRegularExpression::PatternOptions options;
    if (parseBool(map->get("multiline"), false)) options |= QRegularExpression::MultilineOption;
    // The sense is inverted here: the key asks for case sensitivity, the option switches it off,
    // so the option is set only when the key is false.
    if (!parseBool(map->get("case_sensitive"), true)) options |= QRegularExpression::CaseInsensitiveOption;
    if (parseBool(map->get("unicode"), false)) options |= QRegularExpression::UseUnicodePropertiesOption;
    if (parseBool(map->get("dot_all"), false)) options |= QRegularExpression::DotMatchesEverythingOption;
    QRegularExpression regex(QString::fromStdString(parseString(pattern)), options);
    // QRegularExpression reports a bad pattern through isValid instead of throwing. Such an
    // expression never matches, so a filter built from it would refuse every edit and freeze the
    // field's text; returning no filter leaves the field editable.
    if (!regex.isValid()) {
        debugPrint("Invalid input filter expression: " + regex.errorString().toStdString());
        return std::nullopt;
    }
    return InputFilter(std::move(regex), parseBool(map->get("allow"), true),
                       QString::fromStdString(parseString(map->get("replacement_string"))));
}

std::optional<InputFilter> getInputFilter(const Control& c, std::string_view name) {
    return parseInputFilter(c.get(name));
}

}  // namespace qm
