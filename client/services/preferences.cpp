// "SharedPreferences" and the file store behind it.

#include "services/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include "services/method_service.h"

namespace qm {

namespace {

// The type tag is what lets decode() tell an integer from the same digits stored as a string,
// since both are JSON strings here. The last branch assumes a list of strings, so a value must
// pass storable() before it reaches the map.
QJsonObject encode(const Value& v) {
    QJsonObject o;
    if (const std::string* s = v.ifString()) {
        o["type"] = "string";
        o["value"] = QString::fromStdString(*s);
    } else if (const bool* b = v.ifBool()) {
        o["type"] = "bool";
        o["value"] = *b;
    } else if (const std::int64_t* i = v.ifInt()) {
        o["type"] = "int";
        o["value"] = QString::number(*i);
    } else if (const double* d = v.ifDouble()) {
        o["type"] = "double";
        o["value"] = *d;
    } else {
        QJsonArray a;
        for (const Value& e : v.asList()) a.append(QString::fromStdString(e.asString()));
        o["type"] = "string_list";
        o["value"] = a;
    }
    return o;
}

// Entries of unknown type are dropped rather than failing the whole store.
std::optional<Value> decode(const QJsonObject& o) {
    // Tag and JSON kind must agree: a "bool" entry whose value is the string "true" gives nothing.
    const QString type = o["type"].toString();
    const QJsonValue v = o["value"];
    if (type == "string" && v.isString()) return Value(v.toString().toStdString());
    if (type == "bool" && v.isBool()) return Value(v.toBool());
    if (type == "int" && v.isString()) {
        bool ok = false;
        // ok is false for text that is no number or does not fit 64 bits, and the entry is then
        // dropped.
        const qlonglong i = v.toString().toLongLong(&ok);
        if (ok) return Value(static_cast<long long>(i));
    }
    if (type == "double" && v.isDouble()) return Value(v.toDouble());
    if (type == "string_list" && v.isArray()) {
        List l;
        for (const QJsonValue& e : v.toArray()) {
            // One element that is not a string rejects the whole list, so no shortened list is
            // loaded.
            if (!e.isString()) return std::nullopt;
            l.push_back(e.toString().toStdString());
        }
        return Value(std::move(l));
    }
    return std::nullopt;
}

// set() asks this before changing anything. An empty list passes, since it has no element to fail;
// null does not.
bool storable(const Value& v) {
    if (v.isString() || v.isBool() || v.isInt() || v.isDouble()) return true;
    if (const List* l = v.ifList()) {
        for (const Value& e : *l)
            if (!e.isString()) return false;
        return true;
    }
    return false;
}

}  // namespace

PreferencesStore::PreferencesStore(QString path) : path_(std::move(path)) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject()) {
        debugPrint("SharedPreferences: ignoring unreadable store " + path_.toStdString() + ": " +
                   error.errorString().toStdString());
        return;
    }
    const QJsonObject root = doc.object();
    // An entry that is no object becomes an empty one here, which decode() rejects for want of a
    // type. Rejected entries are absent from the next save as well, because save() writes only the
    // map.
    for (auto it = root.begin(); it != root.end(); ++it)
        if (auto v = decode(it.value().toObject())) values_.set(it.key().toStdString(), std::move(*v));
}

QString PreferencesStore::defaultPath() {
    // The directory depends on the application's organisation and name, so those must be set
    // before the first call of shared(), which fixes the path for the process.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("shared_preferences.json"));
}

PreferencesStore& PreferencesStore::shared() {
    static PreferencesStore store(defaultPath());
    return store;
}

bool PreferencesStore::save() const {
    QJsonObject root;
    for (const auto& [k, v] : values_) root[QString::fromStdString(std::string(k))] = encode(v);
    // QSaveFile does not create directories, so the parent must exist before open().
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) return false;
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    // Only here does the new content replace the old file, so this result, and not that of
    // write(), says whether the change is stored.
    return file.commit();
}

bool PreferencesStore::set(const std::string& key, const Value& value) {
    if (!storable(value))
        throw std::invalid_argument(std::string("Unsupported SharedPreferences value type: ") +
                                    Value::kindName(value.kind()) +
                                    ". Supported: String, bool, int, double, List<String>.");
    const Value* old = values_.find(key);
    // A copy, because old points at the map's own value, which the next line replaces.
    const std::optional<Value> previous = old ? std::optional<Value>(*old) : std::nullopt;
    values_.set(key, value);
    if (save()) return true;
    // What could not be written is not kept either: memory and file stay one store.
    if (previous) values_.set(key, *previous);
    else values_.erase(key);
    return false;
}

Value PreferencesStore::get(const std::string& key) const { return values_.get(key); }

bool PreferencesStore::contains(const std::string& key) const { return values_.contains(key); }

// Each key is cut to the prefix length and compared: with prefix "ap", the key "app" matches and
// "a" does not. An empty prefix matches every key.
std::vector<std::string> PreferencesStore::keys(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : values_)
        if (std::string_view(k).substr(0, prefix.size()) == prefix) out.emplace_back(k);
    return out;
}

bool PreferencesStore::remove(const std::string& key) {
    const Value* old = values_.find(key);
    // Removing an absent key is a success and does not touch the file.
    if (!old) return true;
    const Value previous = *old;
    values_.erase(key);
    if (save()) return true;
    values_.set(key, previous);
    return false;
}

bool PreferencesStore::clear() {
    const Map previous = values_;
    values_.clear();
    if (save()) return true;
    values_ = previous;
    return false;
}

namespace {

class SharedPreferencesService final : public MethodService {
public:
    explicit SharedPreferencesService(const ControlPtr& c)
        : MethodService(c, "SharedPreferencesService", "SharedPreferences") {}

protected:
    void onMethod(const std::string& method, const Map& args, MethodReply reply) override {
        PreferencesStore& store = PreferencesStore::shared();
        // A lambda, so that only the methods that take a key require one; clear and get_keys work
        // without it.
        auto key = [&] { return textArg(requiredArg(args, "key")); };
        if (method == "set") {
            // The key is read first, so a call lacking both arguments reports the key. A null
            // value is refused here and does not remove the entry.
            const std::string k = key();
            return reply.resolve(store.set(k, requiredArg(args, "value")));
        }
        if (method == "get") return reply.resolve(store.get(key()));
        if (method == "contains_key") return reply.resolve(store.contains(key()));
        if (method == "get_keys") {
            List out;
            for (auto& k : store.keys(textArg(requiredArg(args, "key_prefix")))) out.push_back(std::move(k));
            return reply.resolve(std::move(out));
        }
        if (method == "remove") return reply.resolve(store.remove(key()));
        if (method == "clear") return reply.resolve(store.clear());
        unknownMethod(method);
    }
};

}  // namespace

QM_REGISTER_SERVICE("SharedPreferences", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    return std::make_shared<SharedPreferencesService>(c);
});

}  // namespace qm
