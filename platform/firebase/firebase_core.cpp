#include "platform/firebase/firebase_core.h"

#include <QHash>

namespace solv::firebase {

namespace {

QHash<QString, FirebaseApp*>& apps() {
    static QHash<QString, FirebaseApp*> registry;
    return registry;
}

}  // namespace

FirebaseApp* FirebaseApp::app(const QString& name) {
    return apps().value(name, nullptr);
}

FirebaseApp* FirebaseApp::initializeApp(const FirebaseOptions& options, const QString& name) {
    if (options.apiKey.trimmed().isEmpty() || options.projectId.trimmed().isEmpty()) {
        throw FirebaseException(QStringLiteral("invalid-options"),
                                QStringLiteral("Firebase options need a web API key and a project id."));
    }
    if (apps().contains(name)) {
        throw FirebaseException(QStringLiteral("duplicate-app"),
                                QStringLiteral("A Firebase app named %1 already exists.").arg(name));
    }
    // Apps live for the process, as the platform's own registry does.
    auto* created = new FirebaseApp(name, options);
    apps().insert(name, created);
    return created;
}

}  // namespace solv::firebase
