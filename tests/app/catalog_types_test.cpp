// Every control and service type the client knows has its class in the Python package
// (python/ruvo/catalog/*.json), and every type there is one the client can show.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>
#include <string>

#include "app/ruvo_generated.h"
#include "render/extension.h"

namespace {

// Compares two sets of type names in both directions: the keys of the JSON catalogue, and what the
// generated extensions and the core extension return from typeNames(). The directions differ: a
// client type must be in the catalogue, while a catalogue type may be unknown to the client if it
// is marked as a part. Mismatches are gathered first, so one failure names them all.
struct Catalog {
    std::set<std::string> types;
    std::set<std::string> parts;  // only ever a value inside another control ("part_of")
};

Catalog readCatalog() {
    Catalog catalog;
    const QDir dir(QStringLiteral(QM_SOURCE_DIR "/python/ruvo/catalog"));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // Malformed JSON or a missing "controls" gives an empty object, so such a file adds no
        // types.
        const QJsonObject controls = QJsonDocument::fromJson(file.readAll()).object().value("controls").toObject();
        for (auto it = controls.begin(); it != controls.end(); ++it) {
            catalog.types.insert(it.key().toStdString());
            // Only the key's presence counts. A part stays in `types` as well, so a client that
            // does list it still passes.
            if (it.value().toObject().contains(QStringLiteral("part_of"))) catalog.parts.insert(it.key().toStdString());
        }
    }
    return catalog;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

TEST(CatalogTypesTest, TheClientAndThePythonPackageKnowTheSameTypes) {
    const Catalog catalog = readCatalog();
    // A missing folder reads as an empty catalogue, with which the second comparison below would
    // pass without checking anything.
    ASSERT_GT(catalog.types.size(), 100u) << "the catalogue was not found";

    std::set<std::string> client;
    for (const auto& extension : qm::ruvo_generated::extensions()) {
        const auto names = extension->typeNames();
        EXPECT_FALSE(names.empty()) << "an application extension names none of its types";
        client.insert(names.begin(), names.end());
    }
    const auto core = qm::RuvoCoreExtension().typeNames();
    client.insert(core.begin(), core.end());

    std::set<std::string> withoutClass, withoutRenderer;
    for (const auto& type : client)
        if (!catalog.types.count(type)) withoutClass.insert(type);
    for (const auto& type : catalog.types)
        if (!client.count(type) && !catalog.parts.count(type)) withoutRenderer.insert(type);
    EXPECT_TRUE(withoutClass.empty()) << "types the client knows but python/ruvo/catalog does not: "
                                      << joined(withoutClass);
    EXPECT_TRUE(withoutRenderer.empty()) << "catalogue types the client cannot show (mark parts of other "
                                            "controls with \"part_of\"): "
                                         << joined(withoutRenderer);
}
