/*
 * Turns Values into MessagePack bytes and back, and builds outgoing packets with a leading type
 * byte. Encoding goes through Writer, which appends to a buffer and keeps the result only once
 * finish() has run. Decoder walks the input once, opening a Frame for every container and filling
 * it until its count is used up. Date-times, times of day and durations travel as ext items with
 * text payloads, written by encodeExtObject and read back by decodeExtObject. Decoding borrows a
 * per-thread FrameStack that is cleared after each call, and malformed input is refused with a
 * ProtocolError.
 */
#include "protocol/codec.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <vector>

#include <cxxabi.h>

#include "protocol/debug.h"

namespace qm {
namespace {

constexpr const char* kInvalidFormat = "Invalid MessagePack format";
// The largest count that fits the 32-bit length field, the widest MessagePack offers; anything
// longer is refused when writing.
constexpr std::uint64_t kMaxLength = 0xffffffffULL;

// ---- Writing --------------------------------------------------------------

// Appends to a byte vector through a raw cursor: growing by doubling and
// trimming once at the end is far cheaper than a push_back per byte.
class Writer {
public:
    // Starts at the current end of the buffer, so bytes already there are kept and the new ones
    // follow them.
    explicit Writer(Bytes& out) : out_(out), start_(out.size()), pos_(out.size()) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // A failed encoding leaves `out` as it was.
    ~Writer() { out_.resize(done_ ? pos_ : start_); }
    // Must come after the last write. Without it the destructor treats the encoding as failed and
    // cuts the buffer back to its starting size.
    void finish() { done_ = true; }

    // Reserves n bytes and returns where to write them. The pointer holds only until the next
    // take(), which may move the buffer. A first small write grows an empty buffer to 256 bytes,
    // and needing more than that grows it to 512 or to the exact need if larger.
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
    // Writes a lead byte and a big-endian number in one reservation: 0xcd with 300 gives cd 01 2c.
    void be16(std::uint8_t lead, std::uint16_t v) {
        std::uint8_t* p = take(3);
        p[0] = lead;
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v);
    }
    void be32(std::uint8_t lead, std::uint32_t v) {
        std::uint8_t* p = take(5);
        p[0] = lead;
        // MessagePack numbers are big-endian, so the bytes are swapped before the copy; memcpy is
        // used because p + 1 need not be aligned.
        v = __builtin_bswap32(v);
        std::memcpy(p + 1, &v, 4);
    }
    void be64(std::uint8_t lead, std::uint64_t v) {
        std::uint8_t* p = take(9);
        p[0] = lead;
        v = __builtin_bswap64(v);
        std::memcpy(p + 1, &v, 8);
    }

