#include "parsers/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace qm::hct {
namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

// Linear sRGB to XYZ (D65). The Y row is the sRGB luminance weighting exactly, so
// tone (L*) agrees with the usual relative-luminance contrast formulas.
constexpr Mat3 kSrgbToXyz = {{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

// XYZ to the sharpened cone space of CAM16.
constexpr Mat3 kXyzToCam16Rgb = {{
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
}};

constexpr Vec3 kWhiteD65 = {95.047, 100.0, 108.883};
constexpr double kPi = std::numbers::pi;

Vec3 mul(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 inverse(const Mat3& m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{
        {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
        {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
        {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det},
    }};
}

const Mat3& xyzToSrgb() {
    static const Mat3 m = inverse(kSrgbToXyz);
    return m;
}

const Mat3& cam16RgbToXyz() {
    static const Mat3 m = inverse(kXyzToCam16Rgb);
    return m;
}

double signum(double x) { return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0); }

// CIE L* companding constants (CIE 1976, exact rational forms).
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

double labInvF(double ft) {
    const double ft3 = ft * ft * ft;
    return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

Argb argbFromLinear(const Vec3& linear) {
    const auto r = static_cast<Argb>(delinearized(linear[0]));
    const auto g = static_cast<Argb>(delinearized(linear[1]));
    const auto b = static_cast<Argb>(delinearized(linear[2]));
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

ViewingConditions makeStandard() {
    ViewingConditions vc;
    const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
    const double backgroundY = yFromLstar(50.0);
    const double surround = 2.0;  // average

    const Vec3 rgbW = mul(kXyzToCam16Rgb, kWhiteD65);
    const double f = 0.8 + surround / 10.0;
    vc.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    vc.nc = f;
    for (int i = 0; i < 3; ++i) vc.rgbD[i] = d * (100.0 / rgbW[static_cast<std::size_t>(i)]) + 1.0 - d;

    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    vc.n = backgroundY / kWhiteD65[1];
    vc.z = 1.48 + std::sqrt(vc.n);
    vc.nbb = 0.725 / std::pow(vc.n, 0.2);
    vc.ncb = vc.nbb;

    Vec3 rgbA{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double factor = std::pow(vc.fl * vc.rgbD[i] * rgbW[i] / 100.0, 0.42);
        rgbA[i] = 400.0 * factor / (factor + 27.13);
    }
    vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
    vc.flRoot = std::pow(vc.fl, 0.25);
    vc.chromaFactor = std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    return vc;
}

// Linear sRGB (0..100) of a hue and chroma at the given luminance, found by solving
// for the CAM16 lightness J that gives that luminance. Empty when no J does.
bool linearAt(double hue, double chroma, double y, Vec3& out) {
    auto luminanceAt = [&](double j, Vec3& xyz) {
        Cam16{hue, chroma, j}.toXyz(xyz.data());
        return xyz[1];
    };
    Vec3 xyz{};
    // J grows with luminance for a fixed hue and chroma; J is close to L*, a good start.
    double j0 = std::max(1e-3, lstarFromY(y));
    double y0 = luminanceAt(j0, xyz) - y;
    double j1 = j0 * 1.02 + 0.1;
    double y1 = luminanceAt(j1, xyz) - y;
    bool solved = false;
    for (int iter = 0; iter < 40; ++iter) {
        if (std::abs(y1) <= 1e-11 * std::max(1.0, y)) {
            solved = true;
            break;
        }
        if (y1 == y0) break;
        const double j2 = j1 - y1 * (j1 - j0) / (y1 - y0);
        if (!(j2 > 0.0) || j2 > 400.0) break;
        j0 = j1;
        y0 = y1;
        j1 = j2;
        y1 = luminanceAt(j1, xyz) - y;
    }
    if (!solved) {
        // The secant steps left the well-behaved range; bracket and bisect instead.
        double lo = 1e-9, hi = 1.0;
        while (luminanceAt(hi, xyz) < y) {
            lo = hi;
            hi *= 2.0;
            if (hi > 1000.0) return false;
        }
        for (int iter = 0; iter < 100; ++iter) {
            const double mid = 0.5 * (lo + hi);
            (luminanceAt(mid, xyz) < y ? lo : hi) = mid;
        }
        luminanceAt(0.5 * (lo + hi), xyz);
    }
    // xyz holds the colour of the last J evaluated, the solution.
    out = mul(xyzToSrgb(), xyz);
    return true;
}

bool inGamut(const Vec3& linear) {
    constexpr double kSlack = 1e-7;  // rounding noise of the model, far below 1/255
    return std::all_of(linear.begin(), linear.end(),
                       [](double c) { return c >= -kSlack && c <= 100.0 + kSlack; });
}

// The rim of the slice of the linear RGB cube [0, 100]^3 by the plane of luminance y, in
// order around the grey axis.
std::vector<Vec3> luminancePolygon(double y) {
    const Vec3 w = {kSrgbToXyz[1][0], kSrgbToXyz[1][1], kSrgbToXyz[1][2]};
    std::vector<Vec3> points;
    // Each of the 12 cube edges varies one channel with the other two at 0 or 100.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::size_t u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (double cu : {0.0, 100.0}) {
            for (double cv : {0.0, 100.0}) {
                const double rest = y - w[u] * cu - w[v] * cv;
                const double c = rest / w[axis];
                if (c < 0.0 || c > 100.0) continue;
                Vec3 p{};
                p[axis] = c;
                p[u] = cu;
                p[v] = cv;
                points.push_back(p);
            }
        }
    }
    // Order by angle around grey in a plane across the grey axis.
    auto angle = [y](const Vec3& p) {
        const double a = p[0] - y, b = p[1] - y, c = p[2] - y;
        return std::atan2(std::sqrt(3.0) * (b - c), 2.0 * a - b - c);
    };
    std::sort(points.begin(), points.end(), [&](const Vec3& p, const Vec3& q) { return angle(p) < angle(q); });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const Vec3& p, const Vec3& q) {
                                 return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 1e-9;
                             }),
                 points.end());
    return points;
}

}  // namespace

