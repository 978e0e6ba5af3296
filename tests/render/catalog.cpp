/*
 * Turns the catalogue's JSON files into a flat list of control types with their properties, and
 * tells which of those types the client can draw, so that a test can go through the list and skip
 * the rest.
 */
#include "tests/render/catalog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "render/extension.h"

namespace qm {

std::vector<CatalogueType> catalogueControls(const std::string& path) {
    std::vector<CatalogueType> types;
    const QDir dir(QString::fromStdString(path));
    // Sorted by name, so the order of the types doesn't depend on the file system. A file that
    // can't be opened is passed over, and one that isn't valid JSON yields no controls.
    for (const QString& file : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        const QJsonObject groups = doc[QStringLiteral("groups")].toObject();
        const QJsonObject controls = doc[QStringLiteral("controls")].toObject();
        for (auto it = controls.begin(); it != controls.end(); ++it) {
            const QJsonObject c = it.value().toObject();
            if (c[QStringLiteral("service")].toBool()) continue;
            CatalogueType t{it.key().toStdString(), {}};
            // Each property is an array with its name first and its type second.
            auto add = [&t](const QJsonArray& props) {
                for (const auto& p : props) {
                    const QJsonArray a = p.toArray();
                    t.props.push_back({a.at(0).toString().toStdString(), a.at(1).toString().toStdString()});
                }
            };
            // A control lists its groups by name, and the name is looked up in the same file; an
            // unknown one adds nothing.
            for (const auto& g : c[QStringLiteral("groups")].toArray())
                add(groups[g.toString()].toObject()[QStringLiteral("props")].toArray());
            add(c[QStringLiteral("props")].toArray());
            types.push_back(std::move(t));
        }
    }
    return types;
}

bool renderedType(const std::string& type) {
    const std::string_view renderer = RuvoCoreExtension::rendererNameFor(type);
    // A type counts only if it maps to a renderer name and that name is registered.
    return !renderer.empty() && BuiltinRegistry::instance().renderer(renderer);
}

}  // namespace qm
