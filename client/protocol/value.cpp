/*
 * Implements the value model: ISO date conversion, the insertion-ordered map, and the checked
 * access, comparison, hashing and printing of values. Texts, byte arrays, lists and maps sit in
 * reference-counted nodes, which are cloned before a write if shared and handed back to the pool
 * by the last owner. Equality and hashing must change together, since equal values have to hash
 * alike even across integers and reals. A large map also keeps an index of views into its own
 * keys, so code that moves or removes entries has to drop that index.
 */
#include "protocol/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace qm {
namespace {

// The two arguments play different parts, so swapping them generally changes the result. List
// hashing relies on this to tell orders apart.
std::size_t mix(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, which puts the leap day at the very end: February 2024 belongs to
    // year 2023 here.
    y -= m <= 2;
    // Rounds down for negative years too, so the year within the 400-year era stays in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 March gives 0 and 1 January gives 306. Adding -3 to an
    // unsigned month wraps around to the right small number.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For 1970-01-01
    // the era is 4 and the day in it 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Inverse of daysFromCivil: shifts to days since 0000-03-01, then peels off era, year and
    // month.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365; otherwise the last days of a
    // long run of years would land in the next one. Day 135080 gives 134991 / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0. Day 306 gives 1532 / 153 = 10, which is January after the
    // shift below.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year, undoing the March start.
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// As microseconds this is 8.64e18, which still fits in an int64, so a range check against it must
// come before scaling up.
constexpr std::int64_t kMaxDateTimeSeconds = 100000000LL * 86400;

// Rounds towards minus infinity where `/` rounds towards zero: -1 over 86400000000 gives -1, not
// 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly `n` digits at `pos`.
bool readDigits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    // On any failure `pos` and `out` keep their old values; they are written only after all the
    // digits have been accepted.
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += n;
    out = v;
    return true;
}

void appendValue(std::string& out, const Value& v);

void appendDuration(std::string& out, Duration d) {
    // Hours unpadded, then minutes, seconds and microseconds: [-]H:MM:SS.ffffff
    std::int64_t us = d.micros;
    // The sign is written once up front, so the divisions and remainders below work on a positive
    // count: -1500000 prints as -0:00:01.500000.
    if (us < 0) {
        out += '-';
        us = -us;
    }
    char buf[64];
    // For example 3723000004 microseconds print as 1:02:03.000004. Hours have no upper limit and
    // do not roll over into days.
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%06lld", static_cast<long long>(us / 3600000000LL),
                  static_cast<long long>(us / 60000000LL % 60), static_cast<long long>(us / 1000000LL % 60),
                  static_cast<long long>(us % 1000000LL));
    out += buf;
}

// Appends to one shared buffer, so nested lists and maps recurse without building temporary
// strings. Texts go in without quotes or escapes, which makes this a form for reading, not for
// parsing back.
void appendValue(std::string& out, const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::Bool: out += *v.ifBool() ? "true" : "false"; return;
    case Value::Kind::Int: out += std::to_string(*v.ifInt()); return;
    case Value::Kind::Double: out += formatDouble(*v.ifDouble()); return;
    case Value::Kind::String: out += *v.ifString(); return;
    case Value::Kind::Bytes: {
        out += '[';
        bool first = true;
        for (auto b : *v.ifBytes()) {
            if (!first) out += ", ";
            first = false;
            out += std::to_string(b);
        }
        out += ']';
        return;
    }
    case Value::Kind::DateTime: out += v.ifDateTime()->toIsoUtc(); return;
    case Value::Kind::TimeOfDay: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "TimeOfDay(%02d:%02d)", v.ifTimeOfDay()->hour, v.ifTimeOfDay()->minute);
        out += buf;
        return;
    }
    case Value::Kind::Duration: appendDuration(out, *v.ifDuration()); return;
    case Value::Kind::List: {
        out += '[';
        bool first = true;
        for (const auto& e : *v.ifList()) {
            if (!first) out += ", ";
            first = false;
            appendValue(out, e);
        }
        out += ']';
        return;
    }
    case Value::Kind::Map: {
        out += '{';
        bool first = true;
        for (const auto& [k, e] : *v.ifMap()) {
            if (!first) out += ", ";
            first = false;
            out += k;
            out += ": ";
            appendValue(out, e);
        }
        out += '}';
        return;
    }
    case Value::Kind::Object: {
        // An Object value may hold an empty pointer, which prints like a null.
        const auto& o = v.asObject();
        out += o ? o->toString() : "null";
        return;
    }
    }
}

