/*
 * Converts message bodies between typed structs and wire maps. Outgoing structs list their keys by
 * hand in toMap(), so the order of the code is the order on the wire. Incoming ones go through a
 * short-lived BodyReader, which checks that keys are present and hold the right kind, and throws
 * TypeError at the first one that fails.
 */
#include "protocol/bodies.h"

namespace qm {
namespace {

// An empty optional becomes an explicit null, so the key is still written to the wire.
Value optionalText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

// Reads keys of one received body, so every failure names the body and the key.
class BodyReader {
public:
    // Keeps only a pointer and a reference, so the name and the map must outlive the reader; here
    // it is a local in each fromJson().
    BodyReader(const char* body, const Map& map) : body_(body), map_(map) {}

    // Checks presence only. A key holding null passes here and is then refused by the caller's
    // kind check.
    const Value& required(std::string_view key) const {
        const Value* v = map_.find(key);
        if (!v) throw TypeError(std::string(body_) + ": missing required key \"" + std::string(key) + "\"");
        return *v;
    }
    // No return is needed after the kind check because wrongKind() throws and is marked noreturn.
    std::int64_t requiredInt(std::string_view key) const {
        const Value& v = required(key);
        if (const auto* i = v.ifInt()) return *i;
        wrongKind(key, "int", v);
    }
    // The reference points into the body map, so callers copy the text into their struct.
    const std::string& requiredText(std::string_view key) const {
        const Value& v = required(key);
        if (const auto* s = v.ifString()) return *s;
        wrongKind(key, "String", v);
    }
    // Absent and null both count as not given, but a value of another kind still throws instead of
    // being ignored.
    std::optional<std::string> optionalText(std::string_view key) const {
        const Value& v = map_.get(key);
        if (v.isNull()) return std::nullopt;
        if (const auto* s = v.ifString()) return *s;
        wrongKind(key, "String", v);
    }
    bool optionalBool(std::string_view key, bool fallback) const {
        const Value& v = map_.get(key);
        if (v.isNull()) return fallback;
        if (const auto* b = v.ifBool()) return *b;
        wrongKind(key, "bool", v);
    }