    // Picks the shortest form that holds the number: 5 is the single byte 05, 200 is cc c8, -1 is
    // ff and -100 is d0 9c. Non-negative numbers use the unsigned forms, so the signed forms
    // appear only below -32.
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
    // Doubles are written in full 64-bit form even when whole, so 1.0 comes back as a double and
    // not as an integer.
    void real(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        be64(0xcb, bits);
    }
    // Lengths below 32 sit in the lead byte, so "id" is a2 69 64 and needs only one reservation.
    // Longer texts get a separate 8, 16 or 32-bit length, counted in bytes and not characters.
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
    // Binary data has no form with the length in the lead byte, so even an empty one takes two
    // bytes, c4 00.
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
    // Writes the count only; the caller must follow it with exactly n values.
    void arrayHeader(std::size_t n) {
        if (n < 16) byte(static_cast<std::uint8_t>(0x90 | n));
        else if (n <= 0xffff) be16(0xdc, static_cast<std::uint16_t>(n));
        else if (n <= kMaxLength) be32(0xdd, static_cast<std::uint32_t>(n));
        else throw ProtocolError("List too long for MessagePack");
    }
    // The count is of entries, so exactly n keys and n values must follow.
    void mapHeader(std::size_t n) {
        if (n < 16) byte(static_cast<std::uint8_t>(0x80 | n));
        else if (n <= 0xffff) be16(0xde, static_cast<std::uint16_t>(n));
        else if (n <= kMaxLength) be32(0xdf, static_cast<std::uint32_t>(n));
        else throw ProtocolError("Map too long for MessagePack");
    }
    void ext(std::int8_t type, const void* payload, std::size_t n) {
        // MessagePack keeps negative ext types for itself; the check comes before anything is
        // written.
        if (type < 0) throw ProtocolError("Negative ext type is reserved");
        const auto t = static_cast<std::uint8_t>(type);
        std::uint8_t lead = 0;
        // Payloads of exactly 1, 2, 4, 8 or 16 bytes have their own lead byte and carry no length.
        // A 4-byte payload starts d6 and the type; a 5-byte one starts c7 05 and the type. A lead
        // of 0 means no fixed form fits, which includes an empty payload.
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

    // Entries go out in the map's own iteration order, which is what keeps the fixed key order of
    // the message bodies.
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
            // Holds a type for each of these four kinds, so the dereference below is valid. A
            // plain object gets the unknown type and an empty payload, which keeps the surrounding
            // array or map count right.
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
    // The demangled name is allocated with malloc, hence the free below, which also accepts null.
    // If demangling fails, the raw type name is used.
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
    // from_chars does not accept a leading plus, so it is removed by hand; a minus is left for it
    // to read.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check refuses trailing characters, as in "12x", and ec also covers numbers too large
    // for 64 bits.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Whether every byte is below 0x80, reading words (overlapping at the ends)
// rather than bytes: texts on the wire are short and mostly ASCII.
bool asciiOnly(const unsigned char* p, std::size_t n) {
    // Collects the bits of every byte read; one set high bit anywhere is enough to fail the final
    // test.
    std::uint64_t any = 0;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            any |= w;
        }
        // The last word ends exactly at the end of the text and may overlap the loop's reads: with
        // n = 11 the loop covers bytes 0 to 7 and this covers 3 to 10.
        std::uint64_t w;
        std::memcpy(&w, p + n - 8, 8);
        any |= w;
    } else if (n >= 4) {
        // Two overlapping 4-byte reads cover lengths 4 to 7: for n = 6 they are bytes 0 to 3 and 2
        // to 5.
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        any = a | b;
    } else if (n > 0) {
        // First, middle and last byte cover lengths 1 to 3, repeating a byte when there are fewer
        // than three.
        any = p[0] | p[n / 2] | p[n - 1];
    }
    return (any & 0x8080808080808080ULL) == 0;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF. Pure
// ASCII, the usual case, is settled by the word reads above.
bool validUtf8(const char* text, std::size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (asciiOnly(p, n)) return true;
    std::size_t i = 0;
    while (i < n) {
        // Skips plain stretches in a mixed text eight bytes at a time; a word with any high bit
        // set falls through to the single-character path.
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
        // Two-byte forms start at c2 because c0 and c1 could only encode characters below 0x80,
        // which would be overlong. The low five bits begin the code point: c3 a9 gives 3, then 3 *
        // 64 + 0x29 = 0xe9.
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
        // Must precede the loop, which would otherwise read past the end of a cut-off character.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
            cp = cp << 6 | (p[i + k] & 0x3fu);
        }
        // The lead byte alone cannot rule these out: e0 80 80 has the right shape but decodes to
        // 0, and ed a0 80 decodes to the surrogate 0xd800.
        if (len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) return false;
        if (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) return false;
        i += len;
    }
    return true;
}

// One container still being filled. The container's own Value has already
// been placed in its parent (or is the root), so the frame only points into it.
struct Frame {
    List* list = nullptr;  // exactly one of list and map is set
    Map* map = nullptr;
    // For a map this drops when the value is read, not the key, so it stays above zero while a key
    // is pending.
    std::uint32_t left = 0;  // elements, or entries, still to read
    bool wantKey = true;     // maps: the next item is a key
    bool keyOwned = false;   // maps: the pending key is in `ownedKeys`, not a view of the input
    bool isKey = false;      // this container is itself a map key, built in `keyValues`
    // One bit per cheap key hash: a key whose bit is still clear cannot repeat an
    // earlier one, so only a possible repeat pays for a lookup.
    std::uint64_t seenKeys = 0;
    // The pending text key, viewed in the input buffer, which must therefore outlive the decode.
    std::string_view key;
};

// The frames of the containers still open, kept per thread. Room for the deepest
// nesting allowed is reserved up front, so references to frames stay valid while
// decoding. Non-text keys, rare on this protocol, are kept beside the frames
// (by depth) so that the frames stay small.
struct FrameStack {
    std::vector<Frame> frames;
    std::vector<std::string> ownedKeys;
    std::vector<Value> keyValues;
    bool sideUsed = false;
    bool busy = false;

