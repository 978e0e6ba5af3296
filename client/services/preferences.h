#pragma once
// The app's durable key-value store behind "SharedPreferences".
//
// One JSON file, <app data dir>/shared_preferences.json, an object of
// key -> {"type": "string"|"bool"|"int"|"double"|"string_list", "value": ...}; integers are
// kept as decimal text so all 64 bits survive. Every change rewrites the file through a
// temporary that is renamed over it (QSaveFile), so a crash mid-write leaves the previous
// store whole, never a truncated one.

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "protocol/value.h"

namespace qm {

class PreferencesStore {
public:
    // Loads `path` (a missing or unreadable file is an empty store).
    explicit PreferencesStore(QString path);

    // The process's store, loaded on first use from the app data directory.
    static PreferencesStore& shared();
    static QString defaultPath();

    // Stores strings, booleans, integers, reals and lists of strings; anything else throws
    // std::invalid_argument with the supported kinds. Returns whether the file was written.
    bool set(const std::string& key, const Value& value);
    Value get(const std::string& key) const;
    bool contains(const std::string& key) const;
    std::vector<std::string> keys(const std::string& prefix) const;
    bool remove(const std::string& key);
    bool clear();

    const QString& path() const { return path_; }

private:
    bool save() const;

    QString path_;
    Map values_;
};

}  // namespace qm
