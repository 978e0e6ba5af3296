// Image bytes as the backend sends them, through every decoder the client has (the
// raster formats Qt reads here, and SVG), as an image control and as a box's decoration
// image, drawn in an offscreen window.
//
// Input: an options byte (bit 0 decoration image instead of an image control, bit 1
// decode at a requested size, bits 2-3 fit, bit 4 a colour blend), then the image bytes.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/offscreen_page.h"

namespace {

using namespace qm;

const char* const kFits[] = {"contain", "cover", "fill", "none"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RenderHarness& h = offscreenPage();
    if (size < 1) return 0;

    const std::uint8_t o = data[0];
    const Value bytes(Bytes(data + 1, data + size));
    Map look{{"fit", kFits[(o >> 2) & 3]}};
    if (o & 2) {
        look.set("cache_width", 17);
        look.set("cache_height", 9);
    }
    if (o & 16) {
        look.set("color", "#80ff0000");
        look.set("color_blend_mode", "modulate");
    }
    Map image = look;
    image.set("src", bytes);
    Map child = (o & 1) ? ctl("Container", 2, {{"width", 200}, {"height", 150}, {"image", image}})
                        : ctl("Image", 2, {{"width", 200}, {"height", 150}});
    if (!(o & 1))
        for (const auto& [k, v] : image) child.set(k, v);
    showInPage(h, List{Value(child)});
    endRun(h);
    return 0;
}
