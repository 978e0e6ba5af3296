#pragma once
// Rich-text spans: the "spans" child controls of a text control turned into a tree of
// plain values a renderer can walk. Spans are not widgets: a change of a span rebuilds the
// text that holds it. What a span does when tapped or hovered is decided here; running it
// (opening URLs, client actions, sending events) is the renderer's job through SpanHandlers.

#include "core/control.h"
#include "parsers/misc_values.h"
#include "parsers/text_style.h"
#include "parsers/theme_colors.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct TextSpan {
    std::string text;  // drawn before the children
    std::optional<TextStyle> style;  // merged onto the enclosing span's style
    std::vector<TextSpan> children;
    bool spellOut = false;
    std::optional<std::string> semanticsLabel;

    std::optional<Url> url;
    Value actions;  // client actions run on tap
    bool clickable = false;  // has a tap recognizer
    bool sendsClick = false;
    bool sendsEnter = false;
    bool sendsExit = false;
    // true: the click cursor; false: the cursor of the surrounding text.
    bool clickCursor = false;

    // The span control the events belong to.
    std::weak_ptr<Control> control;
};

// Sends one event of a span control; the text control's sender triggers it on the control.
using SpanEventSender = std::function<void(Control& span, const std::string& event)>;

// Parses each visible span control (marking it to rebuild its parent) and drops spans that
// carry neither text nor children. Without a sender no span reacts to taps or hover.
std::vector<TextSpan> parseTextSpans(const std::vector<ControlPtr>& spans, const ThemeColors* theme,
                                     bool hasSender);
// The "spans" children of a text control.
std::vector<TextSpan> getTextSpans(const Control& text, const ThemeColors* theme, bool hasSender);

// What runs a tap; empty functions are skipped (no context: no client actions).
struct SpanHandlers {
    std::function<void(const Url&)> openUrl;
    std::function<void(const Value& actions)> runActions;
    SpanEventSender send;
};

// A tap on a clickable span: open the URL, then run the client actions, then send "click".
void tapSpan(const TextSpan& span, const SpanHandlers& handlers);
// The mouse entering (entered = true) or leaving a span: "enter" / "exit" when announced.
void hoverSpan(const TextSpan& span, bool entered, const SpanHandlers& handlers);

// The span's own text and all its descendants' texts in order.
std::string spanPlainText(const TextSpan& span);

}  // namespace qm
