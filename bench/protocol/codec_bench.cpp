// The codec against msgpack-cxx alone, on the same bytes: a registration reply
// carrying a 1,000-control page, and a stream of 10,000 small patch messages.
// Pairs are named "<case>/ours" and "<case>/baseline" for scripts/bench.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "protocol/codec.h"

using namespace qm;

namespace {

// Starts at 3 because the reply gives the page id 1 and the window id 2 by hand. The control
// builders draw from it as they run, so ids follow the order of construction.
int gNextId = 3;

Map textControl(int i) {
    return Map{{"_c", "Text"},
               {"_i", gNextId++},
               {"value", "Item number " + std::to_string(i)},
               {"size", 14.0},
               {"color", "onSurfaceVariant"},
               {"weight", "w500"},
               {"selectable", false},
               {"expand", i % 3 == 0}};
}

// Uses two ids, the button's first and then its tooltip's, since braced lists are evaluated left
// to right. A button that gets 5 has a tooltip with 6.
Map buttonControl(int i) {
    return Map{{"_c", "ElevatedButton"},
               {"_i", gNextId++},
               {"content", "Open " + std::to_string(i)},
               {"icon", "add"},
               {"on_click", true},
               {"tooltip", Map{{"_c", "Tooltip"}, {"_i", gNextId++}, {"message", "Opens the item"}}},
               {"style", Map{{"bgcolor", "primary"}, {"padding", Map{{"left", 12.0}, {"top", 8.0}, {"right", 12.0}, {"bottom", 8.0}}}}},
               {"disabled", false}};
}

// Takes its own id before textControl takes the next one for the content, so a container with id 3
// holds a text with id 4.
Map containerControl(int i) {
    return Map{{"_c", "Container"},
               {"_i", gNextId++},
               {"width", 120.0 + i},
               {"height", 48.0},
               {"bgcolor", "#ffeeddcc"},
               {"border_radius", Map{{"top_left", 8}, {"top_right", 8}, {"bottom_left", 8}, {"bottom_right", 8}}},
               {"padding", Map{{"left", 4}, {"top", 4}, {"right", 4}, {"bottom", 4}}},
               {"on_hover", true},
               {"content", textControl(i)}};
}

// Page, window and view, then 67 rows of 8 items: containers hold a text and
// buttons a tooltip, so each row is 15 controls and the page 1,008 in all.
Value registrationReply() {
    // Restarting the ids makes each call build the same page; without it a second call would go on
    // from 1009 and its encoded size could differ.
    gNextId = 3;
    List rows;
    for (int r = 0; r < 67; ++r) {
        List items;
        for (int c = 0; c < 8; ++c) {
            const int i = r * 8 + c;
            // Columns 0, 3 and 6 are containers, 1, 4 and 7 buttons, 2 and 5 texts. That is 3 × 2
            // + 3 × 2 + 2 = 14 controls, and the row itself makes 15.
            items.push_back(c % 3 == 0 ? containerControl(i) : c % 3 == 1 ? buttonControl(i) : textControl(i));
        }
        rows.push_back(Map{{"_c", "Row"},
                           {"_i", gNextId++},
                           {"spacing", 10.0},
                           {"alignment", "start"},
                           {"wrap", r % 2 == 0},
                           {"controls", std::move(items)}});
    }
    Map view{{"_c", "View"}, {"_i", gNextId++}, {"route", "/"}, {"scroll", "auto"}, {"controls", std::move(rows)}};
    Map patch{{"_c", "Page"},
              {"_i", 1},
              {"title", "Inventory"},
              {"theme_mode", "system"},
              {"views", List{std::move(view)}},
              {"window", Map{{"_c", "Window"}, {"_i", 2}, {"width", 1024.0}, {"height", 768.0}}}};
    return List{1, Map{{"session_id", "4b1c0a8e"}, {"page_patch", std::move(patch)}, {"error", Value()}}};
}

// Cycles through four message shapes, 2,500 of each: one text property set, two properties set, a
// control inserted with its map, and a short entry with no map of its own. Values depend on i
// alone, so each run encodes the same stream.
std::vector<Value> smallPatches() {
    std::vector<Value> out;
    out.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        List patch;
        switch (i % 4) {
        case 0: patch = List{List{0}, List{0, 0, "value", "Counter " + std::to_string(i)}}; break;
        case 1: patch = List{List{0}, List{0, 0, "width", 100.5 + i}, List{0, 0, "disabled", i % 2 == 0}}; break;
        case 2:
            // For i = 2 the second entry is [1, 1, 2, {...}] with a Text of id 5002. Ids from 5000
            // up stay clear of the ids used by the page.
            patch = List{List{0, Map{{"controls", List{1}}}},
                         List{1, 1, i % 7, Map{{"_c", "Text"}, {"_i", 5000 + i}, {"value", "row " + std::to_string(i)}}}};
            break;
        default: patch = List{List{0, Map{{"controls", List{1}}}}, List{2, 1, i % 5}}; break;
        }
        // The ids repeat after 900 messages, running from 3 to 902.
        out.push_back(List{2, Map{{"id", 3 + i % 900}, {"patch", std::move(patch)}}});
    }
    return out;
}

