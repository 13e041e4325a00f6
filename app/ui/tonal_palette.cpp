/*
 * Converts sRGB colours to and from CIE LCh(ab) by way of linear RGB and XYZ, and builds palettes
 * and colour schemes from the result. A TonalPalette fixes hue and chroma, and every tone goes
 * through colorFromLch, which keeps L* and hue and bisects chroma until the colour fits sRGB.
 * CorePalettes derives six palettes from one seed, ColorScheme::fromPalettes picks a fixed light
 * or dark tone for each role, and readableOn scans a palette when a colour misses a contrast
 * target.
 */
#include "app/ui/tonal_palette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solv::ui {
namespace {

// sRGB primaries under D65 (IEC 61966-2-1).
constexpr double kToXyz[3][3] = {
    {0.4124564, 0.3575761, 0.1804375},
    {0.2126729, 0.7151522, 0.0721750},
    {0.0193339, 0.1191920, 0.9503041},
};
// The inverse of kToXyz to within its rounding, taking XYZ back to linear sRGB.
constexpr double kFromXyz[3][3] = {
    {3.2404542, -1.5371385, -0.4985314},
    {-0.9692660, 1.8760108, 0.0415560},
    {0.0556434, -0.2040259, 1.0572252},
};
// The white point as the matrix maps it, so that L* 100 at chroma 0 lands on (1, 1, 1).
constexpr double kWhite[3] = {
    kToXyz[0][0] + kToXyz[0][1] + kToXyz[0][2],
    kToXyz[1][0] + kToXyz[1][1] + kToXyz[1][2],
    kToXyz[2][0] + kToXyz[2][1] + kToXyz[2][2],
};

// The CIE Lab threshold: labF is a cube root above kDelta³ and linear below it, and labFInverse
// switches at kDelta, so the two pieces meet.
constexpr double kDelta = 6.0 / 29.0;
// Slack for the matrix round trip; anything this close to the edge rounds into range anyway.
constexpr double kGamutEpsilon = 1e-6;

double linearize(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double delinearize(double linear) {
    // Clamped first, so values within the gamut slack land exactly on 0 or 1 and pow never gets a
    // negative base.
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double labF(double t) {
    return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
}

double labFInverse(double t) {
    return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0);
}

struct Rgb {
    double r, g, b;
};

Rgb linearFromLab(double l, double a, double b) {
    // L* sets fy, a shifts fx and b shifts fz; scaling by kWhite and applying kFromXyz gives
    // linear RGB that may lie outside 0..1.
    const double fy = (l + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    const double xyz[3] = {kWhite[0] * labFInverse(fx), kWhite[1] * labFInverse(fy),
                           kWhite[2] * labFInverse(fz)};
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = kFromXyz[i][0] * xyz[0] + kFromXyz[i][1] * xyz[1] + kFromXyz[i][2] * xyz[2];
    return {out[0], out[1], out[2]};
}

bool inGamut(const Rgb& rgb) {
    for (double v : {rgb.r, rgb.g, rgb.b})
        if (v < -kGamutEpsilon || v > 1 + kGamutEpsilon) return false;
    return true;
}

Rgb linearFromLch(double l, double c, double h) {
    const double rad = h * std::numbers::pi / 180;
    return linearFromLab(l, c * std::cos(rad), c * std::sin(rad));
}

QColor colorFromLinear(const Rgb& rgb) {
    auto to8 = [](double v) { return static_cast<int>(std::lround(delinearize(v) * 255)); };
    return QColor(to8(rgb.r), to8(rgb.g), to8(rgb.b));
}

double normalizedHue(double h) {
    // fmod keeps the sign, so -30 becomes 330 and 725 becomes 5.
    h = std::fmod(h, 360.0);
    return h < 0 ? h + 360 : h;
}

}  // namespace

Lch lchFromColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    const double lin[3] = {linearize(rgb.redF()), linearize(rgb.greenF()), linearize(rgb.blueF())};
    double f[3];
    for (int i = 0; i < 3; ++i)
        f[i] = labF((kToXyz[i][0] * lin[0] + kToXyz[i][1] * lin[1] + kToXyz[i][2] * lin[2]) / kWhite[i]);
    const double l = 116 * f[1] - 16;
    const double a = 500 * (f[0] - f[1]);
    const double b = 200 * (f[1] - f[2]);
    // The hue is atan2 in degrees moved into 0..360; a grey, with a and b both 0, gets hue 0.
    return {l, std::hypot(a, b), normalizedHue(std::atan2(b, a) * 180 / std::numbers::pi)};
}

QColor colorFromLch(const Lch& lch) {
    // L* outside 0..100 is clamped, the two ends return black and white directly, and a negative
    // chroma is read as 0.
    const double l = std::clamp(lch.l, 0.0, 100.0);
    if (l <= 0) return QColor(0, 0, 0);
    if (l >= 100) return QColor(255, 255, 255);
    const double c = std::max(lch.c, 0.0);
    Rgb best = linearFromLch(l, c, lch.h);
    if (inGamut(best)) return colorFromLinear(best);
    // Chroma 0 is always inside, so bisect for the largest chroma that still is.
    double lo = 0, hi = c;
    best = linearFromLch(l, 0, lch.h);
    // Thirty halvings bring the chroma to within c / 2^30 of the gamut edge; best always holds the
    // last in-gamut colour, starting from grey.
    for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        const Rgb rgb = linearFromLch(l, mid, lch.h);
        if (inGamut(rgb)) {
            lo = mid;
            best = rgb;
        } else {
            hi = mid;
        }
    }
    return colorFromLinear(best);
}

