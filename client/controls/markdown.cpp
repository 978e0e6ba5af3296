// Markdown documents: parsed by md4c into a rich-text document, with code blocks coloured
// by a small highlighter of our own and formulas shown as monospace text (no typesetter).

#include "controls/image_loader.h"
#include "parsers/control_parsers.h"
#include "parsers/image_source.h"
#include "parsers/style_markdown.h"
#include "parsers/theme.h"
#include "protocol/debug.h"
#include "render/accessibility.h"
#include "render/control_widget.h"
#include "render/items/painted_box.h"

#include <md4c.h>

#include <QAbstractTextDocumentLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSvgRenderer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <set>

namespace qm {

// Where relative image paths resolve, as for every image source; defined with the image
// controls, whose file may include the session core (its Brightness clashes with the theme's).
QUrl mediaPageUrl(const Control& c);
std::string mediaAssetsDir(const Control& c);

namespace {

// ---- code highlighting -----------------------------------------------------------------------------

struct CodeColors {
    // Fills the one-cell table that leaveBlock builds around a code block.
    QColor background;
    // Set once on the surrounding pre element. Runs that get no span of their own inherit it, so a
    // class missing from the map below simply shows in this colour.
    QColor text;
    std::map<std::string, QColor, std::less<>> classes;  // "keyword", "string", "comment", "number", "built_in", "title"
};

// The named themes the highlighter knows.
const std::map<std::string, CodeColors, std::less<>>& builtinCodeThemes() {
    // Built on the first call and shared from then on, so callers that want to change a theme must
    // copy the entry first, as MarkdownControl::build does. The std::less<> comparator lets find,
    // count and at take a string_view or another string type without building a key.
    static const std::map<std::string, CodeColors, std::less<>> themes = {
        {"github", {QColor("#f6f8fa"), QColor("#24292e"),
                    {{"keyword", QColor("#d73a49")}, {"string", QColor("#032f62")}, {"comment", QColor("#6a737d")},
                     {"number", QColor("#005cc5")}, {"built_in", QColor("#e36209")}, {"title", QColor("#6f42c1")}}}},
        {"monokai", {QColor("#272822"), QColor("#f8f8f2"),
                     {{"keyword", QColor("#f92672")}, {"string", QColor("#e6db74")}, {"comment", QColor("#75715e")},
                      {"number", QColor("#ae81ff")}, {"built_in", QColor("#66d9ef")}, {"title", QColor("#a6e22e")}}}},
        {"atom-one-dark", {QColor("#282c34"), QColor("#abb2bf"),
                           {{"keyword", QColor("#c678dd")}, {"string", QColor("#98c379")}, {"comment", QColor("#5c6370")},
                            {"number", QColor("#d19a66")}, {"built_in", QColor("#e6c07b")}, {"title", QColor("#61aeee")}}}},
        {"atom-one-light", {QColor("#fafafa"), QColor("#383a42"),
                            {{"keyword", QColor("#a626a4")}, {"string", QColor("#50a14f")}, {"comment", QColor("#a0a1a7")},
                             {"number", QColor("#986801")}, {"built_in", QColor("#c18401")}, {"title", QColor("#4078f2")}}}},
        {"dracula", {QColor("#282a36"), QColor("#f8f8f2"),
                     {{"keyword", QColor("#ff79c6")}, {"string", QColor("#f1fa8c")}, {"comment", QColor("#6272a4")},
                      {"number", QColor("#bd93f9")}, {"built_in", QColor("#8be9fd")}, {"title", QColor("#50fa7b")}}}},
    };
    return themes;
}

// Passed to parseMarkdownCodeTheme as the test for a theme name. It reads the same map that build
// later queries with at(), so a theme added to the map is recognised here without further work.
bool isBuiltinCodeTheme(std::string_view name) { return builtinCodeThemes().count(name) > 0; }

// What highlight needs to know about a language: two word lists and the comment forms. Strings,
// numbers and call names are found by the same rules for every language and need no entry here.
struct Language {
    std::set<std::string, std::less<>> keywords;
    std::set<std::string, std::less<>> builtins;
    std::string lineComment;  // empty: none
    bool blockComments = false;
};

// Looks up the language named on a code fence. The match is exact and the names are lower case, so
// the caller has to lower the name first, as enterBlock does. The result points at a
// function-local static and stays valid for the whole run. An unknown name gives nullptr, which
// highlight takes as "escape but do not colour".
const Language* languageFor(std::string_view name) {
    static const Language python{{"and", "as", "assert", "async", "await", "break", "class", "continue", "def", "del",
                                  "elif", "else", "except", "False", "finally", "for", "from", "global", "if", "import",
                                  "in", "is", "lambda", "None", "nonlocal", "not", "or", "pass", "raise", "return",
                                  "True", "try", "while", "with", "yield"},
                                 {"print", "len", "range", "int", "str", "float", "list", "dict", "set", "tuple", "self",
                                  "open", "super", "isinstance"},
                                 "#", false};
    static const Language cLike{{"auto", "break", "case", "catch", "class", "const", "constexpr", "continue", "default",
                                 "delete", "do", "else", "enum", "export", "extends", "false", "final", "for", "fn",
                                 "func", "function", "if", "import", "let", "mut", "namespace", "new", "null", "nullptr",
                                 "package", "private", "protected", "public", "return", "static", "struct", "switch",
                                 "template", "this", "throw", "true", "try", "typedef", "typename", "using", "var",
                                 "virtual", "void", "while", "impl", "pub", "use", "match", "interface", "type", "go",
                                 "defer", "chan", "select", "async", "await", "yield", "const", "of"},
                                {"int", "char", "bool", "double", "float", "long", "short", "unsigned", "string",
                                 "std", "console", "String", "System", "i32", "i64", "u8", "usize", "f64", "Vec", "fmt"},
                                "//", true};
    static const Language shell{{"if", "then", "else", "elif", "fi", "for", "while", "do", "done", "case", "esac",
                                 "function", "in", "return", "export", "local"},
                                {"echo", "cd", "ls", "cat", "grep", "sed", "awk", "printf", "read", "set"},
                                "#", false};
    static const Language json{{"true", "false", "null"}, {}, "", false};
    // Several names share one entry where the rough word lists are close enough. yaml and toml
    // borrow the shell entry, so they get # comments but also its keywords: a bare word such as
    // "in" is coloured there too.
    static const std::map<std::string, const Language*, std::less<>> byName = {
        {"python", &python}, {"py", &python},       {"c", &cLike},          {"cpp", &cLike},     {"c++", &cLike},
        {"java", &cLike},    {"javascript", &cLike}, {"js", &cLike},        {"typescript", &cLike}, {"ts", &cLike},
        {"go", &cLike},      {"rust", &cLike},       {"rs", &cLike},        {"kotlin", &cLike},  {"swift", &cLike},
        {"csharp", &cLike},     {"cs", &cLike},        {"bash", &shell},    {"sh", &shell},
        {"shell", &shell},   {"json", &json},        {"yaml", &shell},      {"toml", &shell},
    };
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

// Besides <, > and & this also escapes the double quote, which the builder relies on when it puts
// link targets and image names inside double-quoted attributes.
QString escapeHtml(const QString& s) { return s.toHtmlEscaped(); }

// Escapes the text on both paths, so callers pass raw code and must not escape it beforehand. A
// class without a valid colour yields the bare text, with no span around it.
QString span(const QString& text, const CodeColors& colors, std::string_view cls) {
    auto it = colors.classes.find(cls);
    if (it == colors.classes.end() || !it->second.isValid()) return escapeHtml(text);
    // Both values go into a single arg() call, which replaces all markers in one pass. With
    // chained calls, a "%2" in a colour or text inserted first would be taken for a marker by the
    // next call.
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(it->second.name(), escapeHtml(text));
}

// One pass over the code: comments, strings, numbers and words, each coloured by class.
QString highlight(const QString& code, const Language* lang, const CodeColors& colors) {
    // Still escaped: the result goes straight into the HTML whether or not the language is known.
    if (!lang) return escapeHtml(code);
    QString out;
    const qsizetype n = code.size();
    qsizetype i = 0;
    // The empty check matters because a language without line comments has an empty marker, which
    // would match at every position. At a newline the comment branch would then find its end at i
    // itself, and the loop would never advance.
    auto startsWith = [&](qsizetype at, const QString& what) { return !what.isEmpty() && code.mid(at, what.size()) == what; };
    const QString line = QString::fromStdString(lang->lineComment);
    // Each branch takes at least one character and leaves i just past what it took. The order
    // decides what wins: a comment marker inside a string is never seen, because the string branch
    // has already consumed it, and likewise a quote inside a comment.
    while (i < n) {
        const QChar ch = code[i];
        if (startsWith(i, line)) {
            // The newline stays outside the comment and is copied by the last branch on the next
            // round. On the final line there may be none, and the comment runs to the end of the
            // code.
            qsizetype end = code.indexOf('\n', i);
            if (end < 0) end = n;
            out += span(code.mid(i, end - i), colors, "comment");
            i = end;
        } else if (lang->blockComments && startsWith(i, "/*")) {
            qsizetype end = code.indexOf("*/", i + 2);
            end = end < 0 ? n : end + 2;
            out += span(code.mid(i, end - i), colors, "comment");
            i = end;
        } else if (ch == '"' || ch == '\'' || ch == '`') {
            // A backslash steps over the character after it, so in "a\"b" the middle quote does
            // not end the string. An unescaped newline does end it, which keeps a lone apostrophe
            // from colouring more than the rest of its line.
            qsizetype j = i + 1;
            while (j < n && code[j] != ch && code[j] != '\n') j += code[j] == '\\' ? 2 : 1;
            // Takes in the closing quote or newline. The clamp is needed because a backslash as
            // the last character moves j to n + 1, past the end of the code.
            j = std::min(n, j + 1);
            out += span(code.mid(i, j - i), colors, "string");
            i = j;
        } else if (ch.isDigit()) {
            // Letters, dots and underscores are taken along, so 0x1F, 3.14f and 1_000 are each one
            // run. A sign ends the run: 1e-3 becomes the numbers 1e and 3 with a plain minus
            // between them. Digits within a name such as x1 never get here, as the word branch
            // takes them.
            qsizetype j = i;
            while (j < n && (code[j].isLetterOrNumber() || code[j] == '.' || code[j] == '_')) ++j;
            out += span(code.mid(i, j - i), colors, "number");
            i = j;
        } else if (ch.isLetter() || ch == '_') {
            qsizetype j = i;
            while (j < n && (code[j].isLetterOrNumber() || code[j] == '_')) ++j;
            const QString word = code.mid(i, j - i);
            const std::string w = word.toStdString();
            // The first match wins. With Python, "print(" is a built_in although a bracket
            // follows, while "foo(" is a title. The bracket must follow directly: in "foo (" the
            // name stays plain.
            if (lang->keywords.count(w)) out += span(word, colors, "keyword");
            else if (lang->builtins.count(w)) out += span(word, colors, "built_in");
            else if (j < n && code[j] == '(') out += span(word, colors, "title");
            else out += escapeHtml(word);
            i = j;
        } else {
            out += escapeHtml(QString(ch));
            ++i;
        }
    }
    return out;
}

// ---- markdown to rich text ---------------------------------------------------------------------------

QString css(const TextStyle& s) {
    // Fields that are not set write nothing, so the element keeps what it inherits. Every
    // declaration ends in a semicolon, which lets callers join the result to other CSS: size 14
    // with italic false gives "font-size:14px;font-style:normal;".
    QString out;
    if (s.size) out += QStringLiteral("font-size:%1px;").arg(*s.size);
    if (s.weight) out += QStringLiteral("font-weight:%1;").arg(*s.weight);
    // A false value is written out rather than skipped, since it has to undo the slant of an
    // enclosing <i>.
    if (s.italic) out += *s.italic ? "font-style:italic;" : "font-style:normal;";
    if (s.fontFamily) out += QStringLiteral("font-family:'%1';").arg(*s.fontFamily);
    if (s.color) out += QStringLiteral("color:%1;").arg(s.color->name());
    if (s.bgcolor) out += QStringLiteral("background-color:%1;").arg(s.bgcolor->name());
    return out;
}

// Everything HtmlBuilder needs besides the text itself. MarkdownControl::build fills it completely
// before parsing starts, and the builder only reads it.
struct RenderOptions {
    MarkdownStyleSheet sheet;
    CodeColors code;
    std::optional<TextStyle> latexStyle;
    // Multiplies the formula font size. At exactly 1.0 no size is written, so the formula keeps
    // the size of latexStyle or of the surrounding text.
    double latexScale = 1.0;
    bool softLineBreak = false;
    // When true a code block is as wide as its longest line; when false its table is stretched to
    // the full width.
    bool fitContent = true;
    QString codeCss;  // the code style sheet's text style for code blocks
    QColor linkColor;
    // The resource name of a loaded picture for an image source, or empty while it loads or failed.
    std::function<QString(const std::string& src)> imageResource;
};

// Turns Markdown into the HTML subset that QTextDocument reads. md4c walks the text and calls back
// for each block, span and piece of text, and the handlers append tags to html_ in that order.
// Code blocks are the exception: their text is gathered first and written when the block ends.
// html_ is not cleared between runs, so one builder serves one document.
class HtmlBuilder {
public:
    explicit HtmlBuilder(const RenderOptions& o) : o_(o) {}

    QString build(const std::string& markdown, unsigned flags) {
        // The braces zero the whole struct. md4c expects abi_version to be 0, and the optional
        // callbacks not set here must be null.
        MD_PARSER parser{};
        parser.flags = flags;
        // md4c is a C library and takes plain function pointers, so these lambdas capture nothing
        // and find the builder through the user pointer given to md_parse. The handlers return 0
        // throughout; any other value would stop the parse and lead to the fallback below.
        parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) { return self(u).enterBlock(t, d); };
        parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) { return self(u).leaveBlock(t, d); };
        parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) { return self(u).enterSpan(t, d); };
        parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) { return self(u).leaveSpan(t, d); };
        parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) { return self(u).text(t, s, n); };
        if (md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, this) != 0) {
            // A document never fails the page: what could not be parsed is shown as it was written.
            debugPrint("Markdown: parse failed; showing the text as written");
            // Whatever html_ holds by now is dropped, so no half-open tags get out. Escaping comes
            // before the newline replacement, as the inserted <br> would otherwise be escaped as
            // well.
            return "<p>" + escapeHtml(QString::fromStdString(markdown)).replace('\n', "<br>") + "</p>";
        }
        return html_;
    }