// Holds the input of the benchmarks in three forms: our values, their encoded bytes, and
// msgpack-cxx objects unpacked from those same bytes. Members initialise in declaration order, so
// page must stay above pageBytes and pageBytes above pageObject; swapping them would read a member
// not yet built.
struct Corpus {
    Value page = registrationReply();
    Bytes pageBytes = encodeMsgpack(page);
    msgpack::object_handle pageObject = msgpack::unpack(reinterpret_cast<const char*>(pageBytes.data()), pageBytes.size());
    std::vector<Value> patches = smallPatches();
    std::vector<Bytes> patchBytes;
    std::vector<msgpack::object_handle> patchObjects;
    std::size_t patchTotalBytes = 0;

    // Fills patchBytes and patchObjects in step with patches, so the three vectors have equal
    // length and one index means the same message in each.
    Corpus() {
        for (const auto& p : patches) {
            patchBytes.push_back(encodeMsgpack(p));
            patchTotalBytes += patchBytes.back().size();
            patchObjects.push_back(
                msgpack::unpack(reinterpret_cast<const char*>(patchBytes.back().data()), patchBytes.back().size()));
        }
    }
};

// The corpus is built on the first call and then shared. Benchmarks call this before their timed
// loop, which keeps the construction out of the figures; the const reference keeps one case from
// changing another's input.
const Corpus& corpus() {
    static const Corpus c;
    return c;
}

// The page is kept once decoded, so its release is outside the timed region on
// both sides; releasing our tree is measured on its own below.
void decodePageOurs(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        Value v = decodeMsgpack(c.pageBytes);
        state.PauseTiming();
        // Drops the tree while the clock is stopped. Left to the destructor at the end of the loop
        // body, the release would run after ResumeTiming and be counted.
        v = Value();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.pageBytes.size()));
}

// msgpack-cxx grows its zone in doubling chunks; freeing a page's zone leaves
// enough free at the heap top for glibc to give it back, so each decode grows
// the heap again (and takes fresh-page faults). That is what msgpack-cxx costs
// in a default process, and it is left in.
void decodePageBaseline(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        auto oh = msgpack::unpack(reinterpret_cast<const char*>(c.pageBytes.data()), c.pageBytes.size());
        state.PauseTiming();
        // Assigning an empty handle frees the zone now, for the same reason as in decodePageOurs.
        oh = msgpack::object_handle();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.pageBytes.size()));
}

// The reverse of decodePageOurs: decoding happens with the clock stopped and only the assignment
// that lets the tree go is timed.
void releasePageOurs(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        state.PauseTiming();
        Value v = decodeMsgpack(c.pageBytes);
        state.ResumeTiming();
        v = Value();
    }
}

