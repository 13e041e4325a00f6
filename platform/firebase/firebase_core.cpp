/*
 * Keeps a process-wide table of named Firebase apps: initializeApp validates options and registers
 * each name once, and app() looks one up by name. Every endpoint, whether from the build defaults
 * or set later, is normalised the same way.
 */
#include "platform/firebase/firebase_core.h"

#include <QHash>

#include "solvantine/build_config.h"

namespace solv::firebase {

namespace {

QHash<QString, FirebaseApp*>& apps() {
    static QHash<QString, FirebaseApp*> registry;
    return registry;
}

// Trims surrounding whitespace and every trailing slash, so " host:8080// " becomes "host:8080"
// and request paths can be appended with one leading slash.
QString origin(QString text) {
    text = text.trimmed();
    while (text.endsWith(u'/')) text.chop(1);
    return text;
}

}  // namespace

FirebaseEndpoints FirebaseEndpoints::defaults() {
    namespace d = build::deployment;
    return FirebaseEndpoints{origin(QString::fromUtf8(d::kFirebaseAuthEndpoint)),
                             origin(QString::fromUtf8(d::kFirebaseTokenEndpoint)),
                             origin(QString::fromUtf8(d::kFirestoreEndpoint))};
}

void FirebaseApp::setEndpoints(FirebaseEndpoints endpoints) {
    endpoints_ =
        FirebaseEndpoints{origin(endpoints.auth), origin(endpoints.token), origin(endpoints.firestore)};
}

FirebaseApp* FirebaseApp::app(const QString& name) {
    return apps().value(name, nullptr);
}

FirebaseApp* FirebaseApp::initializeApp(const FirebaseOptions& options, const QString& name) {
    // Trimmed first, so a key or project id of only spaces counts as missing.
    if (options.apiKey.trimmed().isEmpty() || options.projectId.trimmed().isEmpty()) {
        throw FirebaseException(QStringLiteral("invalid-options"),
                                QStringLiteral("Firebase options need a web API key and a project id."));
    }
    // Checked before allocating, so a taken name keeps the first app and creates nothing.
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
