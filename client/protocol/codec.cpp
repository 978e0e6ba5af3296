#include "protocol/codec.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <typeinfo>
#include <vector>

#include <cxxabi.h>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "protocol/debug.h"

namespace qm {
namespace {

constexpr const char* kInvalidFormat = "Invalid MessagePack format";
constexpr std::uint64_t kMaxLength = 0xffffffffULL;

// ---- Writing --------------------------------------------------------------

// Appends to a byte vector through a raw cursor: growing by doubling and
// trimming once at the end is far cheaper than a push_back per byte.
class Writer {
public:
    explicit Writer(Bytes& out) : out_(out), start_(out.size()), pos_(out.size()) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // A failed encoding leaves `out` as it was.
    ~Writer() { out_.resize(done_ ? pos_ : start_); }
    void finish() { done_ = true; }

    std::uint8_t* take(std::size_t n) {
        if (pos_ + n > out_.size()) out_.resize(std::max({pos_ + n, out_.size() * 2, std::size_t{256}}));
        std::uint8_t* p = out_.data() + pos_;
        pos_ += n;
        return p;
    }
    void byte(std::uint8_t b) { *take(1) = b; }
    void raw(const void* data, std::size_t n) {
        if (n) std::memcpy(take(n), data, n);
    }
    void be16(std::uint8_t lead, std::uint16_t v) {
        std::uint8_t* p = take(3);
        p[0] = lead;
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v);
    }
    void be32(std::uint8_t lead, std::uint32_t v) {
        std::uint8_t* p = take(5);
        p[0] = lead;
        v = __builtin_bswap32(v);
        std::memcpy(p + 1, &v, 4);
    }
    void be64(std::uint8_t lead, std::uint64_t v) {
        std::uint8_t* p = take(9);
        p[0] = lead;
        v = __builtin_bswap64(v);
        std::memcpy(p + 1, &v, 8);
    }