private:
    static HtmlBuilder& self(void* u) { return *static_cast<HtmlBuilder*>(u); }
    // An element the style sheet does not mention gets an empty style attribute, which has no
    // effect.
    QString textCss(const char* element) const {
        auto it = o_.sheet.textStyles.find(element);
        return it == o_.sheet.textStyles.end() ? QString() : css(it->second);
    }
    static QString attr(const MD_ATTRIBUTE& a) {
        // An md4c attribute is a pointer and a length into text that is not null-terminated, so
        // the size has to be passed along.
        return QString::fromUtf8(a.text, static_cast<qsizetype>(a.size));
    }

    // Opens the tag for a block. The real type behind detail depends on the block type, so each
    // cast must match its case. Every tag opened here needs its counterpart in leaveBlock.
    int enterBlock(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_QUOTE: html_ += "<blockquote>"; break;
        case MD_BLOCK_UL: html_ += "<ul>"; break;
        // Keeps the number the list was written with: a list beginning with "3." counts on from 3.
        case MD_BLOCK_OL: html_ += QStringLiteral("<ol start=\"%1\">").arg(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start); break;
        case MD_BLOCK_LI: {
            html_ += "<li>";
            auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            // The mark is the character between the brackets: a space gives the empty box, and x
            // or X the ticked one.
            if (li->is_task) html_ += (li->task_mark == ' ' ? QStringLiteral("\u2610 ") : QStringLiteral("\u2611 "));
            break;
        }
        case MD_BLOCK_HR: html_ += "<hr>"; break;
        case MD_BLOCK_H: {
            // The level runs from 1 to 6 and forms both the tag and the style sheet key, so level
            // 2 looks up "h2".
            const unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
            const std::string tag = "h" + std::to_string(level);
            html_ += QStringLiteral("<h%1 style=\"%2\">").arg(level).arg(textCss(tag.c_str()));
            break;
        }
        case MD_BLOCK_CODE: {
            auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
            // Nothing is written yet. From here text() gathers the code in codeText_, and
            // leaveBlock emits it all at once, because highlight has to see the whole block to
            // find comments that span lines. "Python" is lowered to "python" to match the names in
            // languageFor.
            codeLanguage_ = attr(code->lang).trimmed().toLower().toStdString();
            inCode_ = true;
            codeText_.clear();
            break;
        }
        case MD_BLOCK_HTML: inHtmlBlock_ = true; break;
        case MD_BLOCK_P: html_ += QStringLiteral("<p style=\"%1\">").arg(textCss("p")); break;
        case MD_BLOCK_TABLE:
            html_ += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" style=\"border-collapse:collapse;border-color:#c0c0c0\">";
            break;
        case MD_BLOCK_THEAD: inHead_ = true; break;
        case MD_BLOCK_TBODY: break;
        case MD_BLOCK_TR: html_ += "<tr>"; break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            auto* cell = static_cast<MD_BLOCK_TD_DETAIL*>(detail);
            // Columns without an alignment marker fall through to left.
            const char* align = cell->align == MD_ALIGN_CENTER ? "center" : cell->align == MD_ALIGN_RIGHT ? "right" : "left";
            if (type == MD_BLOCK_TH) {
                html_ += QStringLiteral("<th align=\"%1\" style=\"%2\">").arg(align, textCss("table_head"));
            } else {
                html_ += QStringLiteral("<td align=\"%1\" style=\"%2\">").arg(align, textCss("table_body"));
            }
            break;
        }
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_QUOTE: html_ += "</blockquote>"; break;
        case MD_BLOCK_UL: html_ += "</ul>"; break;
        case MD_BLOCK_OL: html_ += "</ol>"; break;
        case MD_BLOCK_LI: html_ += "</li>"; break;
        case MD_BLOCK_HR: break;
        case MD_BLOCK_H: html_ += QStringLiteral("</h%1>").arg(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level); break;
        case MD_BLOCK_CODE: {
            inCode_ = false;
            // md4c ends each code line with a newline, the last one too. Left in, it would show as
            // an empty line at the bottom of the box.
            if (codeText_.endsWith('\n')) codeText_.chop(1);
            // A one-cell table is the rich-text block that carries a background and padding.
            html_ += QStringLiteral("<table %1cellspacing=\"0\" cellpadding=\"8\" bgcolor=\"%2\">"
                                    "<tr><td><pre style=\"color:%3;font-family:'DejaVu Sans Mono',monospace;%4\">%5</pre></td></tr></table>")
                         .arg(o_.fitContent ? QString() : QStringLiteral("width=\"100%\" "), o_.code.background.name(),
                              o_.code.text.name(), o_.codeCss,
                              highlight(codeText_, languageFor(codeLanguage_), o_.code));
            break;
        }
        case MD_BLOCK_HTML: inHtmlBlock_ = false; break;
        case MD_BLOCK_P: html_ += "</p>"; break;
        case MD_BLOCK_TABLE: html_ += "</table>"; break;
        case MD_BLOCK_THEAD: inHead_ = false; break;
        case MD_BLOCK_TBODY: break;
        case MD_BLOCK_TR: html_ += "</tr>"; break;
        case MD_BLOCK_TH: html_ += "</th>"; break;
        case MD_BLOCK_TD: html_ += "</td>"; break;
        }
        return 0;
    }

    // Opens the tag for inline markup. Spans nest, and leaveSpan has to close exactly what was
    // opened here.
    int enterSpan(MD_SPANTYPE type, void* detail) {
        switch (type) {
        case MD_SPAN_EM: html_ += QStringLiteral("<i style=\"%1\">").arg(textCss("em")); break;
        case MD_SPAN_STRONG: html_ += QStringLiteral("<b style=\"%1\">").arg(textCss("strong")); break;
        case MD_SPAN_DEL: html_ += "<s>"; break;
        case MD_SPAN_U: html_ += "<u>"; break;
        case MD_SPAN_CODE:
            // The style sheet's CSS comes after the default font, so a font family set for "code"
            // replaces it.
            html_ += QStringLiteral("<code style=\"font-family:'DejaVu Sans Mono',monospace;%1\">").arg(textCss("code"));
            break;
        case MD_SPAN_A: {
            auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
            // The target is escaped because it stands inside a quoted attribute. One arg() call
            // keeps percent sequences in a URL, such as %20, from being taken as markers.
            html_ += QStringLiteral("<a href=\"%1\" style=\"color:%2;%3\">")
                         .arg(escapeHtml(attr(a->href)), o_.linkColor.name(), textCss("a"));
            break;
        }
        case MD_SPAN_IMG: {
            auto* img = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            // Asking for the name may start a download as a side effect. In that case the name is
            // empty for now, and the document is built again once the picture has arrived.
            const QString name = o_.imageResource ? o_.imageResource(attr(img->src).toStdString()) : QString();
            // A picture that is not there (yet) is shown by its description.
            if (!name.isEmpty()) html_ += QStringLiteral("<img src=\"%1\">").arg(escapeHtml(name));
            else html_ += "<i>[";
            // The description arrives through text() between enterSpan and leaveSpan. These two
            // flags tell text() whether to drop it and leaveSpan whether to close the bracket. A
            // missing picture written as ![cat](x.png) comes out as <i>[cat]</i>.
            inImage_ = true;
            imageShown_ = !name.isEmpty();
            break;
        }
        case MD_SPAN_LATEXMATH:
        case MD_SPAN_LATEXMATH_DISPLAY: {
            // No typesetter is available: formulas keep their source, in monospace.
            QString style = "font-family:'DejaVu Sans Mono',monospace;";
            if (o_.latexStyle) style += css(*o_.latexStyle);
            if (o_.latexScale != 1.0) {
                // The scaled size is written after the style's own and therefore wins. Size 20
                // with scale 1.5 gives 30px; with no size set, 14 is the base and the same scale
                // gives 21px.
                const double base = o_.latexStyle && o_.latexStyle->size ? *o_.latexStyle->size : 14.0;
                style += QStringLiteral("font-size:%1px;").arg(base * o_.latexScale);
            }
            // Puts a display formula on its own line; leaveSpan adds the break after it.
            if (type == MD_SPAN_LATEXMATH_DISPLAY) html_ += "<br>";
            html_ += QStringLiteral("<span style=\"%1\">").arg(style);
            break;
        }
        case MD_SPAN_WIKILINK: break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type, void*) {
        switch (type) {
        case MD_SPAN_EM: html_ += "</i>"; break;
        case MD_SPAN_STRONG: html_ += "</b>"; break;
        case MD_SPAN_DEL: html_ += "</s>"; break;
        case MD_SPAN_U: html_ += "</u>"; break;
        case MD_SPAN_CODE: html_ += "</code>"; break;
        case MD_SPAN_A: html_ += "</a>"; break;
        case MD_SPAN_IMG:
            // Goes by the choice enterSpan stored instead of looking the picture up again, so the
            // opening and closing parts always fit together.
            if (!imageShown_) html_ += "]</i>";
            inImage_ = false;
            break;
        case MD_SPAN_LATEXMATH: html_ += "</span>"; break;
        case MD_SPAN_LATEXMATH_DISPLAY: html_ += "</span><br>"; break;
        case MD_SPAN_WIKILINK: break;
        }
        return 0;
    }

    // Receives the text between the tags. The two early returns come before the switch: the
    // description of a visible picture is dropped, and block code is set aside for highlight.
    int text(MD_TEXTTYPE type, const MD_CHAR* s, MD_SIZE n) {
        const QString t = QString::fromUtf8(s, static_cast<qsizetype>(n));
        if (inImage_ && imageShown_) return 0;
        if (inCode_) {
            // Kept raw on purpose: highlight escapes it later, and doing so here too would make
            // "&lt;" appear in the code.
            codeText_ += t;
            return 0;
        }
        switch (type) {
        // CommonMark asks for the replacement character wherever the source holds a null
        // character.
        case MD_TEXT_NULLCHAR: html_ += QChar(0xFFFD); break;
        case MD_TEXT_BR: html_ += "<br>"; break;
        case MD_TEXT_SOFTBR: html_ += o_.softLineBreak ? "<br>" : " "; break;
        // Raw HTML is shown as written, never interpreted: the document is data, not markup.
        case MD_TEXT_HTML: html_ += escapeHtml(t); break;
        // An entity such as &copy; passes through unchanged, as the rich-text parser decodes it.
        // Escaped, it would show its source instead of the character.
        case MD_TEXT_ENTITY: html_ += t; break;
        default: html_ += escapeHtml(t); break;
        }
        return 0;
    }

    // A reference, not a copy: the options must outlive the builder.
    const RenderOptions& o_;
    QString html_;
    bool inCode_ = false;
    bool inHtmlBlock_ = false;
    bool inHead_ = false;
    bool inImage_ = false;
    // Has a meaning only while inImage_ is true; it keeps its last value afterwards.
    bool imageShown_ = false;
    std::string codeLanguage_;
    QString codeText_;
};

