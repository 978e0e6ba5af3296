/*
 * Converts span controls into a tree of TextSpan values and later routes taps and hovers on them.
 * parseTextSpans and parseSpan call each other to descend the tree, and parseSpan settles up front
 * which events a span may send. tapSpan and hoverSpan then only consult those flags and the
 * handlers, reaching the control through a weak pointer.
 */
#include "parsers/text_spans.h"

#include "parsers/literals.h"

namespace qm {

namespace {

std::optional<TextSpan> parseSpan(const ControlPtr& control, const ThemeColors* theme, bool hasSender) {
    // A span draws inside its parent's text, so its changes must rebuild that text.
    control->setNotifyParent(true);

    TextSpan span;
    span.text = control->get<std::string>("text", "");
    span.style = parseTextStyle(control->get("style"), theme);
    span.spellOut = parseBool(control->get("spell_out"), false);
    if (const Value& label = control->get("semantics_label"); !label.isNull()) span.semanticsLabel = parseString(label);
    span.children = parseTextSpans(control->children("spans"), theme, hasSender);
    span.control = control;

    span.url = parseUrl(control->get("url"));
    span.actions = control->get("action");
    const bool enabled = !control->disabled() && hasSender;
    const bool onClick = control->hasEventHandler("click");
    // A URL or client actions make a span clickable even without a "click" handler. A span with
    // only a URL thus has clickable true and sendsClick false: a tap opens the link and sends
    // nothing.
    span.clickable = enabled && (onClick || span.url || !span.actions.isNull());
    span.sendsClick = span.clickable && onClick;
    span.sendsEnter = enabled && control->hasEventHandler("enter");
    span.sendsExit = enabled && control->hasEventHandler("exit");
    span.clickCursor = (onClick && enabled) || span.clickable;

    // Tested after the children are parsed, so a textless span whose children were all dropped
    // goes too. Its control is already set to notify the parent, so text it gains later can still
    // bring it back.
    if (span.text.empty() && span.children.empty()) return std::nullopt;
    return span;
}

}  // namespace

std::vector<TextSpan> parseTextSpans(const std::vector<ControlPtr>& spans, const ThemeColors* theme, bool hasSender) {
    std::vector<TextSpan> out;
    out.reserve(spans.size());
    for (const ControlPtr& c : spans)
        if (c && c->visible())
            if (auto span = parseSpan(c, theme, hasSender)) out.push_back(std::move(*span));
    return out;
}

std::vector<TextSpan> getTextSpans(const Control& text, const ThemeColors* theme, bool hasSender) {
    return parseTextSpans(text.children("spans"), theme, hasSender);
}

void tapSpan(const TextSpan& span, const SpanHandlers& handlers) {
    if (!span.clickable) return;
    if (span.url && handlers.openUrl) handlers.openUrl(*span.url);
    if (!span.actions.isNull() && handlers.runActions) handlers.runActions(span.actions);
    // The span does not own its control. If the control is gone by the time of the tap, only the
    // event is lost; the URL and actions above have already been handled.
    if (span.sendsClick && handlers.send)
        if (ControlPtr c = span.control.lock()) handlers.send(*c, "click");
}

void hoverSpan(const TextSpan& span, bool entered, const SpanHandlers& handlers) {
    if (!(entered ? span.sendsEnter : span.sendsExit) || !handlers.send) return;
    if (ControlPtr c = span.control.lock()) handlers.send(*c, entered ? "enter" : "exit");
}

// Walks depth first, parent before children: "a" holding "b" (which holds "c") and "d" gives
// "abcd". Semantics labels are not included.
std::string spanPlainText(const TextSpan& span) {
    std::string out = span.text;
    for (const TextSpan& child : span.children) out += spanPlainText(child);
    return out;
}

}  // namespace qm