    void integer(std::int64_t i) {
        if (i >= 0) {
            const auto u = static_cast<std::uint64_t>(i);
            if (u < 0x80) byte(static_cast<std::uint8_t>(u));
            else if (u <= 0xff) {
                std::uint8_t* p = take(2);
                p[0] = 0xcc;
                p[1] = static_cast<std::uint8_t>(u);
            } else if (u <= 0xffff) be16(0xcd, static_cast<std::uint16_t>(u));
            else if (u <= 0xffffffffULL) be32(0xce, static_cast<std::uint32_t>(u));
            else be64(0xcf, u);
        } else {
            if (i >= -32) byte(static_cast<std::uint8_t>(i));
            else if (i >= -128) {
                std::uint8_t* p = take(2);
                p[0] = 0xd0;
                p[1] = static_cast<std::uint8_t>(i);
            } else if (i >= -32768) be16(0xd1, static_cast<std::uint16_t>(i));
            else if (i >= std::numeric_limits<std::int32_t>::min()) be32(0xd2, static_cast<std::uint32_t>(i));
            else be64(0xd3, static_cast<std::uint64_t>(i));
        }
    }
    void real(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        be64(0xcb, bits);
    }
    void str(std::string_view s) {
        const std::size_t n = s.size();
        if (n < 32) {
            std::uint8_t* p = take(1 + n);
            p[0] = static_cast<std::uint8_t>(0xa0 | n);
            if (n) std::memcpy(p + 1, s.data(), n);
            return;
        }
        if (n <= 0xff) {
            std::uint8_t* p = take(2);
            p[0] = 0xd9;
            p[1] = static_cast<std::uint8_t>(n);
        } else if (n <= 0xffff) be16(0xda, static_cast<std::uint16_t>(n));
        else if (n <= kMaxLength) be32(0xdb, static_cast<std::uint32_t>(n));
        else throw ProtocolError("Text too long for MessagePack");
        raw(s.data(), n);
    }
    void bin(const Bytes& b) {
        const std::size_t n = b.size();
        if (n <= 0xff) {
            std::uint8_t* p = take(2);
            p[0] = 0xc4;
            p[1] = static_cast<std::uint8_t>(n);
        } else if (n <= 0xffff) be16(0xc5, static_cast<std::uint16_t>(n));
        else if (n <= kMaxLength) be32(0xc6, static_cast<std::uint32_t>(n));
        else throw ProtocolError("Binary data too long for MessagePack");
        raw(b.data(), n);
    }
    void arrayHeader(std::size_t n) {
        if (n < 16) byte(static_cast<std::uint8_t>(0x90 | n));
        else if (n <= 0xffff) be16(0xdc, static_cast<std::uint16_t>(n));
        else if (n <= kMaxLength) be32(0xdd, static_cast<std::uint32_t>(n));
        else throw ProtocolError("List too long for MessagePack");
    }
    void mapHeader(std::size_t n) {
        if (n < 16) byte(static_cast<std::uint8_t>(0x80 | n));
        else if (n <= 0xffff) be16(0xde, static_cast<std::uint16_t>(n));
        else if (n <= kMaxLength) be32(0xdf, static_cast<std::uint32_t>(n));
        else throw ProtocolError("Map too long for MessagePack");
    }
    void ext(std::int8_t type, const void* payload, std::size_t n) {
        if (type < 0) throw ProtocolError("Negative ext type is reserved");
        const auto t = static_cast<std::uint8_t>(type);
        std::uint8_t lead = 0;
        switch (n) {
        case 1: lead = 0xd4; break;
        case 2: lead = 0xd5; break;
        case 4: lead = 0xd6; break;
        case 8: lead = 0xd7; break;
        case 16: lead = 0xd8; break;
        default: break;
        }
        if (lead) {
            std::uint8_t* p = take(2);
            p[0] = lead;
            p[1] = t;
        } else if (n <= 0xff) {
            std::uint8_t* p = take(3);
            p[0] = 0xc7;
            p[1] = static_cast<std::uint8_t>(n);
            p[2] = t;
        } else if (n <= 0xffff) {
            be16(0xc8, static_cast<std::uint16_t>(n));
            byte(t);
        } else if (n <= kMaxLength) {
            be32(0xc9, static_cast<std::uint32_t>(n));
            byte(t);
        } else {
            throw ProtocolError("Extension payload too long for MessagePack");
        }
        raw(payload, n);
    }

    void map(const Map& m) {
        mapHeader(m.size());
        for (const auto& [k, v] : m) {
            str(k);
            value(v);
        }
    }