// Being noreturn lets the checked accessors end with this call and no return statement.
[[noreturn]] void mismatch(const char* wanted, Value::Kind got) {
    throw TypeError(std::string("type '") + Value::kindName(got) + "' is not a subtype of type '" + wanted + "'");
}

}  // namespace

// ---- DateTime -------------------------------------------------------------

std::string DateTime::toIsoUtc() const {
    // Rounding down puts an instant before 1970 on the day that contains it, with its time counted
    // forward from midnight.
    const std::int64_t days = floorDiv(micros, 86400000000LL);
    // The remainder, not micros - days * divisor: that product overflows near the int64 ends.
    std::int64_t rest = micros % 86400000000LL;
    // For -1 microsecond the day is -1 and the rest becomes 86399999999, printed as
    // 1969-12-31T23:59:59.999999Z.
    if (rest < 0) rest += 86400000000LL;
    std::int64_t y;
    unsigned mo, d;
    civilFromDays(days, y, mo, d);
    const auto h = static_cast<int>(rest / 3600000000LL);
    rest %= 3600000000LL;
    const auto mi = static_cast<int>(rest / 60000000LL);
    rest %= 60000000LL;
    const auto s = static_cast<int>(rest / 1000000LL);
    rest %= 1000000LL;
    const auto ms = static_cast<int>(rest / 1000);
    const auto us = static_cast<int>(rest % 1000);

    char year[16];
    // Years outside 0..9999 get a sign and six digits, the same shape parseIso expects after a
    // sign.
    if (y >= 0 && y <= 9999)
        std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(y));
    else
        std::snprintf(year, sizeof year, "%c%06lld", y < 0 ? '-' : '+', static_cast<long long>(y < 0 ? -y : y));
    char buf[64];
    if (us != 0)
        std::snprintf(buf, sizeof buf, "%s-%02u-%02uT%02d:%02d:%02d.%03d%03dZ", year, mo, d, h, mi, s, ms, us);
    else
        std::snprintf(buf, sizeof buf, "%s-%02u-%02uT%02d:%02d:%02d.%03dZ", year, mo, d, h, mi, s, ms);
    return buf;
}

