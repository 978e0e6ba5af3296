#pragma once
// Captures of the page for "take_screenshot" and "take_animation": the window's image
// at a pixel ratio, as raw RGBA bytes. The ratio and the image sizes are bounded, since
// a backend's ratio sizes an allocation; past a bound the call fails with a clear text.

#include <QSize>

#include <cstdint>
#include <functional>
#include <string>

#include "protocol/value.h"

class QQuickWindow;

namespace qm {

struct CaptureLimits {
    double maxPixelRatio = 8.0;
    int maxSide = 16384;                                 // what a texture or scaler handles
    std::int64_t maxPixels = std::int64_t{32} << 20;     // 128 MB of RGBA for one image
    std::size_t maxFrames = 300;
    std::int64_t maxAnimationBytes = std::int64_t{512} << 20;
};

// The call's "pixel_ratio", or `fallback` when absent or null.
struct CaptureRatio {
    double ratio = 1.0;
    std::string error;  // set when the value is not a usable ratio
};
CaptureRatio captureRatio(const Value& pixelRatio, double fallback, const CaptureLimits& limits = {});

// The image size of a capture of a `logical`-sized page at `ratio`; an error text when
// it is past the limits.
struct CaptureSize {
    QSize pixels;
    std::string error;
};
CaptureSize captureSize(QSizeF logical, double ratio, const CaptureLimits& limits = {});

// What a list of animation frames would take up front; an error text past the limits.
std::string animationBudgetError(std::size_t frames, QSize framePixels, const CaptureLimits& limits = {});

// Grabs `window` now (on the UI thread, where Qt renders it) and turns the image into
// raw RGBA bytes of `pixels` on a worker thread, so scaling and copying do not hold up
// the UI. `done` runs on the UI thread with the bytes, or null when there was nothing to
// grab.
void captureWindowBytes(QQuickWindow* window, QSize pixels, std::function<void(Value)> done);

}  // namespace qm