    void value(const Value& v) {
        switch (v.kind()) {
        case Value::Kind::Null: byte(0xc0); return;
        case Value::Kind::Bool: byte(*v.ifBool() ? 0xc3 : 0xc2); return;
        case Value::Kind::Int: integer(*v.ifInt()); return;
        case Value::Kind::Double: real(*v.ifDouble()); return;
        case Value::Kind::String: str(*v.ifString()); return;
        case Value::Kind::Bytes: bin(*v.ifBytes()); return;
        case Value::Kind::List: {
            const List& l = *v.ifList();
            arrayHeader(l.size());
            for (const auto& e : l) value(e);
            return;
        }
        case Value::Kind::Map: map(*v.ifMap()); return;
        case Value::Kind::DateTime:
        case Value::Kind::TimeOfDay:
        case Value::Kind::Duration:
        case Value::Kind::Object: {
            const auto type = extTypeForObject(v);
            const std::string payload = encodeExtObject(v);
            ext(static_cast<std::int8_t>(*type), payload.data(), payload.size());
            return;
        }
        }
    }

private:
    Bytes& out_;
    std::size_t start_;
    std::size_t pos_;
    bool done_ = false;
};

// "qm::Control" → "Control": the debug line names the type as its users know it.
std::string shortTypeName(const ValueObject* o) {
    if (!o) return "Null";
    const char* mangled = typeid(*o).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// ---- Reading --------------------------------------------------------------

// Like a strict integer parse: optional sign, decimal digits, surrounding white space ignored.
std::optional<std::int64_t> parseInteger(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Values and keys of the containers still open. Kept per thread and reused, so
// once warm the builder allocates nothing beyond what the decoded value owns.
struct Scratch {
    struct Open {
        bool isMap = false;
        bool inKey = false;
        std::size_t valueStart = 0;
        std::size_t keyStart = 0;
    };
    std::vector<Value> values;
    // Text keys view the input; the text forms of other keys live in `ownedKeys`
    // (a deque, so views into it stay valid as it grows).
    std::vector<std::string_view> keys;
    std::deque<std::string> ownedKeys;
    std::vector<Open> open;
    bool busy = false;

    void clear() {
        values.clear();
        keys.clear();
        ownedKeys.clear();
        open.clear();
        // Do not hold on to the memory of one exceptionally large message.
        if (values.capacity() > 65536) values.shrink_to_fit();
        if (keys.capacity() > 65536) keys.shrink_to_fit();
    }
};

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF. ASCII,
// the usual case, is checked eight bytes at a time.
bool validUtf8(const char* text, std::size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1fu;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0fu;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
            cp = cp << 6 | (p[i + k] & 0x3fu);
        }
        if (len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) return false;
        if (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) return false;
        i += len;
    }
    return true;
}

// Builds qm::Value directly from msgpack-cxx's parser events. The parser keeps
// its own explicit stack, and so does this visitor, so nesting costs no C++ stack.
class ValueBuilder {
public:
    explicit ValueBuilder(Scratch& s) : s_(s) { s_.clear(); }
    ValueBuilder(const ValueBuilder&) = delete;
    ValueBuilder& operator=(const ValueBuilder&) = delete;
    ~ValueBuilder() { s_.clear(); }

    bool hasRoot() const { return hasRoot_; }
    Value takeRoot() { return std::move(root_); }
    const std::optional<std::string>& error() const { return error_; }

    bool visit_nil() { return deliver(nullptr); }
    bool visit_boolean(bool v) { return deliver(v); }
    bool visit_positive_integer(std::uint64_t v) {
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return deliver(static_cast<double>(v));
        return deliver(static_cast<std::int64_t>(v));
    }
    bool visit_negative_integer(std::int64_t v) { return deliver(v); }
    bool visit_float32(float v) { return deliver(static_cast<double>(v)); }
    bool visit_float64(double v) { return deliver(v); }
    bool visit_str(const char* p, std::uint32_t n) {
        if (!validUtf8(p, n)) {
            error_ = "Invalid UTF-8 in MessagePack text";
            return false;
        }
        // Keys are copied once, into the map; only values need a shared text.
        if (!s_.open.empty() && s_.open.back().inKey) {
            s_.keys.emplace_back(p, n);
            return true;
        }
        return deliver(Value::text({p, n}));
    }
    bool visit_bin(const char* p, std::uint32_t n) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(p);
        return deliver(Bytes(b, b + n));
    }
    bool visit_ext(const char* p, std::uint32_t n) {
        // The first byte is the type code, the rest the payload.
        try {
            const auto* b = reinterpret_cast<const std::uint8_t*>(p);
            return deliver(decodeExtObject(static_cast<std::int8_t>(b[0]), {b + 1, n - 1}));
        } catch (const ProtocolError& e) {
            error_ = e.what();
            return false;
        }
    }

    bool start_array(std::uint32_t) { return enter(false); }
    bool start_array_item() { return true; }
    bool end_array_item() { return true; }
    bool end_array() {
        const std::size_t start = s_.open.back().valueStart;
        s_.open.pop_back();
        List list(std::make_move_iterator(s_.values.begin() + static_cast<std::ptrdiff_t>(start)),
                  std::make_move_iterator(s_.values.end()));
        s_.values.resize(start);
        return deliver(std::move(list));
    }

