// The top block of the catalogue home: the connection badge and the theme toggle. Shared by the
// home view (catalogue) and the shell that opens it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

#include "app/ui/app_theme.h"

namespace solv::ui {

// Pressing the theme toggle from dark selects light; from any other mode, dark.
[[nodiscard]] ThemeMode themeToggleTarget(ThemeMode current);

inline constexpr const char* kOfflineAmber = "#FFC857";

// HomeHeader's model: the connection badge and the theme toggle.
class HomeHeaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool backendReady READ backendReady WRITE setBackendReady NOTIFY badgeChanged)
    Q_PROPERTY(QString badgeIcon READ badgeIcon NOTIFY badgeChanged)
    Q_PROPERTY(QColor badgeColor READ badgeColor NOTIFY badgeChanged)
    Q_PROPERTY(QColor badgeBackground READ badgeBackground NOTIFY badgeChanged)
    Q_PROPERTY(QColor badgeBorder READ badgeBorder NOTIFY badgeChanged)
    Q_PROPERTY(QString themeToggleLabel READ themeToggleLabel NOTIFY themeChanged)
    Q_PROPERTY(QString themeToggleIcon READ themeToggleIcon NOTIFY themeChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString menuLabel READ menuLabel CONSTANT)
    Q_PROPERTY(QString searchLabel READ searchLabel CONSTANT)

public:
    explicit HomeHeaderModel(QObject* parent = nullptr);

    [[nodiscard]] bool backendReady() const { return backendReady_; }
    void setBackendReady(bool ready);
    // Relative to the shell's QML files.
    [[nodiscard]] QString badgeIcon() const;
    [[nodiscard]] QColor badgeColor() const;
    [[nodiscard]] QColor badgeBackground() const;
    [[nodiscard]] QColor badgeBorder() const;
    // Names the mode a press selects.
    [[nodiscard]] QString themeToggleLabel() const;
    [[nodiscard]] QString themeToggleIcon() const;
    [[nodiscard]] static QString title() { return QStringLiteral("Solvantine"); }
    [[nodiscard]] static QString subtitle() { return QStringLiteral("Movies & Series"); }
    [[nodiscard]] static QString menuLabel() { return QStringLiteral("Menu"); }
    [[nodiscard]] static QString searchLabel() { return QStringLiteral("Search"); }

    Q_INVOKABLE void toggleTheme();

signals:
    void badgeChanged();
    void themeChanged();

private:
    bool backendReady_ = false;
};

}  // namespace solv::ui
