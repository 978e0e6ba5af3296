/*
 * Checks how messages and their bodies convert to and from the generic list and map values that
 * travel on the wire. Message tests cover the [action, body] pair in both directions, including
 * the texts given for refused lists. Outgoing bodies are filled in, turned into maps and compared
 * by key order and by value. Incoming bodies are read from maps, first with optional keys present
 * or absent, then with keys missing or of the wrong type, where the error must name the body and
 * the key.
 */
#include "protocol/bodies.h"
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace qm;

// The action is found by comparing numbers, so the real 5.0 selects action 5 while the text "1"
// matches nothing. Numbers just outside the range, 0 and 8, are refused with the same text as a
// non-number.
TEST(Message, FromListMatchesActionsByWireValue) {
    struct Case {
        Value list;
        std::optional<MessageAction> action;  // empty: refused
        std::string error;
    };
    const Case cases[] = {
        {List{1, Map{}}, MessageAction::registerClient, ""},
        {List{2, Map{{"id", 1}}}, MessageAction::patchControl, ""},
        {List{3, Map{}}, MessageAction::controlEvent, ""},  // client-to-backend actions still decode
        {List{4, Map{}}, MessageAction::updateControl, ""},
        {List{5.0, Map{}}, MessageAction::invokeControlMethod, ""},
        {List{7, Map{}}, MessageAction::pythonOutput, ""},
        {List{0, Map{}}, std::nullopt, "No element"},
        {List{8, Map{}}, std::nullopt, "No element"},
        {List{"1", Map{}}, std::nullopt, "No element"},
        {List{1}, std::nullopt, "A message is a list of [action, body], got 1 elements"},
        {List{1, Map{}, 3}, std::nullopt, "A message is a list of [action, body], got 3 elements"},
        {List{1, Value()}, std::nullopt, "type 'Null' is not a subtype of type 'Map'"},
        {Map{}, std::nullopt, "type 'Map' is not a subtype of type 'List'"},
    };
    for (const auto& c : cases) {
        if (c.action) {
            const Message m = Message::fromList(c.list);
            EXPECT_EQ(m.action, *c.action) << c.list.toString();
            // The body is wrapped in a Value so it can be compared with the second element of the
            // input list.
            EXPECT_EQ(Value(m.body), c.list.asList()[1]);
            continue;
        }
        try {
            (void)Message::fromList(c.list);
            ADD_FAILURE() << c.list.toString() << " accepted";
        } catch (const std::exception& e) {
            // Catches the common base class, so this table fixes the error texts but not the
            // exception types.
            EXPECT_EQ(e.what(), c.error) << c.list.toString();
        }
    }
}

// The action leaves as its number, 4 for updateControl, and reading the list back must give an
// equal body.
TEST(Message, ToListAndText) {
    const Message m{MessageAction::updateControl, Map{{"id", 3}, {"props", Map{{"value", "x"}}}}};
    EXPECT_EQ(m.toList(), Value(List{4, Map{{"id", 3}, {"props", Map{{"value", "x"}}}}}));
    EXPECT_EQ(Message::fromList(m.toList()).body, m.body);
    EXPECT_EQ(toString(MessageAction::invokeControlMethod), "MessageAction.invokeControlMethod");
    EXPECT_EQ(toString(MessageAction::registerClient), "MessageAction.registerClient");
}

namespace {
// Collects keys in iteration order, so the order a body writes them in can be compared with a
// literal list.
std::vector<std::string> keysOf(const Map& m) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : m) keys.push_back(k);
    return keys;
}
}  // namespace

