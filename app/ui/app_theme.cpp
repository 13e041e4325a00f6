/*
 * Builds the light and dark themes from seed colours, with some roles overridden, and exposes the
 * process-wide theme mode and the matching theme to QML as singletons. ThemeModeNotifier holds the
 * mode and signals changes. AppTheme listens, picks the theme for the mode (system mode resolves
 * through the platform palette's lightness) and emits change signals only for properties whose
 * values differ. Each theme is built once, on first use, and kept. While the mode is system,
 * AppTheme filters application events, so a platform palette change runs the same update.
 */
#include "app/ui/app_theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>
#include <QQmlEngine>
#include <QtDebug>

namespace solv::ui {

// Lightness runs 0 to 255. For example, a window colour of 0x202020 has lightness 32 and counts as
// dark, while 0xF0F0F0 has 240 and counts as light.
bool systemPrefersDark() {
    // A plain QCoreApplication has no palette, so system mode then resolves to light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// System, and any value outside the enum, falls through to the platform palette.
bool isDarkMode(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light:
            return false;
        case ThemeMode::dark:
            return true;
        case ThemeMode::system:
            break;
    }
    return systemPrefersDark();
}

ThemeModeNotifier::ThemeModeNotifier(QObject* parent) : QObject(parent) {}

ThemeModeNotifier& ThemeModeNotifier::instance() {
    static ThemeModeNotifier notifier(nullptr);
    return notifier;
}

// Every engine gets the same static object; CppOwnership keeps a QML engine from deleting it.
ThemeModeNotifier* ThemeModeNotifier::create(QQmlEngine*, QJSEngine*) {
    ThemeModeNotifier* notifier = &instance();
    QJSEngine::setObjectOwnership(notifier, QJSEngine::CppOwnership);
    return notifier;
}

void ThemeModeNotifier::setValue(ThemeMode value) {
    // An equal value returns early, so changed fires only on a real change.
    if (value == m_value) return;
    m_value = value;
    emit changed();
}

void ThemeModeNotifier::toggle() {
    // From system, isDarkMode reads the platform now: a dark platform toggles to light, a light
    // one to dark, and the mode leaves system either way.
    setValue(isDarkMode(m_value) ? ThemeMode::light : ThemeMode::dark);
}

// Dark breaks to the shared return, so a value outside the enum also reads as "dark".
QString ThemeModeNotifier::modeName() const {
    switch (m_value) {
        case ThemeMode::system:
            return QStringLiteral("system");
        case ThemeMode::light:
            return QStringLiteral("light");
        case ThemeMode::dark:
            break;
    }
    return QStringLiteral("dark");
}

// Matching is case-sensitive; an unknown name keeps the current mode and only logs a warning.
void ThemeModeNotifier::setModeName(const QString& name) {
    if (name == u"system")
        setValue(ThemeMode::system);
    else if (name == u"light")
        setValue(ThemeMode::light);
    else if (name == u"dark")
        setValue(ThemeMode::dark);
    else
        qWarning() << "ThemeModeNotifier: unknown theme mode" << name;
}

namespace {

// Puts `role` in place of the generated colour, and fixes the colour drawn on it only when the
// generated one would no longer be readable (3:1, the level for controls and large text; white
// on the light primary stays white).
void overrideRole(QColor& role, QColor& onRole, const QColor& value, const TonalPalette& onPalette) {
    role = value;
    onRole = readableOn(role, onRole, onPalette, 3.0);
}

}  // namespace

ThemeData lightTheme() {
    const QColor seed(0x00, 0x8C, 0x68);
    const CorePalettes palettes = CorePalettes::fromSeed(seed);
    ThemeData theme;
    theme.dark = false;
    theme.scheme = ColorScheme::fromPalettes(palettes, false);
    // Primary and secondary take fixed colours in place of the generated tones; their on-colours
    // change only when contrast would drop below 3:1.
    overrideRole(theme.scheme.primary, theme.scheme.onPrimary, QColor(0x00, 0x8C, 0x68), palettes.primary);
    overrideRole(theme.scheme.secondary, theme.scheme.onSecondary, QColor(0x9A, 0x65, 0x00),
                 palettes.secondary);
    theme.pageBackground = QColor(0xF5, 0xF7, 0xFB);
    return withMyanmarFontFallback(theme);
}

ThemeData darkTheme() {
    const QColor seed(0x33, 0xF0, 0xB0);
    const CorePalettes palettes = CorePalettes::fromSeed(seed);
    ThemeData theme;
    theme.dark = true;
    theme.scheme = ColorScheme::fromPalettes(palettes, true);
    overrideRole(theme.scheme.primary, theme.scheme.onPrimary, QColor(0x33, 0xF0, 0xB0), palettes.primary);
    overrideRole(theme.scheme.secondary, theme.scheme.onSecondary, QColor(0xFF, 0xC8, 0x57),
                 palettes.secondary);
    // Only the dark theme overrides surface, which can also change onSurface and so the foreground
    // property.
    overrideRole(theme.scheme.surface, theme.scheme.onSurface, QColor(0x10, 0x18, 0x27), palettes.neutral);
    theme.pageBackground = QColor(0x05, 0x08, 0x12);
    return withMyanmarFontFallback(theme);
}

// Replaces any fallback list the theme had rather than appending to it.
ThemeData withMyanmarFontFallback(ThemeData theme) {
    theme.fontFamilyFallback = {QStringLiteral("Padauk")};
    return theme;
}

AppTheme::AppTheme(ThemeModeNotifier& notifier, QObject* parent)
    : QObject(parent), m_notifier(notifier) {
    // The starting mode picks the theme and decides whether the palette filter is installed,
    // before any change is connected.
    m_current = themeFor(isDarkMode(m_notifier.value()));
    watchPlatformPalette(m_notifier.value() == ThemeMode::system);
    connect(&m_notifier, &ThemeModeNotifier::changed, this, &AppTheme::update);
}

// The reference points into m_light or m_dark, which are never reset, so it stays valid as long as
// this object does.
const ThemeData& AppTheme::themeFor(bool dark) {
    std::optional<ThemeData>& theme = dark ? m_dark : m_light;
    if (!theme) theme = dark ? darkTheme() : lightTheme();
    return *theme;
}

AppTheme& AppTheme::instance() {
    // Bound to the process-wide notifier and built on first use.
    static AppTheme theme(ThemeModeNotifier::instance());
    return theme;
}

AppTheme* AppTheme::create(QQmlEngine*, QJSEngine*) {
    AppTheme* theme = &instance();
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

void AppTheme::update() {
    watchPlatformPalette(m_notifier.value() == ThemeMode::system);
    const ThemeData& next = themeFor(isDarkMode(m_notifier.value()));
    // An unchanged theme returns early; for example, switching from light to system on a light
    // platform emits nothing.
    if (next == m_current) return;
    // Copied because m_current is overwritten on the next line and the comparisons below need the
    // old values.
    const ThemeData previous = m_current;
    m_current = next;
    // materialTheme derives from dark, and background from pageBackground, so each signal fires
    // with the value it derives from.
    if (previous.dark != next.dark) {
        emit darkChanged();
        emit materialThemeChanged();
    }
    if (previous.scheme != next.scheme) emit schemeChanged();
    if (previous.pageBackground != next.pageBackground) {
        emit pageBackgroundChanged();
        emit backgroundChanged();
    }
    if (previous.fontFamilyFallback != next.fontFamilyFallback) emit fontFamilyFallbackChanged();
    if (previous.scheme.primary != next.scheme.primary) emit primaryChanged();
    if (previous.scheme.secondary != next.scheme.secondary) emit accentChanged();
    if (previous.scheme.onSurface != next.scheme.onSurface) emit foregroundChanged();
}

// Platform palette changes only matter in system mode; the filter sees every event of the
// application, so it is installed only then.
void AppTheme::watchPlatformPalette(bool watch) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application instance nothing is installed and m_watchingPalette stays false, so a
    // later update tries again.
    if (watch == m_watchingPalette || !app) return;
    if (watch)
        app->installEventFilter(this);
    else
        app->removeEventFilter(this);
    m_watchingPalette = watch;
}

bool AppTheme::eventFilter(QObject* watched, QEvent* event) {
    // Only a palette change delivered to the application object triggers an update.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        update();
    // Every event passes on unchanged; the filter never consumes one.
    return QObject::eventFilter(watched, event);
}

}  // namespace solv::ui
