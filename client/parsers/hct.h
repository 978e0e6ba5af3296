#pragma once
// Perceptual colour: the CAM16 appearance model and HCT (hue, chroma, tone).
//
// HCT takes hue and chroma from CAM16 under standard sRGB viewing conditions and
// tone from CIE L*, so that equal tone differences give equal contrast whatever the
// hue. Colours are plain 0xAARRGGBB integers here; the layer above turns them into
// QColor. Everything is pure and thread-safe.

#include <cstdint>

namespace qm::hct {

using Argb = std::uint32_t;

// The sRGB viewing conditions of CAM16: D65 white, adapting luminance from a mid-grey
// (L* 50) background at 200 lux, average surround. Derived once.
struct ViewingConditions {
    double n = 0, aw = 0, nbb = 0, ncb = 0, c = 0, nc = 0, z = 0, fl = 0, flRoot = 0;
    double chromaFactor = 0;  // (1.64 - 0.29^n)^0.73, the background's part of chroma
    double rgbD[3] = {0, 0, 0};

    static const ViewingConditions& standard();
};

struct Cam16 {
    double hue = 0;     // degrees, [0, 360)
    double chroma = 0;  // CAM16 C
    double j = 0;       // lightness J

    static Cam16 fromArgb(Argb argb);
    // From linear-light XYZ scaled so that white has Y = 100.
    static Cam16 fromXyz(double x, double y, double z);
    // The XYZ (white Y = 100) of J, C, h. Out-of-gamut results are returned as they are.
    void toXyz(double out[3]) const;
};

// Channel transfer of sRGB: 0..255 component to linear light 0..100, and back (rounded, clamped).
double linearized(int component);
int delinearized(double linear);

// CIE L* of a relative luminance Y in 0..100, and back.
double lstarFromY(double y);
double yFromLstar(double lstar);
double lstarFromArgb(Argb argb);
Argb argbFromLstar(double lstar);  // the grey of that tone

// Wraps an angle into [0, 360).
double sanitizeDegrees(double degrees);

struct Hct {
    double hue = 0;
    double chroma = 0;
    double tone = 0;
    Argb argb = 0xFF000000;

    static Hct fromArgb(Argb argb);
    // The sRGB colour of exactly this hue and tone with the chroma closest to the one asked
    // for: when the asked chroma lies outside sRGB at that hue and tone, the most chromatic
    // colour that exists. The fields of the result are measured from that colour.
    static Hct from(double hue, double chroma, double tone);
};

// The colour of the hue, chroma and tone, or the nearest one sRGB holds (see Hct::from).
Argb solveToArgb(double hue, double chroma, double tone);

// WCAG contrast ratio (1..21) between two tones.
double contrastRatioOfTones(double toneA, double toneB);

}  // namespace qm::hct
