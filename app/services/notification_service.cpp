#include "app/services/notification_service.h"

#include <QJsonDocument>

#include "app/services/firebase_app.h"
#include "platform/async/detach.h"

namespace solv::services {

QCoro::Task<void> NotificationService::start() {
    co_return;
}

QCoro::Task<void> handleFirebaseMessagingBackground(QVariantMap message) {
    Q_UNUSED(message);
    co_await ensureDefaultFirebaseApp();
}

}  // namespace solv::services

void solvantineFirebaseMessagingBackgroundHandler(const char* messageJson) {
    const QVariantMap message =
        QJsonDocument::fromJson(QByteArray(messageJson ? messageJson : "")).toVariant().toMap();
    // No messaging plug-in is here to hear a failure; the task is started and left to finish.
    solv::async::detach(solv::services::handleFirebaseMessagingBackground(message), "Background message");
}
