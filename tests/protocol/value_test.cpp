/*
 * Pins down how a Value behaves when it is read, compared, hashed, copied, assigned, printed and
 * passed between threads, and how Map keeps its order and DateTime converts ISO text. Copies act
 * as independent values although their storage can stay shared until an edit clones it, and the
 * copying, assignment and thread tests bear on that sharing. Tag and sample supply values with
 * nested or shared contents for those tests. Several tests walk a table of cases and name the
 * failing one in the message.
 */
#include "protocol/value.h"

#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace qm;

TEST(Value, KindsAndCheckedAccess) {
    EXPECT_TRUE(Value().isNull());
    EXPECT_EQ(Value(3).asInt(), 3);
    EXPECT_DOUBLE_EQ(Value(3).asDouble(), 3.0);  // integers widen
    EXPECT_EQ(Value("x").asString(), "x");
    EXPECT_EQ(Value(Bytes{1, 2}).kind(), Value::Kind::Bytes);
    EXPECT_THROW(Value("x").asInt(), TypeError);
    // The "if" accessor reports another kind with a null pointer where asInt would throw.
    EXPECT_EQ(Value(1.5).ifInt(), nullptr);
    try {
        (void)Value(true).asString();
        // Reached only if asString did not throw.
        FAIL();
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "type 'bool' is not a subtype of type 'String'");
    }
}

TEST(Value, DeepEqualityAndHashAgree) {
    struct Case {
        Value a, b;
        bool equal;
    };
    const Case cases[] = {
        {3, 3.0, true},
        {3, 3.5, false},
        {Value("a"), Value("a"), true},
        {Value(Bytes{1}), Value(List{1}), false},  // bytes never equal lists of integers
        {List{1, List{2, "x"}}, List{1, List{2, "x"}}, true},
        {List{1, 2}, List{2, 1}, false},
        {Map{{"a", 1}, {"b", 2}}, Map{{"b", 2}, {"a", 1}}, true},  // maps compare by key
        {Map{{"a", 1}}, Map{{"a", 1}, {"b", nullptr}}, false},
        {Duration{5}, Duration{5}, true},
        {TimeOfDay{9, 5}, TimeOfDay{9, 6}, false},
        {Value(), Value(false), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.toString() << " vs " << c.b.toString();
        // Hashes are compared only for equal pairs, since unequal values may collide.
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.a.toString();
        }
    }
    std::unordered_set<Value> set{Value(1), Value("1"), Value(List{1})};
    // Finds the integer 1 through the double 1.0, which works only if both the hash and the
    // equality treat them as the same key.
    EXPECT_EQ(set.count(Value(1.0)), 1u);
}

TEST(Value, CopiesAreIndependent) {
    Value a = List{1, 2};
    Value b = a;
    b.mutableList().push_back(3);
    EXPECT_EQ(a.asList().size(), 2u);
    EXPECT_EQ(b.asList().size(), 3u);

    Value m = Map{{"k", 1}};
    Value n = m;
    n.mutableMap().set("k", 2);
    EXPECT_EQ(m["k"], Value(1));
    EXPECT_EQ(n["k"], Value(2));
    // Reading an absent key, or indexing something that is not a map, gives null instead of
    // throwing.
    EXPECT_TRUE(m["missing"].isNull());
    EXPECT_TRUE(Value(5)["k"].isNull());
}

namespace {

// A minimal ValueObject that compares by number. The dynamic_cast makes a comparison with another
// object type false rather than an error.
class Tag : public ValueObject {
public:
    explicit Tag(int n) : n_(n) {}
    bool equals(const ValueObject& o) const override {
        auto* t = dynamic_cast<const Tag*>(&o);
        return t && t->n_ == n_;
    }
    std::size_t hash() const override { return static_cast<std::size_t>(n_); }
    std::string toString() const override { return "Tag(" + std::to_string(n_) + ")"; }

private:
    int n_;
};

// Each call makes a new object, so two tags with the same number are equal by content and not by
// pointer.
Value tag(int n) { return Value(std::shared_ptr<ValueObject>(std::make_shared<Tag>(n))); }

// A value with every kind of node in it, distinct per `i`.
Value sample(int i) {
    // The byte wraps at 256 and the last text repeats every ten (3 and 13 both give "t3"), so it
    // is the number and text in the map that keep samples distinct.
    return List{Map{{"text", "a text long enough to need its own buffer " + std::to_string(i)}, {"n", i}},
                Bytes{static_cast<std::uint8_t>(i), 2}, "t" + std::to_string(i % 10)};
}

}  // namespace

