// A live page under attack: random patches of wrong-kind and extreme values for every
// property of every control type in the catalogue, rendered in a real (offscreen) window.
//
// Input: a little program, read from the front a byte at a time so corpus cases can be
// written by hand (tests/fuzz/make_page_corpus.py):
//   0 slot type       show catalogue type number `type` in slot `slot` (0..3)
//   1 slot prop value set property number `prop` of the slot's type (its catalogue
//                     properties, then the common ones) to `value`
//   2 slot name value set the property named by a length-prefixed text to `value`
//   3 slot            draw a frame
//   4 slot            put a plain Container in the slot
//   5 slot name       show the type named by a length-prefixed text in the slot
// value: a kind byte, then what the kind needs (see readValue).

#include <QCoreApplication>

#include <cmath>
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
    std::uint32_t u24() { return u8() | (std::uint32_t{u8()} << 8) | (std::uint32_t{u8()} << 16); }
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
        // A long text: up to 300,000 characters, as the peer sent.
        const std::size_t n = in.u24() % 300001;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        setDebugPrintEnabled(false);
        return true;
    }();
    (void)ready;
    static const std::vector<ControlType> types = loadCatalogue();
    static const std::vector<std::string> common = commonProps();
    static RenderHarness h({480, 360});

    List children;
    for (int i = 0; i < kSlots; ++i) children.push_back(ctl("Container", 10 + i));
    h.show(ctl("Column", 1, {{"controls", children}}));
    std::vector<std::string> shown(kSlots, "Container");

    Reader in(data, size);
    int frames = 0;
    for (int steps = 0; !in.done() && steps < 64; ++steps) {
        const std::uint8_t op = in.u8() % 6;
        const int slot = in.u8() % kSlots;
        const std::int64_t id = 10 + slot;
        switch (op) {
        case 0: {
            if (types.empty()) break;
            const ControlType& t = types[in.u8() % types.size()];
            children[static_cast<std::size_t>(slot)] = ctl(t.name.c_str(), id);
            shown[static_cast<std::size_t>(slot)] = t.name;
            h.update(1, Map{{"controls", children}});
            break;
        }
        case 1:
        case 2: {
            std::string name;
            if (op == 2) {
                name = in.text();
            } else {
                const ControlType* t = nullptr;
                for (const auto& c : types)
                    if (c.name == shown[static_cast<std::size_t>(slot)]) t = &c;
                const std::size_t own = t ? t->props.size() : 0;
                const std::size_t pick = in.u8() % (own + common.size());
                name = pick < own ? t->props[pick] : common[pick - own];
            }
            const Value value = readValue(in, 0);
            if (h.control(id)) h.update(id, Map{{name, value}});
            break;
        }
        case 3:
            if (frames++ < 4) h.frame();
            break;
        case 4:
            children[static_cast<std::size_t>(slot)] = ctl("Container", id);
            shown[static_cast<std::size_t>(slot)] = "Container";
            h.update(1, Map{{"controls", children}});
            break;
        default: {
            const std::string name = in.text();
            children[static_cast<std::size_t>(slot)] = ctl(name.c_str(), id);
            shown[static_cast<std::size_t>(slot)] = name;
            h.update(1, Map{{"controls", children}});
            break;
        }
        }
        h.session().flushBuilds();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    h.frame();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
