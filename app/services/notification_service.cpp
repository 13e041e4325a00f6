#include "app/services/notification_service.h"

#include <QJsonDocument>

#include "app/services/firebase_app.h"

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
    [](QVariantMap m) -> QCoro::Task<void> {
        try {
            co_await solv::services::handleFirebaseMessagingBackground(std::move(m));
        } catch (...) {
        }
    }(message);
}
