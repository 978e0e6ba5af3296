// A live page under attack: random patches of wrong-kind and extreme values for every
// property of every control type in the catalogue, rendered in a real (offscreen) window.
//
// Input: a little program, read from the front a byte at a time so corpus cases can be
// written by hand (tests/fuzz/make_page_corpus.py):
//   0 slot type       show catalogue type number `type` in slot `slot` (0..3)
//   1 slot prop value set property number `prop` of the slot's type (its catalogue
//                     properties, then the common ones) to `value`
//   2 slot name value set the property named by a length-prefixed text to `value`
//   3 arg             draw a frame; when bit 2 of `arg` is set, let time pass first (the
//                     page's running timers fire now)
//   4 slot            put a plain Container in the slot
//   5 slot name       show the type named by a length-prefixed text in the slot
// value: a kind byte, then what the kind needs (see readValue).
//
// Speed is what finds bugs here, so one window and one page live for the whole run: each
// input starts from a fresh four-slot Column, and frames are drawn synchronously instead
// of waiting for the window's frame clock. Every input ends with a frame.
//
// QM_PAGE_FUZZ_TRACE=1 prints each step to stderr, to read what a saved input does.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QTimerEvent>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "protocol/debug.h"
#include "tests/render/catalog.h"
#include "tests/render/render_harness.h"

namespace {

using namespace qm;

// The rendered control types of the catalogue, with their property names.
struct ControlType {
    std::string name;
    std::vector<std::string> props;
};
std::vector<ControlType> loadCatalogue() {
    std::vector<ControlType> types;
    for (const CatalogueType& c : catalogueControls(QM_CATALOG_DIR)) {
        if (!renderedType(c.name)) continue;
        ControlType t{c.name, {}};
        for (const CatalogueProperty& p : c.props) t.props.push_back(p.name);
        types.push_back(std::move(t));
    }
    return types;
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string text() {
        const std::size_t n = std::min<std::size_t>(u8(), size_ - std::min(pos_, size_));
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

constexpr int kSlots = 4;
std::int64_t gNextId = 1000;

// The kinds of value the outside peer threw at every property, extremes first.
Value readValue(Reader& in, int depth) {
    switch (in.u8() % 12) {
    case 0: return Value();
    case 1: return Value(in.u8() % 2 == 0);
    case 2: {
        static const std::int64_t ints[] = {0, -1, 1, 7, 255, 1 << 20, std::int64_t{1} << 40,
                                            std::numeric_limits<std::int64_t>::max(),
                                            std::numeric_limits<std::int64_t>::min()};
        return Value(ints[in.u8() % std::size(ints)]);
    }
    case 3: {
        static const double reals[] = {std::nan(""), INFINITY, -INFINITY, 1e308, -1e308, 1e-308, -0.0,
                                       1e6, 1e9, -1e9, 0.5, 100.0, 1e15};
        return Value(reals[in.u8() % std::size(reals)]);
    }
    case 4: return Value(in.text());
    case 5: {
        // A long text, up to the 300,000 characters the peer sent. Lengths come from a table
        // so that most are cheap: every input pays for laying out what it sends.
        static const std::size_t lengths[] = {64, 256, 1000, 1000, 2048, 4096, 4096, 10000,
                                              20000, 20000, 50000, 65536, 100000, 100000, 300000, 300000};
        const std::size_t n = lengths[in.u8() % std::size(lengths)];
        return Value(std::string(n, static_cast<char>('a' + in.u8() % 26)));
    }
    case 6: {
        static const char* words[] = {"red", "center", "start", "#ff0000", "add", "1e400", "auto",
                                      "\xff\xfe", "", "none", "x", "bold", "dark", "ltr", "rtl"};
        return Value(words[in.u8() % std::size(words)]);
    }
    case 7: {
        List l;
        const int n = in.u8() % 4;
        for (int i = 0; i < n && depth < 3; ++i) l.push_back(readValue(in, depth + 1));
        return Value(std::move(l));
    }
    case 8: {
        Map m;
        const int n = in.u8() % 4;
        for (int i = 0; i < n && depth < 3; ++i) {
            const std::string key = in.text();
            m.append(key, readValue(in, depth + 1));
        }
        return Value(std::move(m));
    }
    case 9: return Value(Bytes(in.u8(), 0x7f));
    case 10: return Value(ctl("Text", gNextId++, {{"value", "t"}}));
    default: return Value(List{ctl("Text", gNextId++), ctl("Container", gNextId++)});
    }
}

std::vector<std::string> commonProps() {
    return {"visible", "disabled", "tooltip", "opacity", "rtl", "expand", "width", "height", "margin",
            "align", "rotate", "scale", "offset", "badge", "left", "top", "theme", "theme_mode",
            "animate_opacity", "size_change_interval", "on_size_change", "key"};
}

// The window and page shared by every input.
class LivePage {
public:
    LivePage() : h_({320, 240}) { reset(); }

    // A fresh Column of plain Containers: new control objects, so nothing an earlier input
    // set survives, while the widgets and window are reused.
    void reset() {
        children_.clear();
        for (int i = 0; i < kSlots; ++i) children_.push_back(ctl("Container", 10 + i));
        shown_.assign(kSlots, "Container");
        root_ = Control::fromMap(ctl("Column", 1, {{"controls", children_}}), h_.backend().shared_from_this());
        h_.root().setControl(root_);
        settle();
        // What the page sent to the backend is kept for tests to read; here it would only grow.
        h_.clearSent();
    }

    void show(int slot, const std::string& type) {
        children_[static_cast<std::size_t>(slot)] = ctl(type.c_str(), 10 + slot);
        shown_[static_cast<std::size_t>(slot)] = type;
        h_.update(1, Map{{"controls", children_}});
    }
    const std::string& shown(int slot) const { return shown_[static_cast<std::size_t>(slot)]; }
    void set(int slot, const std::string& name, const Value& value) {
        if (h_.control(10 + slot)) h_.update(10 + slot, Map{{name, value}});
    }

    // Builds, posted events (queued slots, zero-time timers) and deferred deletes.
    void settle() {
        h_.session().flushBuilds();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Polish, layout and paint right now: the update request the frame clock would send.
    void frame() {
        h_.session().flushBuilds();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&h_.window(), &request);
        settle();
    }
    // What waiting would do to the page's timers (delays, throttles, animations' ticks),
    // without the wait.
    void fireTimers() {
        for (QTimer* t : h_.window().findChildren<QTimer*>()) {
            if (!t->isActive()) continue;
            QTimerEvent e(t->timerId());
            QCoreApplication::sendEvent(t, &e);
        }
        settle();
    }

private:
    RenderHarness h_;
    ControlPtr root_;
    List children_;
    std::vector<std::string> shown_;
};

}  // namespace

// Run settings that keep executions cheap; flags and options given on the command line or
// in ASAN_OPTIONS still win. Every input runs a whole page, so each touches tens of
// thousands of features: the entropic schedule's per-feature bookkeeping would cost more
// than the input itself. The page keeps state across inputs by design, so libFuzzer's
// leak re-runs only double the work. A small quarantine still catches a use after free
// within an input while sparing the allocator most of its page faults, and shorter
// allocation stacks halve what recording them costs. Qt keeps process-long caches that
// leak checks cannot tell from leaks.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=12:detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char entropic[] = "-entropic=0";
    static char leaks[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    // After the program name, before the caller's flags, so those override these.
    args.insert(args.begin() + std::min<std::ptrdiff_t>(1, *argc), {entropic, leaks});
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        // The window's own frame clock stays silent: frames are drawn when the input asks.
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "100000000");
        setDebugPrintEnabled(false);
        return true;
    }();
    (void)ready;
    static const std::vector<ControlType> types = loadCatalogue();
    static const std::vector<std::string> common = commonProps();
    static LivePage page;
    static const bool trace = std::getenv("QM_PAGE_FUZZ_TRACE") != nullptr;
    const auto say = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

