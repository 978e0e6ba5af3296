// Every value parser as a renderer reaches it: a MessagePack value decoded with the wire
// codec becomes property "p" of a live control (its entries also become the control's own
// properties when it is a map, for the readers that take several), then one accessor reads it.
//
// Input: accessor number, theme byte (0 none, 1 light, 2 dark from a seed), then the value.
// A renderer turns a std::exception into the control's error box; anything else, a crash
// or a sanitizer report is a finding.

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "parsers/control_parsers.h"
#include "parsers/image_filters.h"
#include "parsers/image_icon.h"
#include "parsers/image_source.h"
#include "parsers/misc_values.h"
#include "parsers/paint.h"
#include "parsers/style_badge.h"
#include "parsers/style_button.h"
#include "parsers/style_input.h"
#include "parsers/style_markdown.h"
#include "parsers/style_menu.h"
#include "parsers/style_page.h"
#include "parsers/style_scrollbar.h"
#include "parsers/style_tab.h"
#include "parsers/style_text_field.h"
#include "parsers/style_tooltip.h"
#include "parsers/text_spans.h"
#include "parsers/text_style.h"
#include "parsers/theme_accessors.h"
#include "parsers/theme_text.h"
#include "protocol/codec.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace qm;

// The light theme comes from a null value, so it holds what the parser falls back on when the app
// sets nothing; the dark one comes from a map. A run hands readers pointers into this object, so
// it must outlive each read, which the single static instance in the entry point does.
struct Themes {
    Theme light = parseTheme(Value(), Brightness::Light);
    Theme dark = parseTheme(Value(Map{{"color_scheme_seed", "#3355aa"}}), Brightness::Dark);
};

using Read = std::function<void(const Control& c, const ThemeColors* t, const Theme& theme)>;

