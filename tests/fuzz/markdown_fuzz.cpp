// Markdown documents as the backend sends them, parsed, laid out and drawn by the real
// renderer in an offscreen window; a selectable document is also dragged over.
//
// Input: an options byte (bits 0-1 extension set, 2 selectable, 3 soft line breaks,
// 4 not fit to content, 5 no shrink-wrap, 6 a code theme, 7 a style sheet), then the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/offscreen_page.h"

namespace {

using namespace qm;

const char* const kExtensionSets[] = {nullptr, "commonMark", "gitHubWeb", "gitHubFlavored"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RenderHarness& h = offscreenPage();
    if (size < 1) return 0;

    const std::uint8_t o = data[0];
    Map props{{"_c", "Markdown"},
              {"_i", 2},
              {"value", std::string(reinterpret_cast<const char*>(data + 1), size - 1)},
              {"extension_set", (o & 3) ? Value(kExtensionSets[o & 3]) : Value()},
              {"selectable", (o & 4) != 0},
              {"soft_line_break", (o & 8) != 0},
              {"fit_content", (o & 16) == 0},
              {"shrink_wrap", (o & 32) == 0},
              {"code_theme", (o & 64) ? Value(Map{{"keyword", Map{{"color", "#aa0000"}}}, {"root", Map{{"bgcolor", "#101010"}}}})
                                      : Value()},
              {"md_style_sheet", (o & 128) ? Value(Map{{"p_text_style", Map{{"size", 18}}}, {"h1_text_style", Map{{"color", "red"}}}})
                                           : Value()}};
    showInPage(h, List{Value(props)});
    if (o & 4) {
        // A drag across the document selects, reads the selection and reports it.
        const QRectF box = h.geometry(2);
        if (!box.isEmpty()) {
            h.mouseDown(box.topLeft() + QPointF(1, 1));
            h.mouseMove(box.center());
            h.mouseUp(box.bottomRight() - QPointF(1, 1));
        }
    }
    endRun(h);
    return 0;
}