    bool start_map(std::uint32_t) { return enter(true); }
    bool start_map_key() {
        s_.open.back().inKey = true;
        return true;
    }
    bool end_map_key() {
        s_.open.back().inKey = false;
        return true;
    }
    bool start_map_value() { return true; }
    bool end_map_value() { return true; }
    bool end_map() {
        const Scratch::Open o = s_.open.back();
        s_.open.pop_back();
        const std::size_t n = s_.values.size() - o.valueStart;
        const std::string_view* keys = s_.keys.data() + o.keyStart;
        Value* values = s_.values.data() + o.valueStart;
        // One bit per cheap key hash: a key whose bit is still clear cannot repeat
        // an earlier one, so a well-formed map is built straight from its entries
        // and only a possible repeat pays for a lookup (which keeps the last value).
        std::uint64_t seen = 0;
        bool mayRepeat = false;
        for (std::size_t i = 0; i < n && !mayRepeat; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << (keyHash(keys[i]) & 63);
            mayRepeat = (seen & bit) != 0;
            seen |= bit;
        }
        Map map;
        if (!mayRepeat || n <= 16) {
            std::vector<Map::Entry> entries;
            entries.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                if (mayRepeat) {
                    // Small maps: a linear look for the earlier key is cheapest.
                    auto same = std::find_if(entries.begin(), entries.end(),
                                             [&](const Map::Entry& e) { return e.first == keys[i]; });
                    if (same != entries.end()) {
                        same->second = std::move(values[i]);
                        continue;
                    }
                }
                entries.emplace_back(std::string(keys[i]), std::move(values[i]));
            }
            map = Map::fromUniqueEntries(std::move(entries));
        } else {
            map.reserve(n);
            for (std::size_t i = 0; i < n; ++i) map.set(std::string(keys[i]), std::move(values[i]));
        }
        s_.values.resize(o.valueStart);
        s_.keys.resize(o.keyStart);
        return deliver(std::move(map));
    }

    void parse_error(std::size_t, std::size_t) {}
    void insufficient_bytes(std::size_t, std::size_t) {}
    bool referenced() const { return false; }
    void set_referenced(bool) {}
    void init() {}

private:
    bool enter(bool isMap) {
        if (s_.open.size() >= kMaxMsgpackDepth) {
            error_ = "MessagePack nesting deeper than " + std::to_string(kMaxMsgpackDepth) + " levels";
            return false;
        }
        s_.open.push_back({isMap, false, s_.values.size(), s_.keys.size()});
        return true;
    }

    static std::size_t keyHash(std::string_view k) {
        std::size_t h = k.size() * 31;
        if (!k.empty()) h += static_cast<unsigned char>(k.front()) * 7u + static_cast<unsigned char>(k.back());
        if (k.size() > 2) h += static_cast<unsigned char>(k[k.size() / 2]) * 131u;
        return h ^ (h >> 6);
    }

    // Constructs the Value in place: most values go straight onto the stack.
    template <class T>
    bool deliver(T&& v) {
        if (s_.open.empty()) {
            root_ = Value(std::forward<T>(v));
            hasRoot_ = true;
        } else if (s_.open.back().inKey) {
            s_.keys.push_back(s_.ownedKeys.emplace_back(Value(std::forward<T>(v)).toString()));
        } else {
            s_.values.emplace_back(std::forward<T>(v));
        }
        return true;
    }

    Scratch& s_;
    Value root_;
    bool hasRoot_ = false;
    std::optional<std::string> error_;
};

}  // namespace

std::optional<ExtType> extTypeForObject(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::DateTime: return ExtType::dateTime;
    case Value::Kind::TimeOfDay: return ExtType::timeOfDay;
    case Value::Kind::Duration: return ExtType::duration;
    case Value::Kind::Object:
        if (debugPrintEnabled()) {
            debugPrint("RuvoMsgpackEncoder: unknown type: " + shortTypeName(value.asObject().get()) + ": " +
                       value.toString());
        }
        return ExtType::unknown;
    default: return std::nullopt;
    }
}