// Parses left to right with `p` as the cursor. Each accepted part moves it on, and whatever is
// left at the end makes the text malformed.
std::optional<DateTime> DateTime::parseIso(std::string_view t) {
    std::size_t p = 0;
    int sign = 1;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
        sign = t[p] == '-' ? -1 : 1;
        ++p;
    }
    // Year: 4 digits, or 6 with a sign.
    int year = 0;
    // `p` is still 0 only when no sign was read, so "+2024" fails for want of six digits.
    if (!readDigits(t, p, sign == 1 && p == 0 ? 4 : 6, year)) return std::nullopt;
    year *= sign;
    int month = 0, day = 0;
    // The first separator decides for both: "2024-01-02" and "20240102" pass, while "2024-0102"
    // fails.
    const bool dashed = p < t.size() && t[p] == '-';
    if (dashed) ++p;
    if (!readDigits(t, p, 2, month)) return std::nullopt;
    if (dashed && (p >= t.size() || t[p] != '-')) return std::nullopt;
    if (dashed) ++p;
    if (!readDigits(t, p, 2, day)) return std::nullopt;
    // Days are not checked against the month's length. The day arithmetic carries the excess over,
    // so 2024-02-30 becomes 1 March.
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    std::int64_t fracMicros = 0;
    bool hasOffset = false;
    std::int64_t offsetMinutes = 0;
    // The time is optional and a bare date means midnight. An offset is read only after a time, so
    // "2024-01-02Z" is rejected at the end.
    if (p < t.size() && (t[p] == 'T' || t[p] == 't' || t[p] == ' ')) {
        ++p;
        if (!readDigits(t, p, 2, hour)) return std::nullopt;
        if (p < t.size() && t[p] == ':') ++p;
        // Minutes and seconds may each be left out and stay 0, and the colons are optional: "T10",
        // "T1030" and "T10:30" are all read.
        if (p < t.size() && t[p] >= '0' && t[p] <= '9') {
            if (!readDigits(t, p, 2, minute)) return std::nullopt;
            if (p < t.size() && t[p] == ':') ++p;
            if (p < t.size() && t[p] >= '0' && t[p] <= '9') {
                if (!readDigits(t, p, 2, second)) return std::nullopt;
                if (p < t.size() && (t[p] == '.' || t[p] == ',')) {
                    ++p;
                    // The first digit is worth 100000 microseconds, so ".5" gives 500000. After
                    // six digits the scale reaches 0 and further digits are consumed but add
                    // nothing.
                    std::int64_t scale = 100000;
                    const std::size_t start = p;
                    while (p < t.size() && t[p] >= '0' && t[p] <= '9') {
                        fracMicros += (t[p] - '0') * scale;
                        scale /= 10;
                        ++p;
                    }
                    if (p == start) return std::nullopt;
                }
            }
        }
        // Hour 24 is let through and carries into the next day in the sums below.
        if (hour > 24 || minute > 59 || second > 59) return std::nullopt;
        if (p < t.size() && (t[p] == 'Z' || t[p] == 'z')) {
            hasOffset = true;
            ++p;
        } else if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
            const int osign = t[p] == '-' ? -1 : 1;
            ++p;
            int oh = 0, om = 0;
            if (!readDigits(t, p, 2, oh)) return std::nullopt;
            if (p < t.size() && t[p] == ':') ++p;
            // An offset may stop after its hours, as in "+05".
            if (p < t.size()) {
                if (!readDigits(t, p, 2, om)) return std::nullopt;
            }
            hasOffset = true;
            offsetMinutes = osign * (oh * 60 + om);
        }
    }
    if (p != t.size()) return std::nullopt;

    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Reads the fields as if they were UTC; the offset or the local zone corrects this next.
    std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    if (hasOffset) {
        // A positive offset is ahead of UTC, so it is subtracted: 05:00+02:00 is 03:00 UTC.
        secs -= offsetMinutes * 60;
    } else {
        // Local wall time: ask the C library for the zone's offset at that moment.
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        // A negative value asks mktime to work out by itself whether daylight saving applies.
        tm.tm_isdst = -1;
        const std::time_t local = std::mktime(&tm);
        // When mktime reports failure, the UTC reading computed above stays in place.
        if (local != static_cast<std::time_t>(-1)) secs = static_cast<std::int64_t>(local);
    }
    // Instants beyond 100,000,000 days either side of the epoch are not representable.
    if (secs > kMaxDateTimeSeconds || secs < -kMaxDateTimeSeconds) return std::nullopt;
    return DateTime{secs * 1000000 + fracMicros};
}

// ---- Map ------------------------------------------------------------------

Map::Map(std::initializer_list<Entry> entries) {
    // Goes through `set`, so a repeated key keeps its first position and takes the last value.
    entries_.reserve(entries.size());
    for (const auto& e : entries) set(e.first, e.second);
}

// The index is not copied, because its views point at the other map's keys. The copy builds its
// own when a lookup needs it.
Map::Map(const Map& other) : entries_(other.entries_) {}

Map& Map::operator=(const Map& other) {
    if (this != &other) {
        entries_ = other.entries_;
        // The old index refers to keys that were just replaced.
        index_.reset();
    }
    return *this;
}

Map::~Map() = default;

std::size_t Map::indexOf(std::string_view key) const {
    // Up to 15 entries are scanned; from 16 on the index is used.
    if (entries_.size() < kIndexThreshold) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return npos;
    }
    if (!index_) {
        index_ = std::make_unique<Index>();
        index_->reserve(entries_.size() * 2);
        // `emplace` keeps the first position for a repeated key, matching what the linear scan
        // would find.
        for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
    }
    auto it = index_->find(key);
    return it == index_->end() ? npos : it->second;
}

const Value* Map::find(std::string_view key) const {
    const auto i = indexOf(key);
    return i == npos ? nullptr : &entries_[i].second;
}

Value* Map::find(std::string_view key) {
    const auto i = indexOf(key);
    return i == npos ? nullptr : &entries_[i].second;
}

const Value& Map::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value::null();
}

void Map::set(std::string key, Value value) {
    // Looking up first is what keeps keys unique; `append` skips this and leaves it to the caller.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    append(std::move(key), std::move(value));
}

void Map::append(std::string key, Value value) {
    // Growing the vector may move the keys the index views: drop it on reallocation.
    if (entries_.size() == entries_.capacity()) index_.reset();
    entries_.emplace_back(std::move(key), std::move(value));
    // With spare capacity no key has moved, so an existing index stays valid and only gains the
    // new entry.
    if (index_) index_->emplace(entries_.back().first, entries_.size() - 1);
}

