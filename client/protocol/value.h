#pragma once
// The one value model for everything the wire carries and the control tree stores.
//
// A Value is 24 bytes: scalars inline, texts, byte arrays, lists and maps in a
// reference-counted node, so copying is a count bump and moving copies the bytes.
// Lists and maps are copy-on-write: `mutableList()`/`mutableMap()` clone when the
// storage is shared, so a copy handed elsewhere never sees later edits. Nodes come
// from a small-block pool (protocol/node_pool.h), since decoding makes thousands.
//
// `Value::Kind::Object` is the room left for things above the wire layer (the
// control tree stores its `Control` nodes here); the protocol layer only needs
// equality, hashing and a text form from them.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/node_pool.h"

namespace qm {

class Value;
using Bytes = std::vector<std::uint8_t>;
// Element buffers come from the node pool too: they are made and dropped as often as the nodes.
using List = std::vector<Value, detail::PoolAllocator<Value>>;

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
    using Entries = std::vector<Entry, detail::PoolAllocator<Entry>>;
    using const_iterator = Entries::const_iterator;
    using iterator = Entries::iterator;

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
    // The same, building the entry in place from a view of the key.
    void appendNew(std::string_view key, Value&& value);
    // Adopts `entries` as they are; for decoders that have made the keys unique.
    static Map fromUniqueEntries(Entries&& entries);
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

    Entries entries_;
    mutable std::unique_ptr<Index> index_;
};

class Value {
public:
    enum class Kind : std::uint8_t { Null, Bool, Int, Double, String, Bytes, DateTime, TimeOfDay, Duration, List, Map, Object };

    Value() noexcept {}
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : kind_(Kind::Bool) { u_.b = b; }
    Value(int i) noexcept : kind_(Kind::Int) { u_.i = i; }
    Value(unsigned i) noexcept : kind_(Kind::Int) { u_.i = i; }
    Value(long i) noexcept : kind_(Kind::Int) { u_.i = i; }
    Value(long long i) noexcept : kind_(Kind::Int) { u_.i = i; }
    Value(double d) noexcept : kind_(Kind::Double) { u_.d = d; }
    Value(const char* s) : Value(std::string(s)) {}
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(std::string s) : kind_(Kind::String) { u_.node = makeNode<std::string>(std::move(s)); }
    Value(Bytes b) : kind_(Kind::Bytes) { u_.node = makeNode<Bytes>(std::move(b)); }
    Value(DateTime t) noexcept : kind_(Kind::DateTime) { u_.dt = t; }
    Value(TimeOfDay t) noexcept : kind_(Kind::TimeOfDay) { u_.tod = t; }
    Value(Duration d) noexcept : kind_(Kind::Duration) { u_.dur = d; }
    Value(List l) : kind_(Kind::List) { u_.node = makeNode<List>(std::move(l)); }
    Value(Map m) : kind_(Kind::Map) { u_.node = makeNode<Map>(std::move(m)); }
    Value(std::shared_ptr<ValueObject> o) noexcept : kind_(Kind::Object) {
        new (&u_.obj) std::shared_ptr<ValueObject>(std::move(o));
    }
    // Without these, pointers would silently convert to bool.
    Value(const void*) = delete;

    Value(const Value& other) noexcept : kind_(other.kind_) {
        if (kind_ == Kind::Object) new (&u_.obj) std::shared_ptr<ValueObject>(other.u_.obj);
        else {
            u_.raw = other.u_.raw;
            if (hasNode()) static_cast<NodeHead*>(u_.node)->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    Value(Value&& other) noexcept : kind_(other.kind_) { takeFrom(other); }
    Value& operator=(const Value& other) noexcept {
        // The copy first: `other` may live inside what this value lets go of.
        Value copy(other);
        return *this = std::move(copy);
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Value taken(std::move(other));
            release();
            kind_ = taken.kind_;
            takeFrom(taken);
        }
        return *this;
    }
    ~Value() { release(); }

    Kind kind() const noexcept { return kind_; }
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
    const bool* ifBool() const noexcept { return kind_ == Kind::Bool ? &u_.b : nullptr; }
    const std::int64_t* ifInt() const noexcept { return kind_ == Kind::Int ? &u_.i : nullptr; }
    const double* ifDouble() const noexcept { return kind_ == Kind::Double ? &u_.d : nullptr; }
    const std::string* ifString() const noexcept { return kind_ == Kind::String ? &node<std::string>()->value : nullptr; }
    const Bytes* ifBytes() const noexcept { return kind_ == Kind::Bytes ? &node<Bytes>()->value : nullptr; }
    const DateTime* ifDateTime() const noexcept { return kind_ == Kind::DateTime ? &u_.dt : nullptr; }
    const TimeOfDay* ifTimeOfDay() const noexcept { return kind_ == Kind::TimeOfDay ? &u_.tod : nullptr; }
    const Duration* ifDuration() const noexcept { return kind_ == Kind::Duration ? &u_.dur : nullptr; }
    const List* ifList() const noexcept { return kind_ == Kind::List ? &node<List>()->value : nullptr; }
    const Map* ifMap() const noexcept { return kind_ == Kind::Map ? &node<Map>()->value : nullptr; }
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
        if (kind_ == Kind::Object) return std::dynamic_pointer_cast<T>(u_.obj);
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
        v.u_.node = makeNode<std::string>(s);
        v.kind_ = Kind::String;
        return v;
    }

private:
    // Texts, byte arrays, lists and maps live in a node behind one pointer.
    struct NodeHead {
        std::atomic<std::size_t> refs{1};
    };
    template <class T>
    struct Node : NodeHead {
        template <class... A>
        explicit Node(A&&... args) : value(std::forward<A>(args)...) {}
        T value;
    };