    FrameStack() { frames.reserve(kMaxMsgpackDepth + 1); }
    void sideStorage() {
        // Sized once, on the first non-text key, and never resized afterwards, because run() holds
        // views of the owned strings while it reads a value.
        if (ownedKeys.empty()) {
            ownedKeys.resize(kMaxMsgpackDepth + 1);
            keyValues.resize(kMaxMsgpackDepth + 1);
        }
        sideUsed = true;
    }
    // Runs after success and failure alike. The frames are dropped but their reserved room stays,
    // so the next decode on this thread need not allocate it again.
    void clear() {
        if (sideUsed) {
            sideUsed = false;
            // Let go of what a failed decode left behind, and of any large key.
            for (auto& v : keyValues) v = Value();
            for (auto& k : ownedKeys) std::string().swap(k);
        }
        frames.clear();
    }
};

// Reads MessagePack straight into Values: each container is created at its
// final size and filled in place. An explicit stack of frames, not recursion,
// so nesting costs no C++ stack.
class Decoder {
public:
    Decoder(std::span<const std::uint8_t> bytes, FrameStack& stack)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), stack_(stack), frames_(stack.frames) {}

    // Reads one root value, then keeps serving the innermost open frame until none is left. For 81
    // a1 61 92 01 02 the map frame reads the key "a", its value opens a list frame, 1 and 2 fill
    // the list, the list closes, and the map closes with no entries left.
    Value run() {
        Value root = item();
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            if (f.list) {
                if (f.left == 0) {
                    // An empty container has a frame as well and is closed here on its first turn.
                    close();
                    continue;
                }
                --f.left;
                f.list->push_back(item());
            } else if (f.wantKey) {
                if (f.left == 0) {
                    close();
                    continue;
                }
                readKey(f);
            } else {
                // The frame is made ready for its next entry first, since the repeat path below
                // leaves the loop body early.
                --f.left;
                f.wantKey = true;
                // The index must be taken before item(), because a container value pushes a frame
                // and changes the size.
                const std::string_view k = f.keyOwned ? std::string_view(stack_.ownedKeys[frames_.size() - 1]) : f.key;
                Value v = item();
                const std::uint64_t bit = std::uint64_t{1} << (keyHash(k) & 63);
                // A set bit may be a mere hash clash; then find() gives nothing and the key is
                // appended like a new one.
                if (f.seenKeys & bit) {
                    // Possibly a repeat: the first position keeps the last value.
                    if (Value* earlier = f.map->find(k)) {
                        *earlier = std::move(v);
                        continue;
                    }
                }
                f.seenKeys |= bit;
                f.map->appendNew(k, std::move(v));
            }
        }
        // The input must hold exactly one value; leftover bytes make the whole decode fail.
        if (p_ != end_) invalid();
        return root;
    }

