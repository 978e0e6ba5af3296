/*
 * Turns two build-time settings into values the client can use: a flag for starting hidden and a
 * map of boot-screen options. The options go from Base64 through JSON to a Map by way of
 * fromJson(), which calls itself for nested arrays and objects.
 */
#include "app/ruvo_generated.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <stdexcept>

namespace qm::ruvo_generated {

namespace {
// This is not "true", so hideWindowOnStart() returns false.
constexpr std::string_view kHideWindowOnStart = "None";
constexpr std::string_view kBootScreenOptions = "e30=";

Value fromJson(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool: return Value(v.toBool());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // JSON has one number type, so whole numbers are told apart here: 3.0 becomes the integer
        // 3, 2.5 stays a double.
        if (d == static_cast<double>(static_cast<std::int64_t>(d))) return Value(static_cast<std::int64_t>(d));
        return Value(d);
    }
    case QJsonValue::String: return Value(v.toString().toStdString());
    case QJsonValue::Array: {
        List list;
        for (const auto& item : v.toArray()) list.push_back(fromJson(item));
        return Value(std::move(list));
    }
    case QJsonValue::Object: {
        Map map;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) map.set(it.key().toStdString(), fromJson(it.value()));
        return Value(std::move(map));
    }
    default: return Value();
    }
}
}  // namespace

bool parseHideWindowOnStart(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).compare("true", Qt::CaseInsensitive) == 0;
}

bool hideWindowOnStart() { return parseHideWindowOnStart(kHideWindowOnStart); }

Map decodeBootScreenOptions(std::string_view base64) {
    // Without the abort flag Qt skips invalid characters and decodes the rest, so damaged text
    // would go unnoticed.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(base64.data(), static_cast<qsizetype>(base64.size())), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("Boot screen options are not valid Base64");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("Boot screen options are not a JSON object");
    return fromJson(doc.object()).asMap();
}

const Map& bootScreenOptions() {
    // Decoded once; if decoding throws, the static stays uninitialised and the next call tries
    // again.
    static const Map options = decodeBootScreenOptions(kBootScreenOptions);
    return options;
}

}  // namespace qm::ruvo_generated
