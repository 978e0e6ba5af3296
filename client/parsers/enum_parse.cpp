/*
 * Maps text to a position in a comma-separated list and back by walking the commas, so a name's
 * place in the list is its enum value.
 */
#include "parsers/enum_parse.h"

#include "parsers/literals.h"

namespace qm::detail {

int enumIndex(std::string_view names, std::string_view text) noexcept {
    int index = 0;
    std::size_t start = 0;
    // "<=" keeps an empty last name: "a," has two entries, matching countNames.
    while (start <= names.size()) {
        std::size_t end = names.find(',', start);
        if (end == std::string_view::npos) end = names.size();
        if (equalsIgnoreCase(names.substr(start, end - start), text)) return index;
        ++index;
        start = end + 1;
    }
    return -1;
}

std::string_view enumNameAt(std::string_view names, std::size_t index) noexcept {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = names.find(',', start);
        // Too few commas: the index lies past the last name.
        if (start == std::string_view::npos) return {};
        ++start;
    }
    const std::size_t end = names.find(',', start);
    return names.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace qm::detail