void encodePageOurs(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        // A new buffer for each iteration, so its allocation, growth and release are part of the
        // encoding cost, as they are with the sbuffer in the baseline.
        Bytes out = encodeMsgpack(c.page);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.pageBytes.size()));
}

void encodePageBaseline(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        msgpack::sbuffer out;
        // Packs the object tree unpacked beforehand in Corpus, so no decoding is timed here.
        msgpack::pack(out, c.pageObject.get());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.pageBytes.size()));
}

// A patch is applied and dropped, so here each decoded message is released
// inside the timed loop, on both sides.
void decodePatchesOurs(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state)
        for (const auto& b : c.patchBytes) benchmark::DoNotOptimize(decodeMsgpack(b));
    // Items are messages, so one iteration counts 10,000 of them; the byte rate uses the sum taken
    // while the corpus was filled.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.patchBytes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.patchTotalBytes));
}

void decodePatchesBaseline(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        for (const auto& b : c.patchBytes) {
            // The handle owns the memory of its message and goes out of scope on each pass, which
            // puts the release inside the figure.
            auto oh = msgpack::unpack(reinterpret_cast<const char*>(b.data()), b.size());
            benchmark::DoNotOptimize(oh.get());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.patchBytes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.patchTotalBytes));
}

// The floor both decoders share: msgpack-cxx's parser alone, building nothing.
void parsePageOnly(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        // null_visitor accepts each element and stores nothing, so the time is that of walking the
        // bytes. Subtracting it from a decode_page figure roughly shows what building the values
        // costs.
        msgpack::null_visitor v;
        benchmark::DoNotOptimize(msgpack::parse(reinterpret_cast<const char*>(c.pageBytes.data()), c.pageBytes.size(), v));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.pageBytes.size()));
}

void parsePatchesOnly(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        for (const auto& b : c.patchBytes) {
            // A new visitor and a new parse call for each message, so the cost of starting a parse
            // is counted 10,000 times per iteration, as in the decoders.
            msgpack::null_visitor v;
            benchmark::DoNotOptimize(msgpack::parse(reinterpret_cast<const char*>(b.data()), b.size(), v));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.patchBytes.size()));
}

void encodePatchesOurs(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        for (const auto& p : c.patches) {
            // One buffer per message rather than one reused for the stream; with messages this
            // small, the allocation can be a visible share of the time.
            Bytes out = encodeMsgpack(p);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.patches.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.patchTotalBytes));
}

void encodePatchesBaseline(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        for (const auto& o : c.patchObjects) {
            msgpack::sbuffer out;
            msgpack::pack(out, o.get());
            benchmark::DoNotOptimize(out.data());
        }
    }
    // patches.size() serves here too, as patchObjects has one entry for each patch.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.patches.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.patchTotalBytes));
}

// Runs during static initialisation, so the cases are known before main starts the benchmarks. It
// only registers functions and does not touch corpus(). A new case must be added here to run, with
// the same text before the slash on both sides so the pair can be matched.
const int registered = [] {
    benchmark::RegisterBenchmark("decode_page/ours", decodePageOurs);
    benchmark::RegisterBenchmark("decode_page/baseline", decodePageBaseline);
    benchmark::RegisterBenchmark("decode_page/parse_only", parsePageOnly);
    benchmark::RegisterBenchmark("release_page/ours", releasePageOurs);
    benchmark::RegisterBenchmark("encode_page/ours", encodePageOurs);
    benchmark::RegisterBenchmark("encode_page/baseline", encodePageBaseline);
    benchmark::RegisterBenchmark("decode_patches/ours", decodePatchesOurs);
    benchmark::RegisterBenchmark("decode_patches/baseline", decodePatchesBaseline);
    benchmark::RegisterBenchmark("decode_patches/parse_only", parsePatchesOnly);
    benchmark::RegisterBenchmark("encode_patches/ours", encodePatchesOurs);
    benchmark::RegisterBenchmark("encode_patches/baseline", encodePatchesBaseline);
    // The value is unused; it only gives the constant something to be initialised from, which is
    // what makes the lambda run.
    return 0;
}();

}  // namespace