// Formula spans are on for every document. The two GitHub sets add md4c's GitHub dialect, which
// brings tables, task lists, strikethrough and bare links. With no set given, both comparisons are
// false and the flags stay at CommonMark plus formulas.
unsigned flagsFor(std::optional<MarkdownExtensionSet> set) {
    unsigned flags = MD_FLAG_LATEXMATHSPANS;
    if (set == MarkdownExtensionSet::GitHubFlavored || set == MarkdownExtensionSet::GitHubWeb)
        flags |= MD_DIALECT_GITHUB;
    return flags;
}

// ---- the item ----------------------------------------------------------------------------------------

// A laid-out rich-text document; links answer taps.
class MarkdownItem final : public PaintedBox {
    Q_OBJECT
public:
    explicit MarkdownItem(QQuickItem* parent = nullptr) : PaintedBox(parent) {
        setAcceptedMouseButtons(Qt::LeftButton);
        // QTextDocument has a margin of its own by default; without it the text starts at the
        // item's edge and the measured size is that of the text.
        doc_.setDocumentMargin(0);
    }

    // Replaces the document, or returns early when nothing changed, which saves a parse and a
    // layout on rebuilds. The images are left out of the comparison because a picture's name
    // enters the HTML only once it is loaded, so its arrival changes html and gets past the check.
    void setContent(const QString& html, const QFont& font, const QColor& color, bool shrinkWrap,
                    const std::map<QString, QImage>& images) {
        if (html == html_ && font == doc_.defaultFont() && color == color_ && shrinkWrap == shrinkWrap_) return;
        // Registered before the HTML is set, so that the names in the <img> tags can be resolved
        // when the text is laid out.
        for (const auto& [name, image] : images) doc_.addResource(QTextDocument::ImageResource, QUrl(name), image);
        html_ = html;
        color_ = color;
        shrinkWrap_ = shrinkWrap;
        doc_.setDefaultFont(font);
        // A default style sheet applies only to HTML set after it, so this has to come before
        // setHtml.
        doc_.setDefaultStyleSheet(QStringLiteral("body{color:%1}").arg(color.name()));
        doc_.setHtml("<body>" + html + "</body>");
        markNeedsLayout();
        repaint();
    }
    void setOnTap(std::function<void(const QString& href)> onTap) { onTap_ = std::move(onTap); }
    // With a handler the text can be selected by dragging; the handler hears each finished
    // selection as (base, extent) character offsets and the selected text.
    using OnSelection = std::function<void(int base, int extent, const QString& text)>;
    // Passing an empty handler switches selecting off and removes a highlight that is still
    // showing.
    void setOnSelection(OnSelection onSelection) {
        onSelection_ = std::move(onSelection);
        if (!onSelection_ && base_ != extent_) {
            base_ = extent_ = 0;
            repaint();
        }
    }
    QString plainText() const { return doc_.toPlainText(); }
    // The links in reading order: (text, target); a link split across formats reads as one.
    std::vector<std::pair<QString, QString>> links() const {
        // Walks the fragments, the runs of equal format inside a block. "[a **b**](x)" gives two
        // fragments with target x, which are joined into one entry "a b". lastHref is cleared at
        // each new block, so the same target in the next paragraph starts its own entry. A
        // non-empty match therefore means out already has an entry to extend.
        std::vector<std::pair<QString, QString>> out;
        QString lastHref;
        for (QTextBlock b = doc_.begin(); b.isValid(); b = b.next(), lastHref.clear())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                const QString href = f.charFormat().isAnchor() ? f.charFormat().anchorHref() : QString();
                if (!href.isEmpty() && href == lastHref) out.back().first += f.text();
                else if (!href.isEmpty()) out.emplace_back(f.text(), href);
                lastHref = href;
            }
        return out;
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        // A text width of -1 tells QTextDocument not to wrap, which is what an unbounded parent
        // calls for.
        const double width = c.hasBoundedWidth() ? c.maxWidth : -1;
        doc_.setTextWidth(width);
        double w = width;
        // With a limit of 400 and an ideal width of 123.4 the item becomes 124 wide; an ideal
        // width of 500 is held at 400. Without shrink wrapping a bounded item takes all 400.
        // Rounding up keeps the last fraction of a glyph inside.
        if (width < 0 || shrinkWrap_) w = std::min(width < 0 ? 1e9 : width, std::ceil(doc_.idealWidth()));
        if (width >= 0 && !shrinkWrap_) w = width;
        // The height depends on the wrapping, so it is read only after setTextWidth.
        return c.constrain({w, std::ceil(doc_.size().height())});
    }
    void paint(QPainter& p, QSizeF size) const override {
        p.setRenderHint(QPainter::TextAntialiasing);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(QPointF(0, 0), size);
        // Used for text that names no colour of its own; colours given in the HTML take
        // precedence.
        context.palette.setColor(QPalette::Text, color_);
        // Equal offsets mean there is no selection. The extent may lie before the base after a
        // backward drag, which the cursor handles.
        if (base_ != extent_) {
            QTextCursor cursor(&doc_);
            cursor.setPosition(base_);
            cursor.setPosition(extent_, QTextCursor::KeepAnchor);
            QTextCharFormat selected;
            selected.setBackground(QColor(0x33, 0x99, 0xFF, 0x66));
            context.selections.push_back({cursor, selected});
        }
        doc_.documentLayout()->draw(&p, context);
    }

    void mousePressEvent(QMouseEvent* e) override {
        // Qt Quick sends the move and release only to an item that accepted the press. With
        // neither handler set, the press goes on to whatever lies below.
        e->setAccepted(onTap_ || onSelection_);
        if (onSelection_) {
            // Each press starts a new, empty selection at the pointer and drops the old one. If
            // the pointer does not reach another character, release sees equal offsets and treats
            // the gesture as a tap.
            const int at = positionAt(e->position());
            if (base_ != extent_) repaint();
            base_ = extent_ = at;
            dragging_ = true;
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!dragging_) return e->ignore();
        const int at = positionAt(e->position());
        if (at != extent_) {
            extent_ = at;
            repaint();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Ends the drag on every path. A drag that selected something is reported as a selection
        // and returns before the tap code, so selecting across a link does not open it.
        const bool wasDragging = std::exchange(dragging_, false);
        if (wasDragging && base_ != extent_) {
            e->accept();
            QTextCursor cursor(&doc_);
            cursor.setPosition(base_);
            cursor.setPosition(extent_, QTextCursor::KeepAnchor);
            auto handler = onSelection_;  // the handler may rebuild and replace this item's callback
            // QTextCursor separates paragraphs with U+2029 in its selected text; receivers get
            // ordinary newlines.
            handler(base_, extent_, cursor.selectedText().replace(QChar::ParagraphSeparator, '\n'));
            return;
        }
        // As with a button, letting go outside the item cancels the tap.
        if (!onTap_ || !contains(e->position())) return;
        e->accept();
        // Copied for the same reason as the selection handler above: the call may lead to setOnTap
        // while it is still running.
        auto handler = onTap_;
        // anchorAt gives an empty string where there is no link, which the handler takes as a tap
        // on plain text.
        handler(doc_.documentLayout()->anchorAt(e->position()));
    }

private:
    // hitTest answers -1 when it finds no position, and this becomes 0 so that the cursor gets a
    // valid offset. The point needs no shift, as paint draws the document at the item's origin.
    int positionAt(QPointF p) const { return std::max(0, doc_.documentLayout()->hitTest(p, Qt::FuzzyHit)); }
    // Drawing a selection needs a cursor, which takes the document as non-const.
    mutable QTextDocument doc_;
    OnSelection onSelection_;
    // The offset where the drag began, while extent_ follows the pointer. Equal values mean
    // nothing is selected.
    int base_ = 0;
    int extent_ = 0;
    bool dragging_ = false;
    QString html_;
    QColor color_;
    bool shrinkWrap_ = true;
    std::function<void(const QString&)> onTap_;
};

