#pragma once

// The application's light and dark themes and the process-wide theme mode that picks between them.

#include <QtQmlIntegration/qqmlintegration.h>
#include <QColor>
#include <QObject>
#include <QStringList>

#include <optional>

#include "app/ui/tonal_palette.h"

class QJSEngine;
class QQmlEngine;

namespace solv::ui {

enum class ThemeMode { system, light, dark };

// Whether the platform palette is a dark one (Qt 6.4 has no colour-scheme hint). False without a
// QGuiApplication.
bool systemPrefersDark();
bool isDarkMode(ThemeMode mode);

// The process-wide theme mode. Starts dark on every start and is never stored.
class ThemeModeNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "system", "light" or "dark": QML cannot name lower-case enumerators.
    Q_PROPERTY(QString mode READ modeName WRITE setModeName NOTIFY changed)

public:
    // No default constructor, so that QML goes through create() to the process-wide instance.
    explicit ThemeModeNotifier(QObject* parent);

    // Process-wide on purpose, like the platform palette it follows: the theme styles every window
    // of the application, so it is not one of the services the start-up hands out.
    static ThemeModeNotifier& instance();
    static ThemeModeNotifier* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    ThemeMode value() const { return m_value; }
    void setValue(ThemeMode value);
    // Light and dark swap; from system, to the opposite of what the platform shows now.
    Q_INVOKABLE void toggle();

    QString modeName() const;
    void setModeName(const QString& name);

signals:
    void changed();

private:
    ThemeMode m_value = ThemeMode::dark;
};

class ThemeData {
    Q_GADGET
    Q_PROPERTY(solv::ui::ColorScheme scheme MEMBER scheme)
    Q_PROPERTY(QColor pageBackground MEMBER pageBackground)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QStringList fontFamilyFallback MEMBER fontFamilyFallback)

public:
    bool operator==(const ThemeData&) const = default;

    ColorScheme scheme;
    QColor pageBackground;
    bool dark = false;
    QStringList fontFamilyFallback;
};

ThemeData lightTheme();
ThemeData darkTheme();
// Myanmar script falls back to Padauk where the main font has no glyphs.
ThemeData withMyanmarFontFallback(ThemeData theme);

// The one theme object: the theme of the notifier's current mode, with what the Material style needs.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(solv::ui::ColorScheme scheme READ scheme NOTIFY schemeChanged)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY pageBackgroundChanged)
    Q_PROPERTY(QStringList fontFamilyFallback READ fontFamilyFallback NOTIFY fontFamilyFallbackChanged)
    Q_PROPERTY(int transitionDuration READ transitionDuration CONSTANT)
    Q_PROPERTY(int materialTheme READ materialTheme NOTIFY materialThemeChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY primaryChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)
    Q_PROPERTY(QColor background READ background NOTIFY backgroundChanged)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY foregroundChanged)

public:
    static constexpr int kTransitionMs = 200;

    explicit AppTheme(ThemeModeNotifier& notifier, QObject* parent = nullptr);

    // The theme of ThemeModeNotifier::instance(); process-wide for the same reason.
    static AppTheme& instance();
    static AppTheme* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    const ThemeData& theme() const { return m_current; }
    bool dark() const { return m_current.dark; }
    ColorScheme scheme() const { return m_current.scheme; }
    QColor pageBackground() const { return m_current.pageBackground; }
    QStringList fontFamilyFallback() const { return m_current.fontFamilyFallback; }
    int transitionDuration() const { return kTransitionMs; }
    // Material.Light (0) or Material.Dark (1).
    int materialTheme() const { return m_current.dark ? 1 : 0; }
    QColor primary() const { return m_current.scheme.primary; }
    QColor accent() const { return m_current.scheme.secondary; }
    // Material.background paints pages and panes, so it is the page background.
    QColor background() const { return m_current.pageBackground; }
    QColor foreground() const { return m_current.scheme.onSurface; }

signals:
    void darkChanged();
    void schemeChanged();
    void pageBackgroundChanged();
    void fontFamilyFallbackChanged();
    void materialThemeChanged();
    void primaryChanged();
    void accentChanged();
    void backgroundChanged();
    void foregroundChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void watchPlatformPalette(bool watch);
    const ThemeData& themeFor(bool dark);

    ThemeModeNotifier& m_notifier;
    // Each is made when first shown: making a scheme from its seed takes a while, and start-up
    // shows only one of the two.
    std::optional<ThemeData> m_light;
    std::optional<ThemeData> m_dark;
    ThemeData m_current;
    bool m_watchingPalette = false;
};

}  // namespace solv::ui