TEST(Bodies, OutgoingBodiesWriteKeysInOrder) {
    PageMediaData media;
    // Four different numbers, so two swapped sides would show. They come out as top 1, right 2,
    // bottom 3 and left 4.
    media.padding = {1, 2, 3, 4};
    // Assigned from a whole number on purpose: the map must still hold a real, as the isDouble
    // check below confirms.
    media.devicePixelRatio = 2;
    media.orientation = PageOrientation::landscape;
    media.alwaysUse24HourFormat = true;
    const Map mediaMap = media.toMap();
    EXPECT_EQ(keysOf(mediaMap), (std::vector<std::string>{"padding", "view_padding", "view_insets", "device_pixel_ratio",
                                                          "orientation", "always_use_24_hour_format"}));
    EXPECT_EQ(keysOf(mediaMap.get("padding").asMap()), (std::vector<std::string>{"top", "right", "bottom", "left"}));
    EXPECT_EQ(mediaMap.get("padding"), Value(Map{{"top", 1.0}, {"right", 2.0}, {"bottom", 3.0}, {"left", 4.0}}));
    EXPECT_EQ(mediaMap.get("orientation"), Value("landscape"));
    EXPECT_TRUE(mediaMap.get("device_pixel_ratio").isDouble());
    EXPECT_NE(media, PageMediaData{});
    // A default-constructed body must still write an orientation, and it is portrait.
    EXPECT_EQ(PageMediaData{}.toMap().get("orientation"), Value("portrait"));

    // The keys are in a different order from the expected output, which shows that the body sets
    // its own order. "_c" must not be carried over, and several expected keys, such as "web", are
    // left out here.
    const Map pageProps{{"_c", "Page"}, {"height", 600.0}, {"route", "/"}, {"pwa", false}, {"width", 800.0},
                        {"media", mediaMap}, {"platform", "linux"}};
    RegisterClientRequestBody reg;
    // A path with a trailing slash and a third segment, both of which are dropped:
    // "/app/sub/page/" becomes "app/sub".
    reg.pageName = RegisterClientRequestBody::pageNameFromPath("/app/sub/page/");
    // Neither "embedded" nor "window" is in pageProps. They are expected below as the false and
    // the Window map passed here.
    reg.page = RegisterClientPage::fromPageProperties(pageProps, false, Map{{"_c", "Window"}, {"_i", 2}});
    const Map body = reg.toMap();
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"session_id", "page_name", "page"}));
    // An unset session id is still written, as null, so the key list stays the same with or
    // without one.
    EXPECT_TRUE(body.get("session_id").isNull());
    EXPECT_EQ(body.get("page_name"), Value("app/sub"));
    const Map& page = body.get("page").asMap();
    EXPECT_EQ(keysOf(page),
              (std::vector<std::string>{"route", "pwa", "web", "debug", "wasm", "test", "multi_view", "pyodide",
                                        "platform_brightness", "width", "height", "platform", "embedded", "window",
                                        "media"}));
    EXPECT_EQ(page.get("route"), Value("/"));
    EXPECT_TRUE(page.get("web").isNull());  // unset properties travel as null
    EXPECT_EQ(page.get("width"), Value(800.0));
    EXPECT_EQ(page.get("embedded"), Value(false));
    EXPECT_EQ(page.get("window"), Value(Map{{"_c", "Window"}, {"_i", 2}}));
    EXPECT_EQ(page.get("media"), Value(mediaMap));

    EXPECT_EQ(keysOf((ControlEventBody{5, "click", Value()}.toMap())), (std::vector<std::string>{"target", "name", "data"}));
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    EXPECT_EQ((UpdateControlBody{3, Map{{"value", "x"}}}.toMap()), (Map{{"id", 3}, {"props", Map{{"value", "x"}}}}));
    // A successful call still writes "error" as null, and a failed one, checked below, carries its
    // text there beside a null result.
    const Map ok = (InvokeMethodResponseBody{4, "c1", 42, std::nullopt}.toMap());
    EXPECT_EQ(keysOf(ok), (std::vector<std::string>{"control_id", "call_id", "result", "error"}));
    EXPECT_TRUE(ok.get("error").isNull());
    EXPECT_EQ((InvokeMethodResponseBody{4, "c1", Value(), "boom"}.toMap().get("error")), Value("boom"));
}

// The leading slash is dropped and at most two segments are kept, so "/a/b/c/d" gives "a/b". An
// empty segment counts as one of the two: after its first slash, "//a//" starts with an empty
// segment and then "a", which join as "/a".
TEST(Bodies, PageNameFromPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},       {"/", ""},           {"/app", "app"},   {"/app/", "app"},
        {"app/b", "app/b"}, {"/a/b/c/d", "a/b"}, {"//a//", "/a"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(RegisterClientRequestBody::pageNameFromPath(path), name) << path;
}