TEST(Value, AssignmentsThatOverlapTheirSource) {
    // Each case assigns to `v` something that `v` itself owns or is.
    struct Case {
        const char* name;
        Value start;
        void (*assign)(Value&);
        Value expected;
    };
    // In the element and entry cases the source lives inside the value being overwritten. An
    // assignment that released the old contents first would then read freed memory.
    const Case cases[] = {
        {"copy of an element", List{List{1, "deep"}, 2}, [](Value& v) { v = v.asList()[0]; }, List{1, "deep"}},
        {"move of an element", List{"x", Map{{"k", "deep"}}}, [](Value& v) { v = std::move(v.mutableList()[1]); },
         Map{{"k", "deep"}}},
        {"map entry", Map{{"k", List{tag(4)}}}, [](Value& v) { v = v["k"]; }, List{tag(4)}},
        {"self copy", "same", [](Value& v) { const Value& alias = v; v = alias; }, "same"},
        {"self move", List{1}, [](Value& v) { Value& alias = v; v = std::move(alias); }, List{1}},
        {"object over text", "text", [](Value& v) { v = tag(7); }, tag(7)},
        {"text over object", tag(7), [](Value& v) { v = Value("text"); }, "text"},
    };
    for (const auto& c : cases) {
        const std::string before = c.start.toString();
        // The copy may share storage with the case's start value, so moving an element out of it
        // must first detach it. The last check in the loop would show a change leaking back.
        Value v = c.start;
        c.assign(v);
        EXPECT_EQ(v, c.expected) << c.name;
        EXPECT_EQ(v.kind(), c.expected.kind()) << c.name;
        EXPECT_EQ(c.start.toString(), before) << c.name;  // the copy it started from is untouched
    }
    Value moved = tag(3);
    const Value target = std::move(moved);
    EXPECT_TRUE(moved.isNull());  // a moved-from value is null
    EXPECT_EQ(target.objectAs<Tag>()->toString(), "Tag(3)");
}

TEST(Value, ValuesCrossThreads) {
    // A worker makes values while this thread drops them, far more than a thread
    // keeps for reuse; then workers that exit while holding freed memory, and
    // copies of one value made and dropped on several threads at once.
    constexpr int kCount = 20000;
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Value> queue;
    bool done = false;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            // Built before the lock is taken, so the two threads really do allocate and free at
            // the same time.
            Value v = sample(i);
            const std::lock_guard<std::mutex> hold(lock);
            queue.push_back(std::move(v));
            ready.notify_one();
        }
        // The flag changes under the lock, so it can't slip in between the consumer's test of it
        // and its wait, which would lose the wake-up.
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
        ready.notify_one();
    });
    for (int i = 0;; ++i) {
        std::unique_lock<std::mutex> hold(lock);
        ready.wait(hold, [&] { return done || !queue.empty(); });
        // An empty queue after the wait means that the producer is done too. Testing the flag
        // alone would leave queued values unchecked.
        if (queue.empty()) break;
        Value v = std::move(queue.front());
        queue.pop_front();
        // Released before the comparison, so that the producer can go on; the value is then
        // destroyed on this thread, not the one that made it.
        hold.unlock();
        ASSERT_EQ(v, sample(i)) << i;
    }
    producer.join();

    for (int round = 0; round < 3; ++round) {
        std::vector<Value> made;
        // The values in the vector outlive the thread that made them, while the dropped ones are
        // freed just before it exits. Joining at once makes it safe to read the vector here.
        std::thread([&] {
            for (int i = 0; i < 3000; ++i) made.push_back(sample(i));
            for (int i = 0; i < 1000; ++i) Value dropped = sample(i);
        }).join();
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(made[static_cast<std::size_t>(i)], sample(i));
    }

    const Value shared = sample(42);
    std::vector<std::thread> copiers;
    for (int t = 0; t < 4; ++t)
        copiers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Both copies die at the end of each pass, so four threads keep taking and
                // releasing the same contents.
                Value copy = shared;
                Value again = copy;
            }
        });
    for (auto& t : copiers) t.join();
    EXPECT_EQ(shared, sample(42));
    Value edited = shared;
    edited.mutableList().push_back(1);  // still shared with `shared`, so this clones
    EXPECT_EQ(shared.asList().size(), 3u);
}

