// Every property of every control type in the catalogue, through its whole life on a
// rendered control: set, changed, given a value of the wrong kind, removed. The
// catalogue is read at run time, so control families added later are covered too.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/render/catalog.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

const char* const kCatalogue = QM_SOURCE_DIR "/python/ruvo/catalog";

// Two valid values, then one of a wrong kind, for a catalogue property type (the first
// alternative of a union). Controls get fresh ids each time.
struct Values {
    Value first, second, wrong;
};
Values valuesFor(const std::string& unionType, std::int64_t& nextId) {
    const std::string type = unionType.substr(0, unionType.find('|'));
    auto text = [&](const char* s) { return Value(ctl("Text", nextId++, {{"value", s}})); };
    if (type == "bool") return {true, false, "x"};
    if (type == "int") return {1, 2, "x"};
    if (type == "float") return {10.0, 20.5, "x"};
    if (type == "map") return {Map{}, Map{{"a", 1}}, "x"};
    if (type == "list") return {List{}, List{1}, "x"};
    if (type == "control") return {text("a"), text("b"), 7};
    if (type == "controls") return {List{text("a")}, List{text("b"), text("c")}, 7};
    if (type == "icon") return {"add", "home", List{}};
    // "str", "any": texts are what most of these take (tooltips, colours, names).
    return {"a", "b", List{1}};
}

TEST(CatalogLifecycle, EveryPropertySetChangedWrongAndRemovedOnARenderedControl) {
    const std::vector<CatalogueType> types = catalogueControls(kCatalogue);
    ASSERT_FALSE(types.empty()) << "no catalogue under " << kCatalogue;
    RenderHarness h({320, 240});
    std::vector<std::string> skipped;
    std::int64_t nextId = 100;
    for (const CatalogueType& t : types) {
        if (!renderedType(t.name)) {
            skipped.push_back(t.name);
            continue;
        }
        SCOPED_TRACE(t.name);
        auto root = h.show(ctl(t.name.c_str(), 1));
        for (const CatalogueProperty& p : t.props) {
            // Client-side and session properties are not the backend's to set.
            if (p.name.empty() || p.name[0] == '_') continue;
            SCOPED_TRACE(p.name);
            const Values v = valuesFor(p.type, nextId);
            for (const Value& value : {v.first, v.second, v.wrong, Value()}) {
                h.update(1, Map{{p.name, value}});
                h.session().flushBuilds();
                // Retired items go in a deferred delete, where the tooltip crash was.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            h.frame();
            ASSERT_NE(h.widget(1), nullptr);
        }
    }
    // Visible on purpose: these types are in the catalogue but have no renderer yet.
    std::string list;
    for (const std::string& s : skipped) list += " " + s;
    std::printf("Catalogue types not rendered yet (%zu):%s\n", skipped.size(), list.c_str());
}

}  // namespace
}  // namespace qm