// Copes with a missing theme as well as with a theme that lacks the role; both give the fallback.
QColor role(const ThemeColors* theme, std::string_view name, QColor fallback) {
    if (theme)
        if (auto c = theme->roleColor(name)) return *c;
    return fallback;
}

// Builds the Markdown view: gathers the styles into RenderOptions, has HtmlBuilder produce the
// HTML, hands that to a MarkdownItem and connects taps, links and selection to the control's
// events. The renderer also holds the document's pictures between builds, so a rebuild neither
// decodes nor downloads them again.
class MarkdownControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const ThemeColors* colors = ctx.themeColors();
        // 1. The style sheet over the theme's base sheet; the code look from the theme or by name.
        static const Theme defaultTheme = parseTheme(Value(), std::nullopt);
        RenderOptions o;
        o.sheet = c.get("md_style_sheet").isMap() ? parseMarkdownStyleSheet(c.get("md_style_sheet"), defaultTheme)
                                                  : markdownStyleSheetFromTheme(defaultTheme);
        o.linkColor = role(colors, "primary", QColor(0x67, 0x50, 0xA4));
        // A colour set for "a" in the style sheet takes precedence over the theme's primary
        // colour.
        if (auto a = o.sheet.textStyles.find("a"); a != o.sheet.textStyles.end() && a->second.color) o.linkColor = *a->second.color;
        // The look without a code theme: a box in theme colours and no token classes, so the code
        // appears in a single colour.
        o.code.background = role(colors, "surfacecontainerhighest", QColor(0xE6, 0xE0, 0xE9));
        o.code.text = role(colors, "onsurface", QColor(0x1D, 0x1B, 0x20));
        if (auto theme = parseMarkdownCodeTheme(c.get("code_theme"), colors, isBuiltinCodeTheme)) {
            // Replaces background, text and classes together, so it must come before the loop,
            // whose individual styles are laid over the named theme. at() throws on an unknown
            // name, which is why the parser is given isBuiltinCodeTheme to check against.
            if (theme->builtinName) o.code = builtinCodeThemes().at(*theme->builtinName);
            for (const auto& [cls, style] : theme->styles) {
                if (cls == "root") {
                    if (style.bgcolor) o.code.background = *style.bgcolor;
                    if (style.color) o.code.text = *style.color;
                } else if (style.color) {
                    // highlight asks for "built_in", so the hyphenated spelling is stored under
                    // that name.
                    o.code.classes[cls == "built-in" ? "built_in" : cls] = *style.color;
                }
            }
        }
        o.latexStyle = getTextStyle(c, "latex_style", colors);
        o.latexScale = getDouble(c, "latex_scale_factor", 1.0);
        o.softLineBreak = getBool(c, "soft_line_break", false);
        o.fitContent = getBool(c, "fit_content", true);
        if (c.get("code_style_sheet").isMap()) {
            // Only the "code" entry of this sheet is used, and it applies to blocks. Inline code
            // takes its style from md_style_sheet.
            const MarkdownStyleSheet codeSheet = parseMarkdownStyleSheet(c.get("code_style_sheet"), defaultTheme);
            if (auto code = codeSheet.textStyles.find("code"); code != codeSheet.textStyles.end()) {
                TextStyle style = code->second;
                style.bgcolor.reset();  // the block's background comes from the code theme
                o.codeCss = css(style);
            }
        }
        // Holds ctx by reference, which works because it is called only during the HtmlBuilder run
        // below, while ctx is still alive. It must not be stored beyond this build.
        o.imageResource = [this, &ctx](const std::string& src) { return imageResource(ctx, src); };

        // 2. Parse and lay out.
        const auto set = getEnum<MarkdownExtensionSet>(c, "extension_set");
        const QString html = HtmlBuilder(o).build(getString(c, "value"), flagsFor(set));
        QFont font;
        QColor textColor = role(colors, "onsurface", QColor(0x1D, 0x1B, 0x20));
        if (auto p = o.sheet.textStyles.find("p"); p != o.sheet.textStyles.end()) {
            // Pixel sizes are whole numbers in QFont, so 14.6 becomes 15. The paragraph style also
            // sets the document's default font size and text colour, which reach text outside
            // paragraphs, such as list items.
            if (p->second.size) font.setPixelSize(static_cast<int>(std::lround(*p->second.size)));
            if (p->second.color) textColor = *p->second.color;
        }
        auto* doc = ctx.item<MarkdownItem>("document");
        doc->setContent(html, font, textColor, getBool(c, "shrink_wrap", true), images_);

        // 3. Taps: a link opens (when asked) and is reported; elsewhere the text was tapped.
        std::weak_ptr<Control> weak = ctx.control();
        const bool follow = getBool(c, "auto_follow_links", false);
        const auto target = getString(c, "auto_follow_links_target", std::nullopt);
        // Kept as a plain pointer in the tap callback, so the session has to outlive the item.
        RenderSession* session = &ctx.session();
        // Shared by the mouse and the accessible links below, so both routes behave the same. The
        // address is opened first, and tap_link is sent whether or not links are followed.
        auto tap = [weak, follow, target, session](const QString& href) {
            auto control = weak.lock();
            if (!control) return;
            if (href.isEmpty()) {
                control->triggerEvent("tap_text");
                return;
            }
            if (follow && session->openUrl) {
                Map url{{"url", href.toStdString()}};
                if (target) url.set("target", *target);
                session->openUrl(Value(url));
            }
            control->triggerEvent("tap_link", href.toStdString());
        };
        doc->setOnTap(tap);
        // Offers each link to assistive technology as a part that can be pressed. The list is read
        // from the document and so must follow setContent.
        std::vector<AccessiblePart> links;
        for (auto& [text, href] : doc->links()) {
            AccessiblePart& link = links.emplace_back();
            link.role = QAccessible::Link;
            link.name = text;
            link.area = doc;
            // Takes its own copy of the target, as the list returned by links() is gone by the
            // time the link is pressed.
            link.press = [tap, href = href] { tap(href); };
        }
        setAccessibleParts(ctx.widget(), std::move(links));
        if (getBool(c, "selectable", false)) {
            doc->setOnSelection([weak](int base, int extent, const QString& text) {
                auto control = weak.lock();
                if (!control) return;
                const std::string selected = text.toStdString();
                // The offsets keep the direction of the drag: from 12 back to 5 gives base 12,
                // extent 5 and normalized false. The item reports only non-empty selections, so
                // collapsed is false in these events.
                control->triggerEvent("selection_change",
                                      Map{{"text", selected},
                                          {"cause", "drag"},
                                          {"selection", Map{{"start", base},
                                                            {"end", extent},
                                                            {"selection", selected},
                                                            {"base_offset", base},
                                                            {"extent_offset", extent},
                                                            {"affinity", "downstream"},
                                                            {"directional", false},
                                                            {"collapsed", base == extent},
                                                            {"valid", base >= 0 && extent >= 0},
                                                            {"normalized", base <= extent}}}});
            });
        } else {
            // Needed when selectable is turned off on an item that already has a handler; it also
            // clears a selection still on screen.
            doc->setOnSelection(nullptr);
        }
        return ctx.layoutControl(doc);
    }