bool Map::erase(std::string_view key) {
    const auto i = indexOf(key);
    if (i == npos) return false;
    // Erasing shifts the later entries, which would spoil both the views and the stored positions,
    // so the whole index goes.
    index_.reset();
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

void Map::clear() {
    index_.reset();
    entries_.clear();
}

bool Map::operator==(const Map& other) const {
    if (size() != other.size()) return false;
    // Equal sizes plus every key found on the other side are enough only because keys are unique.
    for (const auto& [k, v] : entries_) {
        const Value* o = other.find(k);
        if (!o || !(*o == v)) return false;
    }
    return true;
}

std::size_t Map::hash() const {
    // Sum of entry hashes: independent of order, like equality.
    std::size_t h = 0x51ed270b;
    for (const auto& [k, v] : entries_) h += mix(std::hash<std::string>{}(k), v.hash());
    return h;
}

// ---- Value ----------------------------------------------------------------

const Value& Value::null() noexcept {
    // One shared instance that lives on after the call, so failed lookups can return a reference
    // to it.
    static const Value kNull;
    return kNull;
}

const char* Value::kindName(Kind k) noexcept {
    switch (k) {
    case Kind::Null: return "Null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Double: return "double";
    case Kind::String: return "String";
    case Kind::Bytes: return "Uint8List";
    case Kind::DateTime: return "DateTime";
    case Kind::TimeOfDay: return "TimeOfDay";
    case Kind::Duration: return "Duration";
    case Kind::List: return "List";
    case Kind::Map: return "Map";
    case Kind::Object: return "Object";
    }
    return "?";
}

std::optional<double> Value::toDouble() const noexcept {
    // Integers beyond 2^53 may be rounded to a nearby real here.
    if (auto* d = ifDouble()) return *d;
    if (auto* i = ifInt()) return static_cast<double>(*i);
    return std::nullopt;
}

bool Value::asBool() const {
    if (auto* b = ifBool()) return *b;
    mismatch("bool", kind());
}

std::int64_t Value::asInt() const {
    // Reals are refused even when integral, so 3.0 throws; only the widening from integer to real
    // is offered.
    if (auto* i = ifInt()) return *i;
    mismatch("int", kind());
}

double Value::asDouble() const {
    if (auto d = toDouble()) return *d;
    mismatch("double", kind());
}

const std::string& Value::asString() const {
    if (auto* s = ifString()) return *s;
    mismatch("String", kind());
}

const Bytes& Value::asBytes() const {
    if (auto* b = ifBytes()) return *b;
    mismatch("Uint8List", kind());
}

const List& Value::asList() const {
    if (auto* l = ifList()) return *l;
    mismatch("List", kind());
}

const Map& Value::asMap() const {
    if (auto* m = ifMap()) return *m;
    mismatch("Map", kind());
}

const std::shared_ptr<ValueObject>& Value::asObject() const {
    // The kind is checked but not the pointer, which can be empty.
    if (kind_ == Kind::Object) return u_.obj;
    mismatch("Object", kind());
}

// Runs once the last reference is gone. The kind selects the node type, and its size must match
// the one makeNode allocated, since the pool is given it back. Destroying a list or map releases
// its elements, which may lead here again.
void Value::destroyNode() noexcept {
    switch (kind_) {
    case Kind::String: {
        auto* n = node<std::string>();
        n->~Node();
        detail::poolFree(n, sizeof *n);
        return;
    }
    case Kind::Bytes: {
        auto* n = node<Bytes>();
        n->~Node();
        detail::poolFree(n, sizeof *n);
        return;
    }
    case Kind::List: {
        auto* n = node<List>();
        n->~Node();
        detail::poolFree(n, sizeof *n);
        return;
    }
    case Kind::Map: {
        auto* n = node<Map>();
        n->~Node();
        detail::poolFree(n, sizeof *n);
        return;
    }
    default: return;
    }
}

template <class T>
T& Value::unshared() {
    auto* n = node<T>();
    // A count of 1 means this value is the sole owner and can be edited in place.
    if (n->refs.load(std::memory_order_acquire) != 1) {
        Value clone;
        // Copying a list or map copies its elements as values, so nested nodes stay shared until
        // they are edited themselves. The kind is set only after the node exists; if the
        // allocation throws, `clone` is still a null with nothing to release.
        clone.u_.node = makeNode<T>(n->value);
        clone.kind_ = kind_;
        *this = std::move(clone);
    }
    return node<T>()->value;
}

// Fetch the reference again after copying this value: a write through an older one would show up
// in the copy too.
List& Value::mutableList() {
    if (kind_ != Kind::List) mismatch("List", kind());
    return unshared<List>();
}

Map& Value::mutableMap() {
    if (kind_ != Kind::Map) mismatch("Map", kind());
    return unshared<Map>();
}

const Value& Value::operator[](std::string_view key) const {
    // Returning a null for a missing step lets lookups be chained, as in v["a"]["b"], without
    // checks in between.
    if (auto* m = ifMap()) return m->get(key);
    return null();
}

bool Value::operator==(const Value& other) const {
    const Kind a = kind(), b = other.kind();
    if (a != b) {
        if (isNumber() && other.isNumber()) {
            const std::int64_t i = isInt() ? *ifInt() : *other.ifInt();
            const double d = isInt() ? *other.ifDouble() : *ifDouble();
            // Compares as integers, so 9007199254740993 differs from 9007199254740992.0, which a
            // comparison as reals would miss. The bound keeps the cast within int64, and NaN fails
            // the first test.
            return std::trunc(d) == d && std::fabs(d) < 9.2e18 && static_cast<std::int64_t>(d) == i;
        }
        return false;
    }
    switch (a) {
    case Kind::Null: return true;
    case Kind::Bool: return *ifBool() == *other.ifBool();
    case Kind::Int: return *ifInt() == *other.ifInt();
    case Kind::Double: return *ifDouble() == *other.ifDouble();
    case Kind::String: return *ifString() == *other.ifString();
    case Kind::Bytes: return *ifBytes() == *other.ifBytes();
    case Kind::DateTime: return *ifDateTime() == *other.ifDateTime();
    case Kind::TimeOfDay: return *ifTimeOfDay() == *other.ifTimeOfDay();
    case Kind::Duration: return *ifDuration() == *other.ifDuration();
    // Values sharing one node are equal without a walk through the elements, which also holds when
    // the list contains a NaN.
    case Kind::List: return ifList() == other.ifList() || *ifList() == *other.ifList();
    case Kind::Map: return ifMap() == other.ifMap() || *ifMap() == *other.ifMap();
    case Kind::Object: {
        const auto& x = asObject();
        const auto& y = other.asObject();
        // Covers the same object and two empty pointers; with only one empty, the next line gives
        // false.
        if (x == y) return true;
        return x && y && x->equals(*y);
    }
    }
    return false;
}

std::size_t Value::hash() const {
    const auto k = static_cast<std::size_t>(kind());
    switch (kind()) {
    case Kind::Null: return 0;
    case Kind::Bool: return mix(k, *ifBool());
    case Kind::Int: return mix(static_cast<std::size_t>(Kind::Int), std::hash<std::int64_t>{}(*ifInt()));
    case Kind::Double: {
        const double d = *ifDouble();
        // Integral reals hash like the equal integer, since they compare equal.
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return mix(static_cast<std::size_t>(Kind::Int), std::hash<std::int64_t>{}(static_cast<std::int64_t>(d)));
        return mix(k, std::hash<double>{}(d));
    }
    case Kind::String: return mix(k, std::hash<std::string>{}(*ifString()));
    case Kind::Bytes: {
        const auto& b = *ifBytes();
        return mix(k, std::hash<std::string_view>{}(
                          std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
    }
    case Kind::DateTime: return mix(k, std::hash<std::int64_t>{}(ifDateTime()->micros));
    case Kind::TimeOfDay: return mix(k, static_cast<std::size_t>(ifTimeOfDay()->hour * 60 + ifTimeOfDay()->minute));
    case Kind::Duration: return mix(k, std::hash<std::int64_t>{}(ifDuration()->micros));
    case Kind::List: {
        std::size_t h = k;
        // Folds in sequence, so the order of elements counts, as it does in list equality.
        for (const auto& e : *ifList()) h = mix(h, e.hash());
        return h;
    }
    case Kind::Map: return mix(k, ifMap()->hash());
    case Kind::Object: {
        const auto& o = asObject();
        return mix(k, o ? o->hash() : 0);
    }
    }
    return 0;
}

std::string Value::toString() const {
    std::string out;
    appendValue(out, *this);
    return out;
}

std::string formatDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // real.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, end);
    // 3.0 comes out as "3" and gets its ".0", while "1e+22" already shows that it is a real and
    // stays as it is.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

}  // namespace qm
