// Starts tests/fakes/firebase_standin.py for one test program and talks to its control endpoint.
// The stand-in ends when this object closes its stdin.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <stdexcept>

#include "platform/firebase/firebase_core.h"
#include "platform/http/http_client.h"
#include "tests/support/standin_process.h"

namespace solv::testing {

class FirebaseStandin {
public:
    explicit FirebaseStandin(QString apiKey = QStringLiteral("test-api-key"),
                             QString projectId = QStringLiteral("test-project"))
        : apiKey_(std::move(apiKey)),
          projectId_(std::move(projectId)),
          process_(QStringLiteral("firebase_standin.py"),
                   {QStringLiteral("--api-key"), apiKey_, QStringLiteral("--project"), projectId_}) {}

    FirebaseStandin(const FirebaseStandin&) = delete;
    FirebaseStandin& operator=(const FirebaseStandin&) = delete;

    const QString& apiKey() const { return apiKey_; }
    const QString& projectId() const { return projectId_; }
    QString origin() const { return process_.origin(); }
    firebase::FirebaseEndpoints endpoints() const { return {origin(), origin(), origin()}; }

    // An app of its own (apps live for the process), pointed at this stand-in.
    firebase::FirebaseApp* newApp(const QString& apiKey = {}) {
        return initializeApp(QStringLiteral("standin-app-%1").arg(++appCounter_), apiKey);
    }

    // The default app, pointed at this stand-in (once per process).
    firebase::FirebaseApp* initializeDefaultApp() { return initializeApp(firebase::kDefaultAppName); }

    QJsonValue control(const QByteArray& method, const QString& path, const QJsonValue& body = {}) {
        return process_.control(method, path, body);
    }

    void reset() { control("POST", QStringLiteral("reset"), QJsonObject{}); }
    // Typed REST fields, exactly as the service stores them.
    void seedFields(const QString& path, const QJsonObject& fields) {
        control("PUT", QStringLiteral("documents/") + path, QJsonObject{{"fields", fields}});
    }
    // Plain JSON, typed by the stand-in (whole numbers become integers).
    void seedData(const QString& path, const QVariantMap& data) {
        control("PUT", QStringLiteral("documents/") + path,
                QJsonObject{{"data", QJsonObject::fromVariantMap(data)}});
    }
    void removeDocument(const QString& path) { control("DELETE", QStringLiteral("documents/") + path); }
    // {"exists": bool, "fields": typed fields}
    QJsonObject document(const QString& path) {
        return control("GET", QStringLiteral("documents/") + path).toObject();
    }
    QJsonArray requests() { return control("GET", QStringLiteral("requests")).toArray(); }
    QJsonArray writes() { return control("GET", QStringLiteral("writes")).toArray(); }
    QJsonArray users() { return control("GET", QStringLiteral("users")).toArray(); }
    void setRules(const QJsonObject& rules) { control("POST", QStringLiteral("rules"), rules); }
    void setTokenLifetime(int seconds) {
        control("POST", QStringLiteral("settings"), QJsonObject{{"tokenLifetimeSeconds", seconds}});
    }
    void tokens(const QString& action) {
        control("POST", QStringLiteral("tokens"), QJsonObject{{"action", action}});
    }
    // {"method", "pathContains", "count", "status", "body", "delayMs", "drop"}
    void fail(const QJsonObject& failure) { control("POST", QStringLiteral("failures"), failure); }
    void clearFailures() { control("DELETE", QStringLiteral("failures")); }
    // Qt resends a request whose connection closed without a reply a few times, so an outage
    // drops every attempt until clearFailures().
    void dropConnections(const QString& pathContains) {
        fail({{"pathContains", pathContains}, {"drop", true}, {"count", 100}});
    }

    // Service requests whose path contains `fragment`.
    int countRequests(const QString& fragment) {
        int count = 0;
        for (const QJsonValue& entry : requests()) {
            if (entry.toObject().value(QLatin1String("path")).toString().contains(fragment)) ++count;
        }
        return count;
    }

private:
    firebase::FirebaseApp* initializeApp(const QString& name, const QString& apiKey = {}) {
        firebase::FirebaseOptions options;
        options.apiKey = apiKey.isEmpty() ? apiKey_ : apiKey;
        options.projectId = projectId_;
        auto* app = firebase::FirebaseApp::initializeApp(options, name);
        app->setEndpoints(endpoints());
        return app;
    }

    QString apiKey_;
    QString projectId_;
    StandinProcess process_;
    inline static int appCounter_ = 0;
};

}  // namespace solv::testing
