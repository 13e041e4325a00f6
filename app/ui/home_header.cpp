/*
 * Backs the home header's connection badge and theme toggle, working out every value when read
 * from backendReady_ and the ThemeModeNotifier and AppTheme singletons. The constructor forwards
 * their change signals as themeChanged and badgeChanged so QML reads the properties again.
 */
#include "app/ui/home_header.h"

namespace solv::ui {

ThemeMode themeToggleTarget(ThemeMode current) {
    // Any mode other than dark, not only light, toggles to dark.
    return current == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
}

HomeHeaderModel::HomeHeaderModel(QObject* parent) : QObject(parent) {
    connect(&ThemeModeNotifier::instance(), &ThemeModeNotifier::changed, this,
            &HomeHeaderModel::themeChanged);
    connect(&AppTheme::instance(), &AppTheme::primaryChanged, this, &HomeHeaderModel::badgeChanged);
}

void HomeHeaderModel::setBackendReady(bool ready) {
    if (backendReady_ == ready) return;
    backendReady_ = ready;
    emit badgeChanged();
}

QString HomeHeaderModel::badgeIcon() const {
    return backendReady_ ? QStringLiteral("icons/cloud_done.svg") : QStringLiteral("icons/cloud_off.svg");
}

QColor HomeHeaderModel::badgeColor() const {
    // Offline stays amber in every theme; online follows the theme's primary colour, which is why
    // primaryChanged is wired to badgeChanged.
    return backendReady_ ? AppTheme::instance().primary() : QColor(QString::fromLatin1(kOfflineAmber));
}

QColor HomeHeaderModel::badgeBackground() const {
    QColor color = badgeColor();
    // The badge colour at 16% alpha for the fill; the border uses 38%.
    color.setAlphaF(0.16f);
    return color;
}

QColor HomeHeaderModel::badgeBorder() const {
    QColor color = badgeColor();
    color.setAlphaF(0.38f);
    return color;
}

QString HomeHeaderModel::themeToggleLabel() const {
    return themeToggleTarget(ThemeModeNotifier::instance().value()) == ThemeMode::light
               ? QStringLiteral("Light mode")
               : QStringLiteral("Dark mode");
}

QString HomeHeaderModel::themeToggleIcon() const {
    return themeToggleTarget(ThemeModeNotifier::instance().value()) == ThemeMode::light
               ? QStringLiteral("icons/light_mode.svg")
               : QStringLiteral("icons/dark_mode.svg");
}

void HomeHeaderModel::toggleTheme() {
    ThemeModeNotifier& notifier = ThemeModeNotifier::instance();
    // Nothing is stored here: label and icon follow from the notifier's new value through
    // themeChanged.
    notifier.setValue(themeToggleTarget(notifier.value()));
}

}  // namespace solv::ui