private:
    // Pictures of the document: bytes, files and inline SVG at once; the network in the
    // background, with a rebuild when the picture lands. Relative paths resolve like any image source.
    QString imageResource(BuildContext& ctx, const std::string& src) {
        // The same name serves as key in images_, as src in the HTML and as resource URL in
        // setContent. All three must agree or the picture will not be found.
        const QString name = QStringLiteral("qm-image:%1").arg(qHash(QString::fromStdString(src)));
        if (images_.count(name)) return name;
        // Empty makes the builder show the description. A source that failed is not tried again
        // for as long as this renderer lives, and one being fetched is not requested twice.
        if (failed_.count(src) || fetching_.count(src)) return {};
        const Control& c = *ctx.control();
        const ImagePlan plan = planImage(Value(src), ImageOptions{}, mediaPageUrl(c), mediaAssetsDir(c));
        auto decode = [](const QByteArray& data, bool svg) -> QImage {
            if (!svg) return QImage::fromData(data);
            QSvgRenderer renderer(data);
            if (!renderer.isValid()) return {};
            // An SVG is drawn once at its own default size and is treated as an ordinary bitmap
            // from then on.
            QImage img = transparentImage(renderer.defaultSize(), 1.0);
            QPainter p(&img);
            renderer.render(&p);
            return img;
        };
        auto bytes = [](const Value& v) {
            const Bytes& b = v.asBytes();
            return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
        };
        QImage image;
        switch (plan.kind) {
        case ImagePlan::Kind::RasterBytes:
        case ImagePlan::Kind::SvgBytes:
        case ImagePlan::Kind::InlineSvg: image = decode(bytes(plan.bytes), plan.isSvg()); break;
        case ImagePlan::Kind::RasterFile:
        case ImagePlan::Kind::SvgFile: {
            std::string error;
            if (auto data = readPictureFile(QString::fromStdString(plan.path), error)) image = decode(*data, plan.isSvg());
            break;
        }
        case ImagePlan::Kind::RasterNetwork:
        case ImagePlan::Kind::SvgNetwork: {
            // Recorded before the request goes out, so rebuilds during the download, or a second
            // use of the same picture in the text, return early above.
            fetching_.insert(src);
            QNetworkRequest request(plan.url);
            // After 30 seconds without progress Qt aborts the transfer. The reply then finishes
            // with an error and the source counts as failed.
            request.setTransferTimeout(30000);
            QNetworkReply* reply = network_.get(request);
            QPointer<ControlWidget> widget(&ctx.widget());
            const bool svg = plan.isSvg();
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, src, name, svg, widget, decode] {
                reply->deleteLater();
                // This check has to come before any use of the members, since they belong to the
                // renderer.
                if (!widget) return;  // the renderer went with its widget
                fetching_.erase(src);
                const QImage img = reply->error() == QNetworkReply::NoError ? decode(reply->readAll(), svg) : QImage();
                // A network error and data that cannot be decoded end up the same way, as a null
                // image.
                if (img.isNull()) failed_.insert(src);
                else images_[name] = img;
                // The rebuild calls imageResource again, which now finds the picture and returns
                // its name. After a failure it returns empty again, so the HTML is the same and
                // setContent has nothing to do.
                widget->markNeedsBuild();
            });
            return {};
        }
        case ImagePlan::Kind::Error: break;
        }
        // Reached by the sources that are read at once. Files that cannot be read, data that
        // cannot be decoded and the Error plan all leave image null.
        if (image.isNull()) {
            debugPrint("Markdown: cannot show image " + src);
            failed_.insert(src);
            return {};
        }
        images_[name] = image;
        return name;
    }

    QNetworkAccessManager network_;
    // Decoded pictures by resource name. The two sets below use the source as written in the
    // document instead.
    std::map<QString, QImage> images_;
    std::set<std::string> failed_;
    std::set<std::string> fetching_;
};

}  // namespace

QM_REGISTER_RENDERER(MarkdownControl);

}  // namespace qm

#include "markdown.moc"
