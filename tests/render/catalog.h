#pragma once
// The control types of the Python catalogue (python/ruvo/catalog/*.json), read at run
// time, so tests and fuzzers cover the control families added after them.

#include <string>
#include <vector>

namespace qm {

struct CatalogueProperty {
    std::string name;
    std::string type;  // the catalogue's type: "str", "bool|int", "control", ...
};

struct CatalogueType {
    std::string name;
    std::vector<CatalogueProperty> props;  // its groups' properties, then its own
};

// The visual (non-service) control types of every catalogue file in `dir`.
std::vector<CatalogueType> catalogueControls(const std::string& dir);

// Whether the client has a renderer for the control type.
bool renderedType(const std::string& type);

}  // namespace qm
