#pragma once
// Message bodies. Bodies the client sends have `toMap()`, which writes the wire
// keys in their fixed order; bodies it receives have `fromJson()`, which throws
// TypeError naming the body and key when a required key is missing or a key
// holds the wrong kind of value (the message is then lost, the session goes on).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/value.h"

namespace qm {

// ---- Client to backend ----------------------------------------------------

// Safe-area style insets in logical pixels.
struct PagePadding {
    double top = 0;
    double right = 0;
    double bottom = 0;
    double left = 0;

    // {"top", "right", "bottom", "left"}
    Map toMap() const;
    bool operator==(const PagePadding&) const = default;
};

enum class PageOrientation { portrait, landscape };

// The page's "media" property. Compared by value so an unchanged one is not sent again.
struct PageMediaData {
    PagePadding padding;
    PagePadding viewPadding;
    PagePadding viewInsets;
    double devicePixelRatio = 0;
    PageOrientation orientation = PageOrientation::portrait;
    bool alwaysUse24HourFormat = false;

    Map toMap() const;
    bool operator==(const PageMediaData&) const = default;
};

// The "page" map of a registration. Each page property is the page's current
// value of that name, null when unset.
struct RegisterClientPage {
    Value route, pwa, web, debug, wasm, test, multiView, pyodide, platformBrightness, width, height, platform;
    bool embedded = false;
    Map window;  // the window control's map, nested controls as maps, nulls left out
    Value media;

    // Reads the page properties ("route" ... "platform", "media") from the page's property map.
    static RegisterClientPage fromPageProperties(const Map& props, bool embedded, Map window);
    // Keys in the order the backend expects: "route", "pwa", "web", "debug", "wasm",
    // "test", "multi_view", "pyodide", "platform_brightness", "width", "height",
    // "platform", "embedded", "window", "media".
    Map toMap() const;
};

struct RegisterClientRequestBody {
    std::optional<std::string> sessionId;  // this client always sends null
    std::string pageName;
    RegisterClientPage page;

    // The page address's path without one leading and one trailing "/", cut to its
    // first two "/"-separated segments: "/a/b/c/" → "a/b".
    static std::string pageNameFromPath(std::string_view path);
    Map toMap() const;
};

struct ControlEventBody {
    std::int64_t target = 0;
    std::string name;
    Value data;

    Map toMap() const;
};

struct UpdateControlBody {
    std::int64_t id = 0;
    Map props;

    Map toMap() const;
};

struct InvokeMethodResponseBody {
    std::int64_t controlId = 0;
    std::string callId;
    Value result;
    std::optional<std::string> error;  // empty on success

    Map toMap() const;
};

// ---- Backend to client ----------------------------------------------------

struct RegisterClientResponseBody {
    std::optional<std::string> sessionId;
    Map pagePatch;                     // required
    std::optional<std::string> error;  // absent, null or empty: success

    bool succeeded() const { return !error || error->empty(); }
    static RegisterClientResponseBody fromJson(const Map& body);
};

struct PatchControlRequestBody {
    std::int64_t id = 0;
    List patch;

    static PatchControlRequestBody fromJson(const Map& body);
};

struct InvokeMethodRequestBody {
    static constexpr std::int64_t kDefaultTimeoutSeconds = 10;

    std::int64_t controlId = 0;
    std::string callId;
    std::string name;
    Value args;
    // "timeout" absent gives the default; a present null is an error, not "no limit".
    std::int64_t timeoutSeconds = kDefaultTimeoutSeconds;

    static InvokeMethodRequestBody fromJson(const Map& body);
};

struct SessionCrashedBody {
    std::string message;
    // False for an error the app survived (a failed event handler): the page stays.
    // Absent or null: true.
    bool fatal = true;

    static SessionCrashedBody fromJson(const Map& body);
};

struct PythonOutputBody {
    std::string text;
    bool isStderr = false;  // absent or null: standard output

    static PythonOutputBody fromJson(const Map& body);
};

}  // namespace qm
