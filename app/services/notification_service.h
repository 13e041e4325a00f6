// Notifications and push messaging: registered but inert on this platform.
#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>

namespace solv::services {

class NotificationService {
public:
    NotificationService() = default;

    // Completes at once; nothing is delivered on this platform.
    QCoro::Task<void> start();

private:
    // Kept for the platforms that deliver notifications; nothing reads them here.
    QSet<QString> shownMessageIds_;
    QSet<QString> subscribedTopics_;
    bool started_ = false;
    bool permissionRequested_ = false;
    bool tokenRegistered_ = false;
};

// The push-messaging background handler. Errors of the Firebase start propagate.
QCoro::Task<void> handleFirebaseMessagingBackground(QVariantMap message);

}  // namespace solv::services

// Exported for the messaging plug-in; nothing registers it on this platform.
extern "C" __attribute__((visibility("default"))) void solvantineFirebaseMessagingBackgroundHandler(
    const char* messageJson);