private:
    [[noreturn]] static void invalid() { throw ProtocolError(kInvalidFormat); }

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    const std::uint8_t* take(std::size_t n) {
        // The bounds check that the number, text and payload reads go through; it runs before the
        // cursor moves.
        if (remaining() < n) invalid();
        const std::uint8_t* q = p_;
        p_ += n;
        return q;
    }
    std::uint8_t u8() { return *take(1); }
    std::uint16_t u16() {
        const std::uint8_t* q = take(2);
        return static_cast<std::uint16_t>(q[0] << 8 | q[1]);
    }
    std::uint32_t u32() {
        std::uint32_t v;
        std::memcpy(&v, take(4), 4);
        return __builtin_bswap32(v);
    }
    std::uint64_t u64() {
        std::uint64_t v;
        std::memcpy(&v, take(8), 8);
        return __builtin_bswap64(v);
    }

    // Returns a view of the input without copying, once the bytes have passed the UTF-8 check.
    std::string_view text(std::size_t n) {
        const auto* q = reinterpret_cast<const char*>(take(n));
        if (!validUtf8(q, n)) throw ProtocolError("Invalid UTF-8 in MessagePack text");
        return {q, n};
    }

    static Value integer(std::uint64_t v) {
        // Values have no unsigned kind, so numbers from 2^63 up become doubles and may lose their
        // lowest digits.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<double>(v);
        return static_cast<std::int64_t>(v);
    }
    Value real32() {
        const std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return static_cast<double>(f);
    }
    Value real64() {
        const std::uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    Value bin(std::size_t n) {
        const std::uint8_t* q = take(n);
        return Bytes(q, q + n);
    }
    // The type byte comes before the payload and is not counted in n. The payload is consumed even
    // for a type that is not known, so reading goes on at the next item.
    Value ext(std::size_t n) {
        const auto type = static_cast<std::int8_t>(u8());
        return decodeExtObject(type, {take(n), n});
    }

    // A container declaring more items than bytes are left is cut short; refusing
    // it up front also keeps a hostile count from sizing an allocation.
    Value list(std::size_t n) {
        // Each element takes at least one byte, so a larger count can never be met.
        if (n > remaining()) invalid();
        List l;
        l.reserve(n);
        Value v(std::move(l));
        // The node is new and ours alone, so filling it in place is safe.
        open(const_cast<List*>(v.ifList()), nullptr, n);
        return v;
    }
    Value map(std::size_t n) {
        // An entry needs at least one byte for its key and one for its value: with 5 bytes left, 3
        // entries are refused because 5 / 2 is 2.
        if (n > remaining() / 2) invalid();
        Map m;
        m.reserve(n);
        Value v(std::move(m));
        open(nullptr, const_cast<Map*>(v.ifMap()), n);
        return v;
    }
    // Opens a frame for a container that is still empty. The frame keeps a raw pointer, so the
    // list or map must stay at its address while its Value is moved into the parent.
    void open(List* l, Map* m, std::size_t n) {
        // Besides limiting the nesting, this keeps the frame count within the reserved room, on
        // which every held Frame reference depends.
        if (frames_.size() >= kMaxMsgpackDepth)
            throw ProtocolError("MessagePack nesting deeper than " + std::to_string(kMaxMsgpackDepth) + " levels");
        frames_.push_back(Frame{l, m, static_cast<std::uint32_t>(n), true, false, false, 0, {}});
    }

    // The next value. A container comes back empty, with a frame opened to fill it.
    Value item() {
        const std::uint8_t lead = u8();
        // The range tests rely on their order: each later one assumes the earlier ranges are gone,
        // so lead <= 0x8f means 0x80 to 0x8f. A lead of 83 is a map of 3 entries, 92 a list of 2
        // and a5 a text of 5 bytes.
        if (lead <= 0x7f) return std::int64_t{lead};
        // The byte is its own signed value: e0 is -32 and ff is -1.
        if (lead >= 0xe0) return std::int64_t{static_cast<std::int8_t>(lead)};
        if (lead >= 0xa0 && lead <= 0xbf) return Value::text(text(lead & 0x1fu));
        if (lead <= 0x8f) return map(lead & 0x0fu);
        if (lead <= 0x9f) return list(lead & 0x0fu);
        switch (lead) {
        case 0xc0: return nullptr;
        case 0xc2: return false;
        case 0xc3: return true;
        case 0xc4: return bin(u8());
        case 0xc5: return bin(u16());
        case 0xc6: return bin(u32());
        case 0xc7: return ext(u8());
        case 0xc8: return ext(u16());
        case 0xc9: return ext(u32());
        case 0xca: return real32();
        case 0xcb: return real64();
        case 0xcc: return std::int64_t{u8()};
        case 0xcd: return std::int64_t{u16()};
        case 0xce: return std::int64_t{u32()};
        case 0xcf: return integer(u64());
        // The narrow signed cast has to come first so that the sign is extended: 9c gives -100
        // rather than 156.
        case 0xd0: return std::int64_t{static_cast<std::int8_t>(u8())};
        case 0xd1: return std::int64_t{static_cast<std::int16_t>(u16())};
        case 0xd2: return std::int64_t{static_cast<std::int32_t>(u32())};
        case 0xd3: return static_cast<std::int64_t>(u64());
        case 0xd4: return ext(1);
        case 0xd5: return ext(2);
        case 0xd6: return ext(4);
        case 0xd7: return ext(8);
        case 0xd8: return ext(16);
        case 0xd9: return Value::text(text(u8()));
        case 0xda: return Value::text(text(u16()));
        case 0xdb: return Value::text(text(u32()));
        case 0xdc: return list(u16());
        case 0xdd: return list(u32());
        case 0xde: return map(u16());
        case 0xdf: return map(u32());
        default: invalid();  // 0xc1 is never used
        }
    }

    // Text keys are viewed in the input and copied once, into the map; any other
    // key becomes its text form.
    void readKey(Frame& f) {
        // Peeks without consuming, since item() below must see the lead byte itself. At the end of
        // input the unused code 0xc1 takes the non-text path, where item() then fails on the
        // missing byte.
        const std::uint8_t lead = p_ != end_ ? *p_ : 0xc1;
        if (lead >= 0xa0 && lead <= 0xbf) {
            ++p_;
            f.key = text(lead & 0x1fu);
        } else if (lead >= 0xd9 && lead <= 0xdb) {
            ++p_;
            f.key = text(lead == 0xd9 ? u8() : lead == 0xda ? u16() : u32());
        } else {
            const std::size_t depth = frames_.size();
            // A simple key is complete after this call. A list or map key is still empty and has
            // pushed a frame, which the size comparison below detects.
            Value k = item();
            stack_.sideStorage();
            if (frames_.size() > depth) {
                // `f` stays valid: the frames never reallocate.
                frames_.back().isKey = true;
                // Parks the container key at its own depth until close() turns it into text; the
                // parent keeps wantKey set meanwhile but is not served, as it is no longer the
                // innermost frame.
                stack_.keyValues[depth] = std::move(k);
                return;
            }
            // Frame number depth - 1 is the map that is waiting for this key, the same index run()
            // uses to fetch it.
            stack_.ownedKeys[depth - 1] = k.toString();
            f.keyOwned = true;
            f.wantKey = false;
            return;
        }
        // Has to be reset for every text key, because the entry before it may have used an owned
        // one.
        f.keyOwned = false;
        f.wantKey = false;
    }

    // An ordinary container already sits in its parent, so dropping the frame completes it. A
    // container used as a key is turned into text here and handed to the map below it on the
    // stack.
    void close() {
        Frame& f = frames_.back();
        if (!f.isKey) {
            frames_.pop_back();
            return;
        }
        const std::size_t depth = frames_.size() - 1;
        frames_.pop_back();
        // The finished key was built at its own depth, and its text goes one level down, to the
        // parent map.
        stack_.ownedKeys[depth - 1] = stack_.keyValues[depth].toString();
        stack_.keyValues[depth] = Value();
        Frame& parent = frames_.back();
        parent.keyOwned = true;
        parent.wantKey = false;
    }

    // Only has to be cheap and give equal keys equal results, since a clash costs just one lookup.
    // For "id" the sum is 62 + 735 + 100 = 897, the result is 897 ^ 14 = 911, and its low six bits
    // pick bit 15.
    static std::size_t keyHash(std::string_view k) {
        std::size_t h = k.size() * 31;
        if (!k.empty()) h += static_cast<unsigned char>(k.front()) * 7u + static_cast<unsigned char>(k.back());
        if (k.size() > 2) h += static_cast<unsigned char>(k[k.size() / 2]) * 131u;
        return h ^ (h >> 6);
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    FrameStack& stack_;
    std::vector<Frame>& frames_;
};

}  // namespace