const ViewingConditions& ViewingConditions::standard() {
    static const ViewingConditions vc = makeStandard();
    return vc;
}

Cam16 Cam16::fromArgb(Argb argb) {
    const Vec3 linear = {linearized(static_cast<int>((argb >> 16) & 0xFF)),
                         linearized(static_cast<int>((argb >> 8) & 0xFF)),
                         linearized(static_cast<int>(argb & 0xFF))};
    const Vec3 xyz = mul(kSrgbToXyz, linear);
    return fromXyz(xyz[0], xyz[1], xyz[2]);
}

Cam16 Cam16::fromXyz(double x, double y, double z) {
    const ViewingConditions& vc = ViewingConditions::standard();
    const Vec3 rgbC = mul(kXyzToCam16Rgb, {x, y, z});
    Vec3 rgbA{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double rgbD = vc.rgbD[i] * rgbC[i];
        const double af = std::pow(vc.fl * std::abs(rgbD) / 100.0, 0.42);
        rgbA[i] = signum(rgbD) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;

    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / kPi);
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(std::max(0.0, ac / vc.aw), vc.c * vc.z);

    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * vc.chromaFactor;
    const double chroma = alpha * std::sqrt(j / 100.0);
    return {hue, chroma, j};
}

void Cam16::toXyz(double out[3]) const {
    const ViewingConditions& vc = ViewingConditions::standard();
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / vc.chromaFactor, 1.0 / 0.9);
    const double hRad = hue * kPi / 180.0;
    const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(hRad);
    const double hCos = std::cos(hRad);
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const Vec3 rgbA = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                       (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                       (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 rgbF{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
        const double rgbC = signum(rgbA[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
        rgbF[i] = rgbC / vc.rgbD[i];
    }
    const Vec3 xyz = mul(cam16RgbToXyz(), rgbF);
    out[0] = xyz[0];
    out[1] = xyz[1];
    out[2] = xyz[2];
}

double linearized(int component) {
    const double n = component / 255.0;
    return (n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4)) * 100.0;
}

int delinearized(double linear) {
    const double n = linear / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(d * 255.0)), 0, 255);
}

double lstarFromY(double y) { return 116.0 * labF(y / 100.0) - 16.0; }

double yFromLstar(double lstar) { return 100.0 * labInvF((lstar + 16.0) / 116.0); }

double lstarFromArgb(Argb argb) {
    const Vec3 linear = {linearized(static_cast<int>((argb >> 16) & 0xFF)),
                         linearized(static_cast<int>((argb >> 8) & 0xFF)),
                         linearized(static_cast<int>(argb & 0xFF))};
    return lstarFromY(mul(kSrgbToXyz, linear)[1]);
}

Argb argbFromLstar(double lstar) {
    const double y = yFromLstar(lstar);
    return argbFromLinear({y, y, y});
}