    template <class T, class... A>
    static Node<T>* makeNode(A&&... args) {
        void* block = detail::poolAllocate(sizeof(Node<T>));
        try {
            return new (block) Node<T>(std::forward<A>(args)...);
        } catch (...) {
            detail::poolFree(block, sizeof(Node<T>));
            throw;
        }
    }
    template <class T>
    Node<T>* node() const noexcept {
        return static_cast<Node<T>*>(u_.node);
    }

    bool hasNode() const noexcept {
        constexpr unsigned kNodeKinds = 1u << static_cast<unsigned>(Kind::String) | 1u << static_cast<unsigned>(Kind::Bytes) |
                                        1u << static_cast<unsigned>(Kind::List) | 1u << static_cast<unsigned>(Kind::Map);
        return (kNodeKinds >> static_cast<unsigned>(kind_)) & 1u;
    }
    // Moves the payload of `other` (whose kind is already copied) here and leaves it null.
    void takeFrom(Value& other) noexcept {
        if (kind_ == Kind::Object) {
            new (&u_.obj) std::shared_ptr<ValueObject>(std::move(other.u_.obj));
            other.u_.obj.~shared_ptr();
        } else {
            u_.raw = other.u_.raw;
        }
        other.kind_ = Kind::Null;
    }
    void release() noexcept {
        if (hasNode()) {
            auto* head = static_cast<NodeHead*>(u_.node);
            // The last owner need not pay for an atomic decrement: nobody else can
            // be copying a value only it holds.
            if (head->refs.load(std::memory_order_acquire) == 1 || head->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
                destroyNode();
        } else if (kind_ == Kind::Object) {
            u_.obj.~shared_ptr();
        }
    }
    void destroyNode() noexcept;
    template <class T>
    T& unshared();

    struct Raw {
        std::uint64_t word[2];
    };
    union Payload {
        Payload() noexcept : raw{} {}
        ~Payload() {}
        Raw raw;
        bool b;
        std::int64_t i;
        double d;
        DateTime dt;
        TimeOfDay tod;
        Duration dur;
        void* node;
        std::shared_ptr<ValueObject> obj;
    };
    Payload u_;
    Kind kind_ = Kind::Null;
};

static_assert(sizeof(Value) == 24, "a Value is three words");

// Map's bodies that touch its entries need Value complete (clang instantiates
// the vector's constexpr members at the point of an inline body).
inline std::size_t Map::size() const { return entries_.size(); }
inline bool Map::empty() const { return entries_.empty(); }
inline void Map::reserve(std::size_t n) { entries_.reserve(n); }
inline Map::const_iterator Map::begin() const { return entries_.begin(); }
inline Map::const_iterator Map::end() const { return entries_.end(); }
inline Map::iterator Map::begin() { return entries_.begin(); }
inline Map::iterator Map::end() { return entries_.end(); }
inline void Map::appendNew(std::string_view key, Value&& value) {
    // Growing the vector may move the keys the index views: drop it on reallocation.
    if (entries_.size() == entries_.capacity()) index_.reset();
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::move(value)));
    if (index_) index_->emplace(entries_.back().first, entries_.size() - 1);
}
inline Map Map::fromUniqueEntries(Entries&& entries) {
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
