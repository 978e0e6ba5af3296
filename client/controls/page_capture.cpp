/*
 * Checks a capture against its limits, then turns a window's picture into RGBA bytes. captureSize
 * multiplies the page size by a ratio such as captureRatio returns, and its pixel size suits both
 * animationBudgetError and captureWindowBytes. The checks report failure as text;
 * captureWindowBytes applies no limits itself, so they have to come first.
 */
#include "controls/page_capture.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>
#include <QThreadPool>

#include <cmath>

#include "protocol/debug.h"

namespace qm {

namespace {

// std::to_string writes six decimals, so 1.500000 becomes 1.5, and 8.000000 becomes 8 once the
// bare point is dropped too.
std::string number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

CaptureRatio captureRatio(const Value& pixelRatio, double fallback, const CaptureLimits& limits) {
    if (pixelRatio.isNull()) return {fallback, {}};
    const std::optional<double> r = pixelRatio.isBool() ? std::nullopt : pixelRatio.toDouble();
    if (r && std::isfinite(*r) && *r > 0.0 && *r <= limits.maxPixelRatio) return {*r, {}};
    return {0.0, "pixel_ratio must be a number above 0 and at most " + number(limits.maxPixelRatio) + ", not " +
                     (r ? number(*r) : shortened(pixelRatio.toString(), 40))};
}

CaptureSize captureSize(QSizeF logical, double ratio, const CaptureLimits& limits) {
    const double w = std::ceil(logical.width() * ratio);
    const double h = std::ceil(logical.height() * ratio);
    // The test is negated so that a NaN side, for which every comparison is false, is refused as
    // well. It also runs before the casts to int, which need values in range. 800.5x600 at 1.5
    // gives 1201x900.
    if (!(w <= limits.maxSide && h <= limits.maxSide && w * h <= static_cast<double>(limits.maxPixels)))
        return {{}, "A capture of " + number(w) + "x" + number(h) + " pixels is past the limit of " +
                        std::to_string(limits.maxSide) + " pixels a side and " + std::to_string(limits.maxPixels) +
                        " pixels in all"};
    return {QSize(static_cast<int>(w), static_cast<int>(h)), {}};
}

std::string animationBudgetError(std::size_t frames, QSize framePixels, const CaptureLimits& limits) {
    if (frames > limits.maxFrames)
        return std::to_string(frames) + " frames are past the limit of " + std::to_string(limits.maxFrames);
    // Multiplied as doubles, since the product can exceed an int. At 1920x1080 and the default
    // limits 64 frames pass, while 65 take 539136000 bytes and are refused as 514 MB.
    const double bytes = static_cast<double>(frames) * framePixels.width() * framePixels.height() * 4.0;
    if (bytes > static_cast<double>(limits.maxAnimationBytes))
        return std::to_string(frames) + " frames of " + std::to_string(framePixels.width()) + "x" +
               std::to_string(framePixels.height()) + " pixels take " + std::to_string(std::llround(bytes / (1 << 20))) +
               " MB, past the limit of " + std::to_string(limits.maxAnimationBytes >> 20) + " MB";
    return {};
}

void captureWindowBytes(QQuickWindow* window, QSize pixels, std::function<void(Value)> done) {
    QImage image = window ? window->grabWindow() : QImage();
    // Here `done` runs before this call returns; with an image it runs later, from the event loop.
    if (image.isNull() || pixels.isEmpty()) return done(Value());
    QThreadPool::globalInstance()->start([image = std::move(image), pixels, done = std::move(done)]() mutable {
        // The grab has the window's own pixel size, so it is stretched to exactly `pixels`, which
        // fixes the byte count at width * height * 4.
        if (image.size() != pixels) image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_RGBA8888);
        Bytes bytes;
        bytes.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 4);
        // Copied row by row because a QImage's rows are addressed through their scan lines.
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = image.constScanLine(y);
            bytes.insert(bytes.end(), row, row + static_cast<std::size_t>(image.width()) * 4);
        }
        image = QImage();
        // Back to the UI thread, where replies are sent.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done), bytes = std::move(bytes)]() mutable { done(Value(std::move(bytes))); },
            Qt::QueuedConnection);
    });
}

}  // namespace qm
