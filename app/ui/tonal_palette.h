#pragma once

// Seed-based colour schemes. Qt has no scheme generator, so tones are computed here in CIE LCh(ab):
// a tone is CIE L*, and chroma is given up (never lightness or hue) to stay inside sRGB.

#include <QtQmlIntegration/qqmlintegration.h>
#include <QColor>
#include <QObject>

namespace solv::ui {

// A colour in CIE LCh(ab) under D65: l is L* (0..100), c the chroma, h the hue in degrees.
struct Lch {
    double l = 0;
    double c = 0;
    double h = 0;
};

Lch lchFromColor(const QColor& color);
// The sRGB colour of `lch`, chroma reduced at the same L* and hue until it fits the gamut.
QColor colorFromLch(const Lch& lch);
double lstarFromColor(const QColor& color);

// WCAG 2 relative luminance and contrast ratio (1..21).
double relativeLuminance(const QColor& color);
double contrastRatio(const QColor& a, const QColor& b);

class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma);
    static TonalPalette fromColor(const QColor& color);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    // tone is clamped to 0..100; 0 is black and 100 white whatever the chroma.
    QColor tone(double tone) const;

private:
    double m_hue = 0;
    double m_chroma = 0;
};

// The key palettes a scheme is drawn from.
struct CorePalettes {
    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
    TonalPalette error;

    static CorePalettes fromSeed(const QColor& seed);
};

class ColorScheme {
    Q_GADGET
    QML_VALUE_TYPE(colorScheme)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor primaryContainer MEMBER primaryContainer)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER onPrimaryContainer)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary)
    Q_PROPERTY(QColor secondaryContainer MEMBER secondaryContainer)
    Q_PROPERTY(QColor onSecondaryContainer MEMBER onSecondaryContainer)
    Q_PROPERTY(QColor tertiary MEMBER tertiary)
    Q_PROPERTY(QColor onTertiary MEMBER onTertiary)
    Q_PROPERTY(QColor tertiaryContainer MEMBER tertiaryContainer)
    Q_PROPERTY(QColor onTertiaryContainer MEMBER onTertiaryContainer)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor onError MEMBER onError)
    Q_PROPERTY(QColor errorContainer MEMBER errorContainer)
    Q_PROPERTY(QColor onErrorContainer MEMBER onErrorContainer)
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor onBackground MEMBER onBackground)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor onSurface MEMBER onSurface)
    Q_PROPERTY(QColor surfaceVariant MEMBER surfaceVariant)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant)
    Q_PROPERTY(QColor surfaceContainerLowest MEMBER surfaceContainerLowest)
    Q_PROPERTY(QColor surfaceContainerLow MEMBER surfaceContainerLow)
    Q_PROPERTY(QColor surfaceContainer MEMBER surfaceContainer)
    Q_PROPERTY(QColor surfaceContainerHigh MEMBER surfaceContainerHigh)
    Q_PROPERTY(QColor surfaceContainerHighest MEMBER surfaceContainerHighest)
    Q_PROPERTY(QColor surfaceDim MEMBER surfaceDim)
    Q_PROPERTY(QColor surfaceBright MEMBER surfaceBright)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant)
    Q_PROPERTY(QColor inverseSurface MEMBER inverseSurface)
    Q_PROPERTY(QColor onInverseSurface MEMBER onInverseSurface)
    Q_PROPERTY(QColor inversePrimary MEMBER inversePrimary)
    Q_PROPERTY(QColor shadow MEMBER shadow)
    Q_PROPERTY(QColor scrim MEMBER scrim)

public:
    static ColorScheme fromSeed(const QColor& seed, bool dark);
    static ColorScheme fromPalettes(const CorePalettes& palettes, bool dark);

    bool operator==(const ColorScheme&) const = default;

    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor surfaceDim, surfaceBright;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor shadow, scrim;
};

// `generated` if it reaches `minContrast` against `background`; otherwise the tone of `palette`
// nearest to generated's own tone that does.
QColor readableOn(const QColor& background, const QColor& generated, const TonalPalette& palette,
                  double minContrast = 4.5);

}  // namespace solv::ui
