#pragma once
// The one value model for everything the wire carries and the control tree stores.
//
// A Value is 24 bytes: scalars inline, texts, byte arrays, lists and maps behind a
// shared pointer, so copying is a reference-count bump. Lists and maps are
// copy-on-write: `mutableList()`/`mutableMap()` clone when the storage is shared,
// so a copy handed elsewhere never sees later edits.
//
// `Value::Kind::Object` is the room left for things above the wire layer (the
// control tree stores its `Control` nodes here); the protocol layer only needs
// equality, hashing and a text form from them.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace qm {

class Value;
using Bytes = std::vector<std::uint8_t>;
using List = std::vector<Value>;

// An instant, kept as microseconds since 1970-01-01T00:00:00 UTC.
struct DateTime {
    std::int64_t micros = 0;

    // "2024-01-02T03:04:05.006Z": milliseconds always, microseconds when non-zero.
    std::string toIsoUtc() const;
    // ISO-8601 date or date-time; "Z" or a "+hh:mm"/"+hhmm" offset is honoured,
    // no offset means local time. Empty on malformed text.
    static std::optional<DateTime> parseIso(std::string_view text);

    auto operator<=>(const DateTime&) const = default;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    auto operator<=>(const TimeOfDay&) const = default;
};

struct Duration {
    std::int64_t micros = 0;
    static constexpr Duration fromMillis(std::int64_t ms) { return {ms * 1000}; }
    constexpr std::int64_t millis() const { return micros / 1000; }
    auto operator<=>(const Duration&) const = default;
};

// A non-wire object stored in a Value. Implementations must be consistent:
// equal objects hash equally.
class ValueObject {
public:
    virtual ~ValueObject() = default;
    virtual bool equals(const ValueObject& other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual std::string toString() const = 0;
};

// Text-keyed map that keeps insertion order. Small maps (the usual property
// map) are searched linearly; large ones build a hash index on first lookup.
class Map {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;
    using iterator = std::vector<Entry>::iterator;

    Map() = default;
    Map(std::initializer_list<Entry> entries);
    Map(const Map& other);
    Map(Map&& other) noexcept = default;
    Map& operator=(const Map& other);
    Map& operator=(Map&& other) noexcept = default;
    ~Map();

    std::size_t size() const;
    bool empty() const;
    void reserve(std::size_t n);
    const_iterator begin() const;
    const_iterator end() const;
    // Values may be changed through these; keys must not be.
    iterator begin();
    iterator end();

    bool contains(std::string_view key) const { return indexOf(key) != npos; }
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The value under `key`, or a null Value when absent.
    const Value& get(std::string_view key) const;
    // Replaces in place (keeping the position) or appends.
    void set(std::string key, Value value);
    // Appends without looking for an existing key; for decoders that know keys are new.
    void append(std::string key, Value value);
    // Adopts `entries` as they are; for decoders that have made the keys unique.
    static Map fromUniqueEntries(std::vector<Entry>&& entries);
    bool erase(std::string_view key);
    void clear();

    // Order-insensitive, as map equality is by key.
    bool operator==(const Map& other) const;
    std::size_t hash() const;

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kIndexThreshold = 16;
    std::size_t indexOf(std::string_view key) const;

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Index = std::unordered_map<std::string_view, std::size_t, KeyHash, std::equal_to<>>;

    std::vector<Entry> entries_;
    mutable std::unique_ptr<Index> index_;
};

class Value {
public:
    enum class Kind : std::uint8_t { Null, Bool, Int, Double, String, Bytes, DateTime, TimeOfDay, Duration, List, Map, Object };

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : data_(b) {}
    Value(int i) noexcept : data_(std::int64_t{i}) {}
    Value(unsigned i) noexcept : data_(std::int64_t{i}) {}
    Value(long i) noexcept : data_(std::int64_t{i}) {}
    Value(long long i) noexcept : data_(std::int64_t{i}) {}
    Value(double d) noexcept : data_(d) {}
    Value(const char* s) : Value(std::string(s)) {}
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(std::string s) : data_(std::make_shared<const std::string>(std::move(s))) {}
    Value(Bytes b) : data_(std::make_shared<const Bytes>(std::move(b))) {}
    Value(DateTime t) noexcept : data_(t) {}
    Value(TimeOfDay t) noexcept : data_(t) {}
    Value(Duration d) noexcept : data_(d) {}
    Value(List l) : data_(std::make_shared<List>(std::move(l))) {}
    Value(Map m) : data_(std::make_shared<Map>(std::move(m))) {}
    Value(std::shared_ptr<ValueObject> o) : data_(std::move(o)) {}
    // Without these, pointers would silently convert to bool.
    Value(const void*) = delete;

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool isNull() const noexcept { return kind() == Kind::Null; }
    bool isBool() const noexcept { return kind() == Kind::Bool; }
    bool isInt() const noexcept { return kind() == Kind::Int; }
    bool isDouble() const noexcept { return kind() == Kind::Double; }
    bool isNumber() const noexcept { return isInt() || isDouble(); }
    bool isString() const noexcept { return kind() == Kind::String; }
    bool isBytes() const noexcept { return kind() == Kind::Bytes; }
    bool isList() const noexcept { return kind() == Kind::List; }
    bool isMap() const noexcept { return kind() == Kind::Map; }
    bool isObject() const noexcept { return kind() == Kind::Object; }

