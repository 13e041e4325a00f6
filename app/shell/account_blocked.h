// The dead end for a blocked account: why, a way to reach support, and signing out.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "app/services/account_service.h"

namespace solv::shell {

inline constexpr const char* kAccountBlockedTitle = "Account blocked";
inline constexpr const char* kAccountBlockedFallbackReason =
    "Your access has been blocked. Please contact support.";
inline constexpr const char* kContactAdminLabel = "Contact admin";
inline constexpr const char* kLogoutLabel = "Logout";


// The trimmed reason, or the fallback text when it is blank.
[[nodiscard]] QString accountBlockedReasonText(const QString& reason);

// The account-blocked screen's view model. "Logout" is only reported: whoever shows the screen
// signs out with its account service.
class AccountBlockedModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY reasonChanged)
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY reasonChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString contactAdminLabel READ contactAdminLabel CONSTANT)
    Q_PROPERTY(QString logoutLabel READ logoutLabel CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] QString reason() const { return reason_; }
    void setReason(const QString& reason);
    [[nodiscard]] QString reasonText() const { return accountBlockedReasonText(reason_); }
    [[nodiscard]] static QString title() { return QString::fromUtf8(kAccountBlockedTitle); }
    [[nodiscard]] static QString contactAdminLabel() { return QString::fromUtf8(kContactAdminLabel); }
    [[nodiscard]] static QString logoutLabel() { return QString::fromUtf8(kLogoutLabel); }

    // Opens the support chat.
    Q_INVOKABLE void contactAdmin();
    Q_INVOKABLE void logout();

signals:
    void reasonChanged();
    void logoutRequested();

private:
    QString reason_;
};

}  // namespace solv::shell