    Reader in(data, size);
    int frames = 0;
    int waits = 0;
    for (int steps = 0; !in.done() && steps < 128; ++steps) {
        const std::uint8_t op = in.u8() % 6;
        const std::uint8_t arg = in.u8();
        const int slot = arg % kSlots;
        switch (op) {
        case 0:
            if (!types.empty()) {
                const std::string& type = types[in.u8() % types.size()].name;
                if (trace) say("show " + std::to_string(slot) + " " + type);
                page.show(slot, type);
            }
            break;
        case 1:
        case 2: {
            std::string name;
            if (op == 2) {
                name = in.text();
            } else {
                const ControlType* t = nullptr;
                for (const auto& c : types)
                    if (c.name == page.shown(slot)) t = &c;
                const std::size_t own = t ? t->props.size() : 0;
                const std::size_t pick = in.u8() % (own + common.size());
                name = pick < own ? t->props[pick] : common[pick - own];
            }
            const Value value = readValue(in, 0);
            if (trace) say("set " + std::to_string(slot) + " " + page.shown(slot) + "." + name + " = " + shortened(value.toString(), 120));
            page.set(slot, name, value);
            break;
        }
        case 3:
            if (trace) say((arg & 4) != 0 ? "wait, frame" : "frame");
            if ((arg & 4) != 0 && waits++ < 4) page.fireTimers();
            if (frames++ < 8) page.frame();
            break;
        case 4:
            if (trace) say("show " + std::to_string(slot) + " Container");
            page.show(slot, "Container");
            break;
        default: {
            const std::string type = in.text();
            if (trace) say("show " + std::to_string(slot) + " " + type);
            page.show(slot, type);
            break;
        }
        }
        page.settle();
    }
    page.frame();
    page.reset();
    return 0;
}