// Each reader takes property "p" unless the accessor has a fixed property name, which
// the value reaches when it is a map of properties.
const std::vector<Read>& readers() {
    // The position in this table is the accessor number of an input. Inserting, removing or moving
    // an entry makes saved inputs reach another accessor; appending keeps the low numbers as they
    // are. One byte selects the entry, so anything past the 256th would not be reached. Results
    // are cast to void because only the reading itself is under test, not what it returns.
    static const std::vector<Read> all = {
        // Literals and enums.
        [](const Control& c, auto, auto&) { (void)getString(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getInt(c, "p", 0); },
        [](const Control& c, auto, auto&) { (void)getDouble(c, "p", 0); },
        [](const Control& c, auto, auto&) { (void)getBool(c, "p", false); },
        [](const Control& c, auto, auto&) { (void)getList(c, "p", [](const Value& v) { return parseDouble(v, 0); }); },
        [](const Control& c, auto, auto&) { (void)getWidgetStateDouble(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getMainAxisAlignment(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getDatePickerEntryMode(c, "p"); },
        // Colours.
        [](const Control& c, auto t, auto&) { (void)getColor(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getWidgetStateColor(c, "p", t); },
        // Geometry.
        [](const Control& c, auto, auto&) { (void)getAlignment(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getEdgeInsets(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getEdgeInsetsDirectional(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getWidgetStatePadding(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getSize(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getBoxConstraints(c, "p"); },
        // Borders, boxes, shadows, gradients, images in boxes.
        [](const Control& c, auto t, auto&) { (void)getBorder(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getBorderSide(c, "p", t); },
        [](const Control& c, auto, auto&) { (void)getBorderRadius(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getRadius(c, "p"); },
        [](const Control& c, auto t, auto&) { (void)getOutlinedBorder(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getWidgetStateBorderSide(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getWidgetStateOutlinedBorder(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getBoxDecoration(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getBoxShadows(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getDecorationImage(c, "p", t); },
        [](const Control& c, auto t, auto&) {
            // The rotation is read from the same value as the gradient, and only when that value
            // did parse as a gradient. The 100 by 50 box is fixed, so the value alone decides the
            // outcome.
            if (auto g = getGradient(c, "p", t)) (void)parseRotationToTransform(c.get("p"), QRectF(0, 0, 100, 50));
        },
        [](const Control& c, auto t, auto&) { (void)getNotchedShape(c, "p", t); },
        // Transforms, animation and time.
        [](const Control& c, auto, auto&) { (void)getOffset(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getOffsetList(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getScale(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getRotationDetails(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getFlipDetails(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getOffsetDetails(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getTransformDetails(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getAnimation(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getCurve(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getAnimationStyle(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getDuration(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getDateTime(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getTimeOfDay(c, "p"); },
        // Other values; several read fixed property names.
        [](const Control& c, auto, auto&) { (void)getMouseCursor(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getWidgetStateMouseCursor(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getKey(c); },
        [](const Control& c, auto, auto&) { (void)getLocale(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getLocaleConfiguration(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getUrl(c); },
        [](const Control& c, auto, auto&) {
            // The number comes from "p", but the breakpoints come from a fixed property, so both
            // carry data only when the value is a map with a "breakpoints" entry.
            const ResponsiveNumber n = getResponsiveNumber(c, "p", 1);
            // The value can be of any type here, so the map is taken only after isMap; everything
            // else counts as an empty set of breakpoints.
            const Value bp = c.get("breakpoints");
            (void)getBreakpointNumber(n, bp.isMap() ? bp.asMap() : Map{}, 700);
        },
        [](const Control& c, auto, auto&) { (void)getExpand(c); },
        // Text, icons and images.
        [](const Control& c, auto t, auto&) { (void)getTextStyle(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getWidgetStateTextStyle(c, "p", t); },
        [](const Control& c, auto, auto&) { (void)getStrutStyle(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getTextSelection(c, "p", 12); },
        [](const Control& c, auto, auto& theme) { (void)parseTextThemeStyle(c.get("p"), theme.textTheme); },
        [](const Control& c, auto t, auto&) { (void)parseFontVariations(c.get("p")), (void)getTextSpans(c, t, true); },
        [](const Control& c, auto, auto&) { (void)getIconData(c, "p", {&builtinIconData}); },
        [](const Control& c, auto, auto&) { (void)parseWidgetStateIcon(c.get("p"), {&builtinIconData}); },
        [](const Control& c, auto t, auto&) {
            // Paths are planned, never opened: nothing here may touch the disk.
            const auto none = [](const std::string&) { return false; };
            // Options come from the control's own properties while the source is "p", so a map
            // value feeds both at once. The callback answers false for whatever path it is given,
            // without looking.
            const ImageOptions options = getImageOptions(c, t);
            (void)planImage(c.get("p"), options, QUrl("http://127.0.0.1:1/app/"), "/nonexistent-assets", none);
            (void)getSrc(c);
        },
        [](const Control& c, auto, auto&) { (void)parseImageFade(true, c.get("p"), c.get("fade_out_animation")); },
        [](const Control& c, auto t, auto&) { (void)getColorFilter(c, "p", t), (void)getBlur(c, "p"); },
        [](const Control& c, auto t, auto&) { (void)getPaint(c, t), (void)getPaintStrokeDashPattern(c); },
        // Composite styles.
        [](const Control& c, auto t, auto&) { (void)getButtonStyle(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getMenuStyle(c, "p", t); },
        [](const Control& c, auto t, auto&) { (void)getBadge(c, t); },
        [](const Control& c, auto t, auto&) { (void)getTooltip(c, t, Brightness::Light); },
        [](const Control& c, auto t, auto&) { (void)parseUnderlineTabIndicator(c.get("p"), t); },
        [](const Control& c, auto, auto&) { (void)getScrollbarConfiguration(c, "p"); },
        [](const Control& c, auto, auto&) { (void)getInputFilter(c, "p"), (void)parseAutofillHints(c.get("p")); },
        [](const Control& c, auto t, auto&) { (void)parseInputBorder(c.get("p"), t); },
        [](const Control& c, auto t, auto&) { (void)parseInputDecorationThemeBorder(c.get("p"), t); },
        [](const Control& c, auto t, auto&) {
            (void)buildInputDecoration(c, t, true, 10, 3);
            (void)parseFormFieldBoxBorder(c, t, false);
        },
        [](const Control& c, auto t, auto&) { (void)parseSystemUiOverlayStyle(c.get("p"), t, Brightness::Dark); },
        [](const Control& c, auto, auto&) { (void)parseFloatingActionButtonLocation(c.get("p")); },
        [](const Control& c, auto t, auto& theme) {
            (void)parseMarkdownCodeTheme(c.get("p"), t, [](std::string_view n) { return n == "github"; });
            (void)parseMarkdownStyleSheet(c.get("p"), theme);
        },
        // Themes.
        [](const Control& c, auto, auto& theme) { (void)getTheme(c, "p", Brightness::Light, &theme); },
        [](const Control& c, auto, auto&) { (void)getTheme(c, "p", Brightness::Dark); },
        [](const Control& c, auto, auto&) { (void)getCupertinoTheme(c, "p", Brightness::Light); },
        [](const Control& c, auto, auto&) { (void)getThemeMode(c), (void)getVisualDensity(c), (void)getBrightness(c, "p"); },
        [](const Control& c, auto t, auto& theme) { (void)parseTextTheme(c.get("p"), t, theme.textTheme); },
    };
    return all;
}

}  // namespace

// Runs once per input. For example, the bytes 01 02 C3 pick entry 1 (getInt), the dark theme, and
// a value that decodes to true, so getInt is asked for a number and finds a boolean. Both catch
// blocks take std::exception alone; an exception of another type leaves this function and ends the
// process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The variable must be set before the application object is built, because Qt chooses its
    // platform plugin in that constructor; offscreen needs no display. The static initialiser does
    // both once per process, in this order.
    static const bool ready = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        fuzzApplication<QGuiApplication>();
        return true;
    }();
    (void)ready;
    // Initialised after the application above and kept for later inputs, so parsing the themes is
    // paid for once. They are shared between runs, which is why they are const and readers get
    // them by const pointer or reference.
    static const Themes themes;
    static const std::shared_ptr<RuvoBackend> backend = nullChannelSession();
    // Two bytes are the minimum for the accessor and the theme. An input of exactly two goes on
    // with an empty span, which the codec then has to deal with. The setup above has already run
    // even for inputs turned away here.
    if (size < 2) return 0;

    // The modulus maps every byte to a valid entry, so no input is wasted on a bad number. The
    // reference stays good because the table is static and does not change after it is built.
    const Read& read = readers()[data[0] % readers().size()];
    const ThemeColors* colors = nullptr;
    const Theme* theme = &themes.light;
    // Remainder 0 leaves the colours null while the theme still points at the light one, so
    // accessors are also tried without theme colours. A byte of 5 gives 2 and selects dark; a byte
    // of 3 gives 0 and selects none.
    switch (data[1] % 3) {
    case 1: colors = themes.light.colors(); break;
    case 2:
        colors = themes.dark.colors();
        theme = &themes.dark;
        break;
    default: break;
    }

    Value value;
    try {
        // Decoding has a try block of its own, so a refusal by the codec ends the run before a
        // control is built and is not mixed up with an exception from a reader.
        value = decodeMsgpack(std::span(data + 2, size - 2));
    } catch (const std::exception&) {
        return 0;  // the codec refused it; its own fuzzer looks at that
    }
    // The type and id are fixed here and skipped in the loop below, so the value's own entries
    // cannot turn the top control into another type or give it another id.
    Map props{{"_c", "Fuzzed"}, {"_i", 1}};
    if (const Map* m = value.ifMap())
        for (const auto& [k, v] : *m)
            if (k != "_c" && k != "_i") props.set(k, v);
    // Set last, so it replaces an entry named "p" copied from the map. A value of {"p": 5,
    // "width": 3} gives a control with width 3 and "p" holding the whole map, not 5.
    props.set("p", value);

    // Building the control shares this block with the reading, so a std::exception from either one
    // counts as a refusal. The control is released on both ways out, and the shared backend starts
    // the next run without it.
    try {
        // Dropped at the end of the run, which also takes the subtree out of the index.
        const ControlPtr control = Control::fromMap(props, backend);
        read(*control, colors, *theme);
    } catch (const std::exception&) {
        // What a renderer shows in the control's error box.
    }
    // Zero tells libFuzzer that the input was handled and may enter the corpus; refused values
    // return it as well.
    return 0;
}