TEST(Map, KeepsInsertionOrderAndIndexesLargeMaps) {
    Map m;
    // Keys run down while values run up: k99 holds 0, k50 is set at i = 49 and k0 holds 99. So k50
    // stands at position 49.
    for (int i = 0; i < 100; ++i) m.set("k" + std::to_string(99 - i), i);
    m.set("k50", -1);  // replacing keeps the position
    EXPECT_EQ(m.begin()->first, "k99");
    EXPECT_EQ(m.get("k50"), Value(-1));
    EXPECT_EQ((m.begin() + 49)->first, "k50");
    EXPECT_TRUE(m.erase("k99"));
    EXPECT_FALSE(m.contains("k99"));
    // Erasing the first entry moves the others down one place, so this lookup fails if the index
    // still holds the old positions.
    EXPECT_EQ(m.get("k0"), Value(99));
    EXPECT_EQ(m.size(), 99u);
    Map copy = m;
    copy.set("new", 1);
    EXPECT_TRUE(copy.contains("new"));
    EXPECT_FALSE(m.contains("new"));
}

TEST(Value, TextForm) {
    struct Case {
        Value v;
        const char* text;
    };
    // A whole double keeps its ".0", which tells it from an integer, while texts inside containers
    // print without quotes. The duration counts microseconds: 1,500,000 is one and a half seconds.
    const Case cases[] = {
        {Value(), "null"},
        {3, "3"},
        {3.0, "3.0"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {Map{{"a", List{1, "b", nullptr}}, {"c", true}}, "{a: [1, b, null], c: true}"},
        {Bytes{1, 255}, "[1, 255]"},
        {Duration{1500000}, "0:00:01.500000"},
        {TimeOfDay{9, 5}, "TimeOfDay(09:05)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.toString(), c.text);
}

TEST(DateTime, IsoRoundTrip) {
    const auto t = DateTime::parseIso("2024-01-02T03:04:05.006Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->toIsoUtc(), "2024-01-02T03:04:05.006Z");
    // The offset is subtracted, so 05:04 at +02:00 is 03:04 UTC. The fraction prints six digits
    // here because 6,007 microseconds is not a whole number of milliseconds.
    EXPECT_EQ(DateTime::parseIso("2024-01-02T05:04:05.006007+02:00")->toIsoUtc(), "2024-01-02T03:04:05.006007Z");
    // One millisecond before the epoch, so the count is negative and the fraction must still print
    // as .999.
    EXPECT_EQ(DateTime::parseIso("1969-12-31T23:59:59.999+00:00")->micros, -1000);
    EXPECT_EQ(DateTime{-1000}.toIsoUtc(), "1969-12-31T23:59:59.999Z");
    // The ends of the range print without overflowing.
    EXPECT_EQ(DateTime{INT64_MIN}.toIsoUtc().substr(0, 8), "-290308-");
    EXPECT_EQ(DateTime{INT64_MAX}.toIsoUtc().substr(0, 8), "+294247-");
    // Besides malformed texts, the list has a well-formed date whose year lies past the largest
    // one that 64-bit microseconds can hold.
    for (const char* bad : {"", "2024", "2024-13-01", "2024-01-02T03:04:05.", "2024-01-02X", "garbage",
                            "+999999-01-01T00:00:00Z"})
        EXPECT_FALSE(DateTime::parseIso(bad)) << bad;
}
