/*
 * Reads loosely typed values from the backend into the structs an ad provider takes, and formats
 * errors and revenue for the way back. Wrongly typed input is not an error: the field concerned
 * stays unset or empty.
 */
#include "extensions/ads/ad_provider.h"

#include <sstream>


namespace qm {

namespace {

// Nulls are skipped and other non-strings converted to text, so the result can be shorter than the
// input list. A value that is no list gives an empty result.
std::vector<std::string> textList(const Value& value) {
    std::vector<std::string> out;
    if (const List* list = value.ifList())
        for (const Value& v : *list)
            if (!v.isNull()) out.push_back(v.ifString() ? *v.ifString() : v.toString());
    return out;
}

std::optional<std::string> text(const Value& value) {
    if (const std::string* s = value.ifString()) return *s;
    return std::nullopt;
}

// Keeps "not given" apart from an explicit false; a number or string counts as not given.
std::optional<bool> flag(const Value& value) {
    if (const bool* b = value.ifBool()) return *b;
    return std::nullopt;
}

std::string errorText(std::string_view kind, const AdError& e) {
    std::ostringstream out;
    out << kind << "(code: " << e.code << ", domain: " << e.domain << ", message: " << e.message << ")";
    return out.str();
}

}  // namespace

AdRequest parseAdRequest(const Value& value) {
    AdRequest r;
    const Map* m = value.ifMap();
    if (!m) return r;
    r.keywords = textList(m->get("keywords"));
    r.contentUrl = text(m->get("content_url"));
    r.nonPersonalizedAds = flag(m->get("non_personalized_ads"));
    r.neighboringContentUrls = textList(m->get("neighboring_content_urls"));
    // Any fraction is cut off, not rounded: 2500.7 becomes 2500.
    if (const Value& t = m->get("http_timeout"); t.isNumber()) r.httpTimeoutMs = static_cast<std::int64_t>(*t.toDouble());
    if (const Map* extras = m->get("extras").ifMap())
        for (const auto& [k, v] : *extras)
            if (!v.isNull()) r.extras.emplace_back(std::string(k), v.ifString() ? *v.ifString() : v.toString());
    return r;
}

std::optional<DebugGeography> parseDebugGeographyName(const Value& value) {
    const std::string* s = value.ifString();
    if (!s) return std::nullopt;
    // Puts the prefix back so that the name matches the enum's list: "Eea" becomes
    // "debugGeographyEea", which stands for eea.
    return parseEnum<DebugGeography>(Value("debugGeography" + *s), std::nullopt);
}

ConsentRequestParameters parseConsentRequestParameters(const Value& value) {
    ConsentRequestParameters p;
    const Map* m = value.ifMap();
    if (!m) return p;
    p.tagForUnderAgeOfConsent = flag(m->get("tag_for_under_age_of_consent"));
    if (const Map* debug = m->get("consent_debug_settings").ifMap()) {
        p.debugGeography = parseDebugGeographyName(debug->get("debug_geography"));
        p.testIdentifiers = textList(debug->get("test_identifiers"));
    }
    return p;
}

std::string AdError::loadErrorText() const { return errorText("LoadAdError", *this); }

std::string AdError::showErrorText() const { return errorText("AdError", *this); }

Map AdValue::toMap() const {
    return Map{{"value", value}, {"precision", std::string(enumName(precision))}, {"currency_code", currencyCode}};
}

}  // namespace qm
