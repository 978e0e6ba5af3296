/*
 * Converts messages to and from two-element list values, and gives actions a printable name. One
 * table serves both naming and reading, while writing bypasses it. An action absent from the table
 * therefore still gets written, but is refused when read back.
 */
#include "protocol/message.h"

#include <array>

namespace qm {
namespace {

struct ActionName {
    MessageAction action;
    const char* name;
};

// In declaration order: incoming values are matched in this order.
constexpr std::array<ActionName, 7> kActions{{
    {MessageAction::registerClient, "registerClient"},
    {MessageAction::patchControl, "patchControl"},
    {MessageAction::controlEvent, "controlEvent"},
    {MessageAction::updateControl, "updateControl"},
    {MessageAction::invokeControlMethod, "invokeControlMethod"},
    {MessageAction::sessionCrashed, "sessionCrashed"},
    {MessageAction::pythonOutput, "pythonOutput"},
}};

}  // namespace

std::string toString(MessageAction action) {
    for (const auto& a : kActions)
        if (a.action == action) return std::string("MessageAction.") + a.name;
    // Reached by values outside the table: the 0 of a default-built Message gives
    // "MessageAction.0".
    return "MessageAction." + std::to_string(static_cast<int>(action));
}

Value Message::toList() const { return List{Value(static_cast<int>(action)), Value(body)}; }

Message Message::fromList(const Value& list) {
    const List& items = list.asList();
    if (items.size() != 2)
        throw ProtocolError("A message is a list of [action, body], got " + std::to_string(items.size()) +
                            " elements");
    // Compared as values, so a real 3.0 matches the action 3 as an integer would.
    const Value& wire = items[0];
    // The body is converted only after its action matches, so an unknown action ends in "No
    // element" even when the body is no map.
    for (const auto& a : kActions) {
        if (wire == Value(static_cast<int>(a.action))) return Message{a.action, items[1].asMap()};
    }
    throw ProtocolError("No element");
}

}  // namespace qm