TEST(Bodies, IncomingBodiesHonourRequiredAndOptionalKeys) {
    // Successful reads.
    {
        // With neither key present, session id and error stay unset instead of failing the read.
        // An absent error counts as success, and so does an empty one in the check further down.
        const auto r = RegisterClientResponseBody::fromJson(Map{{"page_patch", Map{{"title", "x"}}}});
        EXPECT_FALSE(r.sessionId);
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.pagePatch, (Map{{"title", "x"}}));
        EXPECT_TRUE(r.succeeded());
        EXPECT_TRUE(RegisterClientResponseBody::fromJson(Map{{"page_patch", Map{}}, {"error", ""}}).succeeded());
        const auto e = RegisterClientResponseBody::fromJson(
            Map{{"session_id", "s1"}, {"page_patch", Map{}}, {"error", "denied"}});
        EXPECT_EQ(e.sessionId, "s1");
        EXPECT_EQ(e.error, "denied");
        // A non-empty error decides the outcome, even when a session id came with it.
        EXPECT_FALSE(e.succeeded());
    }
    {
        // The patch is handed on as the list it arrived as, without being interpreted at this
        // stage.
        const auto p = PatchControlRequestBody::fromJson(Map{{"id", 7}, {"patch", List{List{0}}}});
        EXPECT_EQ(p.id, 7);
        EXPECT_EQ(Value(p.patch), Value(List{List{0}}));
    }
    {
        const Map base{{"control_id", 3}, {"call_id", "c9"}, {"name", "focus"}};
        const auto noTimeout = InvokeMethodRequestBody::fromJson(base);
        // Ten seconds is the default when the key is absent. A timeout that is present but null is
        // refused, as the failure table below shows.
        EXPECT_EQ(noTimeout.timeoutSeconds, 10);
        EXPECT_TRUE(noTimeout.args.isNull());
        // Works on a copy, because base is const and holds just the three required keys.
        Map withTimeout = base;
        withTimeout.set("timeout", 2);
        withTimeout.set("args", Map{{"a", 1}});
        const auto two = InvokeMethodRequestBody::fromJson(withTimeout);
        EXPECT_EQ(two.timeoutSeconds, 2);
        EXPECT_EQ(two.args, Value(Map{{"a", 1}}));
        EXPECT_EQ(two.callId, "c9");
        EXPECT_EQ(two.name, "focus");
    }
    EXPECT_EQ(SessionCrashedBody::fromJson(Map{{"message", "boom"}}).message, "boom");
    {
        const auto out = PythonOutputBody::fromJson(Map{{"text", "hi\n"}});
        EXPECT_EQ(out.text, "hi\n");
        EXPECT_FALSE(out.isStderr);
        // Unlike a null timeout, a null flag is accepted here and reads as false.
        EXPECT_FALSE(PythonOutputBody::fromJson(Map{{"text", "x"}, {"is_stderr", Value()}}).isStderr);
        EXPECT_TRUE(PythonOutputBody::fromJson(Map{{"text", "x"}, {"is_stderr", true}}).isStderr);
    }

    // Failed reads: every one names the body and the key.
    struct Failure {
        // The read is wrapped in a function so that it throws inside the loop's try block and not
        // while the table is being built.
        std::function<void()> read;
        std::string error;
    };
    const Map invoke{{"control_id", 3}, {"call_id", "c9"}, {"name", "focus"}};
    // Takes the map by value, so each case changes its own copy and the shared one keeps its three
    // valid keys.
    auto with = [](Map m, std::string key, Value v) {
        m.set(std::move(key), std::move(v));
        return m;
    };
    // A key that is missing and a key of the wrong type give different texts: "missing required
    // key" against "must be X, not Y". Numbers are not converted either, so a timeout of 2.5 is
    // refused as a double instead of being cut to 2.
    const Failure failures[] = {
        {[] { RegisterClientResponseBody::fromJson(Map{{"session_id", "s"}}); },
         "RegisterClientResponseBody: missing required key \"page_patch\""},
        {[] { RegisterClientResponseBody::fromJson(Map{{"page_patch", Value()}}); },
         "RegisterClientResponseBody: \"page_patch\" must be Map, not Null"},
        {[] { RegisterClientResponseBody::fromJson(Map{{"page_patch", Map{}}, {"error", 5}}); },
         "RegisterClientResponseBody: \"error\" must be String, not int"},
        {[] { PatchControlRequestBody::fromJson(Map{{"patch", List{}}}); },
         "PatchControlRequestBody: missing required key \"id\""},
        {[] { PatchControlRequestBody::fromJson(Map{{"id", "1"}, {"patch", List{}}}); },
         "PatchControlRequestBody: \"id\" must be int, not String"},
        {[] { PatchControlRequestBody::fromJson(Map{{"id", 1}, {"patch", Map{}}}); },
         "PatchControlRequestBody: \"patch\" must be List, not Map"},
        {[&] { InvokeMethodRequestBody::fromJson(with(invoke, "timeout", Value())); },
         "InvokeMethodRequestBody: \"timeout\" must be int, not Null"},
        {[&] { InvokeMethodRequestBody::fromJson(with(invoke, "timeout", 2.5)); },
         "InvokeMethodRequestBody: \"timeout\" must be int, not double"},
        {[&] { InvokeMethodRequestBody::fromJson(with(invoke, "call_id", 1)); },
         "InvokeMethodRequestBody: \"call_id\" must be String, not int"},
        {[] { InvokeMethodRequestBody::fromJson(Map{{"call_id", "c"}, {"name", "n"}}); },
         "InvokeMethodRequestBody: missing required key \"control_id\""},
        {[] { SessionCrashedBody::fromJson(Map{}); }, "SessionCrashedBody: missing required key \"message\""},
        {[] { PythonOutputBody::fromJson(Map{{"is_stderr", true}}); },
         "PythonOutputBody: missing required key \"text\""},
        {[] { PythonOutputBody::fromJson(Map{{"text", "x"}, {"is_stderr", "yes"}}); },
         "PythonOutputBody: \"is_stderr\" must be bool, not String"},
    };
    for (const auto& f : failures) {
        try {
            f.read();
            ADD_FAILURE() << "accepted; expected " << f.error;
        } catch (const TypeError& e) {
            // Failed reads must throw TypeError. Another exception type would leave the loop and
            // fail the test without comparing its text.
            EXPECT_EQ(e.what(), f.error);
        }
    }
}