// Gives nothing for kinds that MessagePack can express directly. Asking about a plain object also
// prints a debug line when debug printing is on.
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
        // The UTC mark is written as an offset: a trailing "Z" becomes "+00:00".
        if (!s.empty() && s.back() == 'Z') {
            s.pop_back();
            s += "+00:00";
        }
        return s;
    }
    // Numbers are not padded, so five past nine is "9:5". A duration is its count of microseconds,
    // so 1.5 seconds is "1500000".
    if (const auto* t = value.ifTimeOfDay()) return std::to_string(t->hour) + ":" + std::to_string(t->minute);
    if (const auto* d = value.ifDuration()) return std::to_string(d->micros);
    // Other values have no payload, which goes out as an ext item of length zero.
    return {};
}

// The text view covers the payload without copying; it need not end in a zero byte, so its length
// must be carried along.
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
            // Anything after a second colon is ignored: "9:5:30" splits into "9" and "5:30", and
            // gives hour 9 and minute 5.
            const auto minute = parseInteger(rest.substr(0, rest.find(':')));
            // The parsed numbers are 64-bit, so they are checked against the range of int before
            // being narrowed.
            if (hour && minute && *hour >= std::numeric_limits<int>::min() && *hour <= std::numeric_limits<int>::max() &&
                *minute >= std::numeric_limits<int>::min() && *minute <= std::numeric_limits<int>::max())
                return TimeOfDay{static_cast<int>(*hour), static_cast<int>(*minute)};
        }
        throw ProtocolError("Invalid time of day: " + std::string(text));
    }
    case static_cast<std::int8_t>(ExtType::duration):
        if (auto us = parseInteger(text)) return Duration{*us};
        throw ProtocolError("Invalid duration: " + std::string(text));
    // An ext type not handled above becomes null instead of failing the whole message.
    default: return Value();
    }
}