    // Pointer accessors: null when the value is of another kind. These are the
    // safe way to read loose data.
    const bool* ifBool() const noexcept { return std::get_if<bool>(&data_); }
    const std::int64_t* ifInt() const noexcept { return std::get_if<std::int64_t>(&data_); }
    const double* ifDouble() const noexcept { return std::get_if<double>(&data_); }
    const std::string* ifString() const noexcept;
    const Bytes* ifBytes() const noexcept;
    const DateTime* ifDateTime() const noexcept { return std::get_if<DateTime>(&data_); }
    const TimeOfDay* ifTimeOfDay() const noexcept { return std::get_if<TimeOfDay>(&data_); }
    const Duration* ifDuration() const noexcept { return std::get_if<Duration>(&data_); }
    const List* ifList() const noexcept;
    const Map* ifMap() const noexcept;
    // Integers widen to reals; anything else is empty.
    std::optional<double> toDouble() const noexcept;

    // Checked accessors: throw TypeError naming both kinds on a mismatch.
    bool asBool() const;
    std::int64_t asInt() const;
    double asDouble() const;  // an integer is widened
    const std::string& asString() const;
    const Bytes& asBytes() const;
    const List& asList() const;
    const Map& asMap() const;
    const std::shared_ptr<ValueObject>& asObject() const;

    // Copy-on-write access: clones the list or map first when it is shared.
    List& mutableList();
    Map& mutableMap();

    // The object cast to T, or null when this is not an object of that type.
    template <class T>
    std::shared_ptr<T> objectAs() const {
        if (auto* o = std::get_if<std::shared_ptr<ValueObject>>(&data_)) return std::dynamic_pointer_cast<T>(*o);
        return nullptr;
    }

    // Map lookup; a null Value when this is not a map or the key is absent.
    const Value& operator[](std::string_view key) const;

    // Deep equality; integers and reals compare by number (3 == 3.0).
    bool operator==(const Value& other) const;
    std::size_t hash() const;
    // The text form used in messages and debug lines: {key: value}, [a, b], 3.0, null.
    std::string toString() const;

    static const char* kindName(Kind k) noexcept;
    static const Value& null() noexcept;
    // A text value built in place, without an intermediate std::string; for decoders.
    static Value text(std::string_view s) {
        Value v;
        v.data_ = std::make_shared<const std::string>(s);
        return v;
    }

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::shared_ptr<const std::string>,
                                 std::shared_ptr<const Bytes>, DateTime, TimeOfDay, Duration, std::shared_ptr<List>,
                                 std::shared_ptr<Map>, std::shared_ptr<ValueObject>>;
    Storage data_;
};

// Map's bodies that touch its entries need Value complete (clang instantiates
// the vector's constexpr members at the point of an inline body).
inline std::size_t Map::size() const { return entries_.size(); }
inline bool Map::empty() const { return entries_.empty(); }
inline void Map::reserve(std::size_t n) { entries_.reserve(n); }
inline Map::const_iterator Map::begin() const { return entries_.begin(); }
inline Map::const_iterator Map::end() const { return entries_.end(); }
inline Map::iterator Map::begin() { return entries_.begin(); }
inline Map::iterator Map::end() { return entries_.end(); }
inline Map Map::fromUniqueEntries(std::vector<Entry>&& entries) {
    Map m;
    m.entries_ = std::move(entries);
    return m;
}

class TypeError : public std::exception {
public:
    explicit TypeError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The text of a real as the wire peers print it: integral values keep a ".0", others the shortest round trip.
std::string formatDouble(double d);

}  // namespace qm

template <>
struct std::hash<qm::Value> {
    std::size_t operator()(const qm::Value& v) const { return v.hash(); }
};
