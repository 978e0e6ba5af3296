#pragma once
// Protocol vocabulary: message actions, the message envelope and the bodies.

#include <optional>
#include <string>

#include "protocol/value.h"

namespace qm {

// Declaration order matters: an incoming integer matches the first action with that wire value.
enum class MessageAction : int {
    registerClient = 1,
    patchControl = 2,
    controlEvent = 3,
    updateControl = 4,
    invokeControlMethod = 5,
    sessionCrashed = 6,
    pythonOutput = 7,
};

// "MessageAction." + name.
std::string toString(MessageAction action);

struct Message {
    MessageAction action{};
    Map body;

    // [wire value, body]
    Value toList() const;
    // Throws ProtocolError("No element") when element 0 names no action, TypeError on bad shapes.
    static Message fromList(const Value& list);
};

// A message that cannot be read; the packet carrying it is lost and the session goes on.
class ProtocolError : public std::exception {
public:
    explicit ProtocolError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace qm