std::string encodeExtObject(const Value& value) {
    if (const auto* t = value.ifDateTime()) {
        std::string s = t->toIsoUtc();
        if (!s.empty() && s.back() == 'Z') {
            s.pop_back();
            s += "+00:00";
        }
        return s;
    }
    if (const auto* t = value.ifTimeOfDay()) return std::to_string(t->hour) + ":" + std::to_string(t->minute);
    if (const auto* d = value.ifDuration()) return std::to_string(d->micros);
    return {};
}

Value decodeExtObject(std::int8_t type, std::span<const std::uint8_t> payload) {
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    switch (type) {
    case static_cast<std::int8_t>(ExtType::dateTime):
        if (auto t = DateTime::parseIso(text)) return *t;
        throw ProtocolError("Invalid date-time: " + std::string(text));
    case static_cast<std::int8_t>(ExtType::timeOfDay): {
        const auto colon = text.find(':');
        if (colon != std::string_view::npos) {
            const auto rest = text.substr(colon + 1);
            const auto hour = parseInteger(text.substr(0, colon));
            const auto minute = parseInteger(rest.substr(0, rest.find(':')));
            if (hour && minute && *hour >= std::numeric_limits<int>::min() && *hour <= std::numeric_limits<int>::max() &&
                *minute >= std::numeric_limits<int>::min() && *minute <= std::numeric_limits<int>::max())
                return TimeOfDay{static_cast<int>(*hour), static_cast<int>(*minute)};
        }
        throw ProtocolError("Invalid time of day: " + std::string(text));
    }
    case static_cast<std::int8_t>(ExtType::duration):
        if (auto us = parseInteger(text)) return Duration{*us};
        throw ProtocolError("Invalid duration: " + std::string(text));
    default: return Value();
    }
}

void writeMsgpackExt(std::int8_t type, std::span<const std::uint8_t> payload, Bytes& out) {
    Writer w(out);
    w.ext(type, payload.data(), payload.size());
    w.finish();
}

Value decodeMsgpack(std::span<const std::uint8_t> bytes) {
    thread_local Scratch shared;
    // A decode never starts another on the same thread, but stay correct if one ever does.
    Scratch local;
    Scratch& scratch = shared.busy ? local : shared;
    scratch.busy = true;
    struct Release {
        Scratch& s;
        ~Release() { s.busy = false; }
    } release{scratch};

    ValueBuilder builder(scratch);
    std::size_t off = 0;
    const bool ok = msgpack::parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), off, builder);
    if (builder.error()) throw ProtocolError(*builder.error());
    if (!ok || !builder.hasRoot() || off != bytes.size()) throw ProtocolError(kInvalidFormat);
    return builder.takeRoot();
}

void encodeMsgpack(const Value& value, Bytes& out) {
    Writer w(out);
    w.value(value);
    w.finish();
}

Bytes encodeMsgpack(const Value& value) {
    Bytes out;
    encodeMsgpack(value, out);
    return out;
}

Bytes encodeMessagePacket(const Message& message) {
    Bytes out;
    {
        Writer w(out);
        w.byte(static_cast<std::uint8_t>(PacketType::message));
        // The [action, body] array is written in place rather than built as a Value first.
        w.arrayHeader(2);
        w.integer(static_cast<int>(message.action));
        w.map(message.body);
        w.finish();
    }
    return out;
}

Bytes encodeDataFramePacket(std::uint32_t channelId, std::span<const std::uint8_t> payload) {
    Bytes out(5 + payload.size());
    out[0] = static_cast<std::uint8_t>(PacketType::dataFrame);
    out[1] = static_cast<std::uint8_t>(channelId);
    out[2] = static_cast<std::uint8_t>(channelId >> 8);
    out[3] = static_cast<std::uint8_t>(channelId >> 16);
    out[4] = static_cast<std::uint8_t>(channelId >> 24);
    if (!payload.empty()) std::memcpy(out.data() + 5, payload.data(), payload.size());
    return out;
}

}  // namespace qm