    [[noreturn]] void wrongKind(std::string_view key, const char* wanted, const Value& got) const {
        throw TypeError(std::string(body_) + ": \"" + std::string(key) + "\" must be " + wanted + ", not " +
                        Value::kindName(got.kind()));
    }

private:
    const char* body_;
    const Map& map_;
};

}  // namespace

// The order runs clockwise from the top, unlike the left-first order common elsewhere.
Map PagePadding::toMap() const { return Map{{"top", top}, {"right", right}, {"bottom", bottom}, {"left", left}}; }

Map PageMediaData::toMap() const {
    return Map{
        {"padding", padding.toMap()},
        {"view_padding", viewPadding.toMap()},
        {"view_insets", viewInsets.toMap()},
        {"device_pixel_ratio", devicePixelRatio},
        {"orientation", orientation == PageOrientation::landscape ? "landscape" : "portrait"},
        {"always_use_24_hour_format", alwaysUse24HourFormat},
    };
}

// Properties are copied as they are, with no kind check, so an unset one stays null. The embedded
// flag and window map come from the caller, not from the property map.
RegisterClientPage RegisterClientPage::fromPageProperties(const Map& props, bool embedded, Map window) {
    RegisterClientPage p;
    p.route = props.get("route");
    p.pwa = props.get("pwa");
    p.web = props.get("web");
    p.debug = props.get("debug");
    p.wasm = props.get("wasm");
    p.test = props.get("test");
    p.multiView = props.get("multi_view");
    p.pyodide = props.get("pyodide");
    p.platformBrightness = props.get("platform_brightness");
    p.width = props.get("width");
    p.height = props.get("height");
    p.platform = props.get("platform");
    p.embedded = embedded;
    p.window = std::move(window);
    p.media = props.get("media");
    return p;
}

Map RegisterClientPage::toMap() const {
    Map m;
    // Matches the 15 appends below; a new key needs its own append at the right place and a higher
    // count here.
    m.reserve(15);
    m.append("route", route);
    m.append("pwa", pwa);
    m.append("web", web);
    m.append("debug", debug);
    m.append("wasm", wasm);
    m.append("test", test);
    m.append("multi_view", multiView);
    m.append("pyodide", pyodide);
    m.append("platform_brightness", platformBrightness);
    m.append("width", width);
    m.append("height", height);
    m.append("platform", platform);
    m.append("embedded", embedded);
    m.append("window", window);
    m.append("media", media);
    return m;
}

// Works on a view and copies once at the end. For "/apps/demo/x/" the trimmed path is
// "apps/demo/x", the slashes are at 4 and 9, and the result is "apps/demo". A lone "/" gives an
// empty name.
std::string RegisterClientRequestBody::pageNameFromPath(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto first = path.find('/');
    if (first == std::string_view::npos) return std::string(path);
    // With only two segments this is npos, and substr then keeps the whole trimmed path.
    const auto second = path.find('/', first + 1);
    return std::string(path.substr(0, second));
}

Map RegisterClientRequestBody::toMap() const {
    return Map{{"session_id", optionalText(sessionId)}, {"page_name", pageName}, {"page", page.toMap()}};
}

Map ControlEventBody::toMap() const { return Map{{"target", target}, {"name", name}, {"data", data}}; }

Map UpdateControlBody::toMap() const { return Map{{"id", id}, {"props", props}}; }

// Both result and error are written every time; a success carries a null error.
Map InvokeMethodResponseBody::toMap() const {
    return Map{{"control_id", controlId}, {"call_id", callId}, {"result", result}, {"error", optionalText(error)}};
}

RegisterClientResponseBody RegisterClientResponseBody::fromJson(const Map& body) {
    const BodyReader r("RegisterClientResponseBody", body);
    RegisterClientResponseBody b;
    b.sessionId = r.optionalText("session_id");
    // Unlike the two texts around it, the patch may be neither absent nor null, even when the body
    // reports an error.
    const Value& patch = r.required("page_patch");
    if (!patch.isMap()) r.wrongKind("page_patch", "Map", patch);
    b.pagePatch = patch.asMap();
    b.error = r.optionalText("error");
    return b;
}

// Checks only that the patch is a list; its elements are taken over unexamined.
PatchControlRequestBody PatchControlRequestBody::fromJson(const Map& body) {
    const BodyReader r("PatchControlRequestBody", body);
    PatchControlRequestBody b;
    b.id = r.requiredInt("id");
    const Value& patch = r.required("patch");
    if (!patch.isList()) r.wrongKind("patch", "List", patch);
    b.patch = patch.asList();
    return b;
}

InvokeMethodRequestBody InvokeMethodRequestBody::fromJson(const Map& body) {
    const BodyReader r("InvokeMethodRequestBody", body);
    InvokeMethodRequestBody b;
    b.controlId = r.requiredInt("control_id");
    b.callId = r.requiredText("call_id");
    b.name = r.requiredText("name");
    // Arguments may be of any kind and are passed on as received.
    b.args = body.get("args");
    // Tests for presence rather than null, so that an absent key keeps the default of 10 seconds
    // while a null reaches requiredInt() and throws.
    if (body.contains("timeout")) b.timeoutSeconds = r.requiredInt("timeout");
    return b;
}

SessionCrashedBody SessionCrashedBody::fromJson(const Map& body) {
    const BodyReader r("SessionCrashedBody", body);
    // Braced initialisers run left to right, so a bad message is reported before a bad fatal flag.
    return SessionCrashedBody{r.requiredText("message"), r.optionalBool("fatal", true)};
}

PythonOutputBody PythonOutputBody::fromJson(const Map& body) {
    const BodyReader r("PythonOutputBody", body);
    PythonOutputBody b;
    b.text = r.requiredText("text");
    b.isStderr = r.optionalBool("is_stderr", false);
    return b;
}

}  // namespace qm