double sanitizeDegrees(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    return d >= 360.0 ? 0.0 : d;
}

Argb solveToArgb(double hue, double chroma, double tone) {
    // Nonsense in, black out, rather than undefined sorting and endless iteration below.
    if (!std::isfinite(hue) || !std::isfinite(chroma) || !std::isfinite(tone)) return 0xFF000000u;
    // Greys, black and white carry no hue; the exact grey of the tone is the answer.
    if (chroma < 1e-4 || tone < 1e-4 || tone > 99.9999) return argbFromLstar(std::clamp(tone, 0.0, 100.0));
    hue = sanitizeDegrees(hue);
    const double y = yFromLstar(tone);

    Vec3 linear{};
    if (linearAt(hue, chroma, y, linear) && inGamut(linear)) return argbFromLinear(linear);

    // The asked chroma is outside sRGB. The colours of this tone are the slice of the RGB
    // cube by the plane of equal luminance, a convex polygon; the nearest colour of the
    // asked hue lies on its rim. Walk the rim, bisect every crossing of the hue, and keep
    // the crossing whose chroma is closest to the one asked for. Near black and white the
    // slice is so small that some hues miss it; then the rim colour of the nearest hue wins.
    std::vector<Vec3> rim = luminancePolygon(y);
    const Vec3 grey = {y, y, y};
    double bestDistance = std::numeric_limits<double>::infinity();
    Vec3 best = grey;
    double nearestHueOffset = std::numeric_limits<double>::infinity();
    Vec3 nearestHue = grey;
    auto hueOffset = [&](const Vec3& p) {
        const Vec3 xyz = mul(kSrgbToXyz, p);
        const Cam16 cam = Cam16::fromXyz(xyz[0], xyz[1], xyz[2]);
        double d = cam.hue - hue;
        if (d > 180.0) d -= 360.0;
        if (d < -180.0) d += 360.0;
        return std::pair{d, cam.chroma};
    };
    // Hue runs nearly monotonically along one rim edge; four samples per edge find every
    // crossing that 32 do, across all hues and tones.
    constexpr int kSteps = 4;
    for (std::size_t e = 0; e < rim.size(); ++e) {
        const Vec3& a = rim[e];
        const Vec3& b = rim[(e + 1) % rim.size()];
        auto at = [&](double t) {
            return Vec3{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
        };
        double t0 = 0.0;
        double d0 = hueOffset(at(t0)).first;
        for (int s = 1; s <= kSteps; ++s) {
            const double t1 = static_cast<double>(s) / kSteps;
            const double d1 = hueOffset(at(t1)).first;
            if (std::abs(d1) < nearestHueOffset) {
                nearestHueOffset = std::abs(d1);
                nearestHue = at(t1);
            }
            // A sign change is a crossing unless it is the jump across the opposite hue.
            if ((d0 <= 0.0) != (d1 <= 0.0) && std::abs(d1 - d0) < 180.0) {
                double lo = t0, hi = t1;
                const bool rising = d0 <= 0.0;
                for (int iter = 0; iter < 44; ++iter) {  // 2^-44 of an edge: far below 1/255
                    const double mid = 0.5 * (lo + hi);
                    ((hueOffset(at(mid)).first <= 0.0) == rising ? lo : hi) = mid;
                }
                const Vec3 p = at(0.5 * (lo + hi));
                const double distance = std::abs(hueOffset(p).second - chroma);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = p;
                }
            }
            t0 = t1;
            d0 = d1;
        }
    }
    if (bestDistance == std::numeric_limits<double>::infinity()) best = nearestHue;
    for (double& c : best) c = std::clamp(c, 0.0, 100.0);
    return argbFromLinear(best);
}

Hct Hct::fromArgb(Argb argb) {
    const Cam16 cam = Cam16::fromArgb(argb);
    return {cam.hue, cam.chroma, lstarFromArgb(argb), argb | 0xFF000000u};
}

Hct Hct::from(double hue, double chroma, double tone) { return fromArgb(solveToArgb(hue, chroma, tone)); }

double contrastRatioOfTones(double toneA, double toneB) {
    const double ya = yFromLstar(std::clamp(toneA, 0.0, 100.0));
    const double yb = yFromLstar(std::clamp(toneB, 0.0, 100.0));
    const double lighter = std::max(ya, yb);
    const double darker = std::min(ya, yb);
    return (lighter + 5.0) / (darker + 5.0);
}

}  // namespace qm::hct