// Appends to whatever the buffer already holds and leaves it unchanged if the type or length is
// refused.
void writeMsgpackExt(std::int8_t type, std::span<const std::uint8_t> payload, Bytes& out) {
    Writer w(out);
    w.ext(type, payload.data(), payload.size());
    w.finish();
}

Value decodeMsgpack(std::span<const std::uint8_t> bytes) {
    thread_local FrameStack shared;
    // A decode never starts another on the same thread, but stay correct if one ever does.
    std::optional<FrameStack> local;
    // The busy flag is what marks the shared stack as taken; a nested decode would otherwise clear
    // frames still in use.
    FrameStack& stack = shared.busy ? local.emplace() : shared;
    stack.busy = true;
    // Cleans up on every way out, so a ProtocolError thrown midway does not leave frames, keys or
    // the busy flag behind for the next decode.
    struct Release {
        FrameStack& s;
        ~Release() {
            s.clear();
            s.busy = false;
        }
    } release{stack};
    return Decoder(bytes, stack).run();
}

// Appends to the buffer; if encoding throws, the Writer puts it back to its former length.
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

// Lays out the type byte, then a two-element array of the action number and the body map.
Bytes encodeMessagePacket(const Message& message) {
    Bytes out;
    {
        // The inner block ends the Writer's life before the return, since its destructor is what
        // trims the spare room off the buffer.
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

// Five header bytes and then the raw payload. The channel number goes lowest byte first, unlike
// the numbers inside MessagePack: channel 258 is written as 02 01 00 00.
Bytes encodeDataFramePacket(std::uint32_t channelId, std::span<const std::uint8_t> payload) {
    Bytes out(5 + payload.size());
    out[0] = static_cast<std::uint8_t>(PacketType::dataFrame);
    out[1] = static_cast<std::uint8_t>(channelId);
    out[2] = static_cast<std::uint8_t>(channelId >> 8);
    out[3] = static_cast<std::uint8_t>(channelId >> 16);
    out[4] = static_cast<std::uint8_t>(channelId >> 24);
    // An empty span may have a null data pointer, which memcpy must not be given.
    if (!payload.empty()) std::memcpy(out.data() + 5, payload.data(), payload.size());
    return out;
}

}  // namespace qm