double lstarFromColor(const QColor& color) {
    return lchFromColor(color).l;
}

double relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linearize(rgb.redF()) + 0.7152 * linearize(rgb.greenF()) +
           0.0722 * linearize(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Symmetric in its arguments: black against white gives 1.05 / 0.05 = 21, and equal colours
    // give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TonalPalette::TonalPalette(double hue, double chroma)
    : m_hue(normalizedHue(hue)), m_chroma(std::max(chroma, 0.0)) {}

TonalPalette TonalPalette::fromColor(const QColor& color) {
    const Lch lch = lchFromColor(color);
    return TonalPalette(lch.h, lch.c);
}

QColor TonalPalette::tone(double tone) const {
    return colorFromLch({tone, m_chroma, m_hue});
}

CorePalettes CorePalettes::fromSeed(const QColor& seed) {
    const Lch lch = lchFromColor(seed);
    // A fixed red, so errors read the same whatever the seed.
    static const Lch errorLch = lchFromColor(QColor(0xB3, 0x26, 0x1E));
    // Initialized by position in the field order of CorePalettes; reordering those fields would
    // swap the palettes.
    return {
        // A dull seed still gets a colourful primary.
        TonalPalette(lch.h, std::max(lch.c, 48.0)),
        TonalPalette(lch.h, 16),
        TonalPalette(lch.h + 60, 24),
        TonalPalette(lch.h, 4),
        TonalPalette(lch.h, 8),
        TonalPalette(errorLch.h, errorLch.c),
    };
}

ColorScheme ColorScheme::fromSeed(const QColor& seed, bool dark) {
    return fromPalettes(CorePalettes::fromSeed(seed), dark);
}

ColorScheme ColorScheme::fromPalettes(const CorePalettes& p, bool dark) {
    // Tones as {light, dark}.
    auto t = [dark](const TonalPalette& palette, double light, double darkTone) {
        return palette.tone(dark ? darkTone : light);
    };
    ColorScheme s;
    s.dark = dark;
    s.primary = t(p.primary, 40, 80);
    s.onPrimary = t(p.primary, 100, 20);
    s.primaryContainer = t(p.primary, 90, 30);
    s.onPrimaryContainer = t(p.primary, 10, 90);
    s.secondary = t(p.secondary, 40, 80);
    s.onSecondary = t(p.secondary, 100, 20);
    s.secondaryContainer = t(p.secondary, 90, 30);
    s.onSecondaryContainer = t(p.secondary, 10, 90);
    s.tertiary = t(p.tertiary, 40, 80);
    s.onTertiary = t(p.tertiary, 100, 20);
    s.tertiaryContainer = t(p.tertiary, 90, 30);
    s.onTertiaryContainer = t(p.tertiary, 10, 90);
    s.error = t(p.error, 40, 80);
    s.onError = t(p.error, 100, 20);
    s.errorContainer = t(p.error, 90, 30);
    s.onErrorContainer = t(p.error, 10, 90);
    s.background = t(p.neutral, 98, 6);
    s.onBackground = t(p.neutral, 10, 90);
    s.surface = t(p.neutral, 98, 6);
    s.onSurface = t(p.neutral, 10, 90);
    s.surfaceVariant = t(p.neutralVariant, 90, 30);
    s.onSurfaceVariant = t(p.neutralVariant, 30, 80);
    s.surfaceContainerLowest = t(p.neutral, 100, 4);
    s.surfaceContainerLow = t(p.neutral, 96, 10);
    s.surfaceContainer = t(p.neutral, 94, 12);
    s.surfaceContainerHigh = t(p.neutral, 92, 17);
    s.surfaceContainerHighest = t(p.neutral, 90, 22);
    s.surfaceDim = t(p.neutral, 87, 6);
    s.surfaceBright = t(p.neutral, 98, 24);
    s.outline = t(p.neutralVariant, 50, 60);
    s.outlineVariant = t(p.neutralVariant, 80, 30);
    s.inverseSurface = t(p.neutral, 20, 90);
    s.onInverseSurface = t(p.neutral, 95, 20);
    s.inversePrimary = t(p.primary, 80, 40);
    // Tone 0 is black whatever the chroma, so shadow and scrim are black in both modes.
    s.shadow = p.neutral.tone(0);
    s.scrim = p.neutral.tone(0);
    return s;
}

QColor readableOn(const QColor& background, const QColor& generated, const TonalPalette& palette,
                  double minContrast) {
    if (contrastRatio(generated, background) >= minContrast) return generated;
    const double own = lstarFromColor(generated);
    QColor best;
    // best stays invalid only when no tone passes.
    double bestDistance = 1e9;
    // A plain scan: it checks the rounded colours themselves, and it runs once per theme.
    for (int step = 0; step <= 400; ++step) {
        const double tone = step * 0.25;
        const QColor candidate = palette.tone(tone);
        if (contrastRatio(candidate, background) < minContrast) continue;
        // The distance is from the generated colour's L*, and the strict < keeps the lower tone on
        // a tie: with own 50 and both 45 and 55 passing, 45 wins.
        if (std::abs(tone - own) < bestDistance) {
            bestDistance = std::abs(tone - own);
            best = candidate;
        }
    }
    if (best.isValid()) return best;
    // Only for a minContrast above what black or white can give.
    const QColor black(0, 0, 0), white(255, 255, 255);
    // On a tie, black is returned.
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

}  // namespace solv::ui
