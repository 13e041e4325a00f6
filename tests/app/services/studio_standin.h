// Starts tests/fakes/studio_standin.py for one test program and talks to its control endpoint.
// The stand-in ends when this object closes its stdin.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <stdexcept>

#include "platform/http/http_client.h"
#include "tests/support/standin_process.h"

namespace solv::testing {

class StudioStandin {
public:
    StudioStandin() : process_(QStringLiteral("studio_standin.py"), {}) {}

    StudioStandin(const StudioStandin&) = delete;
    StudioStandin& operator=(const StudioStandin&) = delete;

    QString origin() const { return process_.origin(); }

    QJsonValue control(const QByteArray& method, const QString& path, const QJsonValue& body = {}) {
        return process_.control(method, path, body);
    }

    void reset() { control("POST", QStringLiteral("reset"), QJsonObject{}); }
    void setCollection(const QString& name, const QJsonArray& items) {
        control("PUT", QStringLiteral("collections/") + name, items);
    }
    void setDocument(const QString& path, const QJsonObject& fields) {
        control("PUT", QStringLiteral("documents/") + path, QJsonObject{{"fields", fields}});
    }
    // {"method", "pathContains", "queryContains", "count", "delayMs", "drop", "hang", "status",
    //  "body", "patch", "wrapInString", "hold"}
    void fail(const QJsonObject& rule) { control("POST", QStringLiteral("failures"), rule); }
    // Lets the requests held by a "hold" rule go on.
    void release() { control("POST", QStringLiteral("release"), QJsonObject{}); }
    // {"<collection>": "bare" | "object"}
    void setForms(const QJsonObject& forms) { control("POST", QStringLiteral("forms"), forms); }

    // Service requests: {"method", "path" (still percent-encoded), "query", "params", "authorization", ...}
    QJsonArray requests() { return control("GET", QStringLiteral("requests")).toArray(); }
    void clearRequests() { control("DELETE", QStringLiteral("requests")); }
    QJsonArray writes() { return control("GET", QStringLiteral("writes")).toArray(); }

    // Requests whose path begins with "/api/studio/" + `prefix`.
    QJsonArray requestsTo(const QString& prefix) {
        QJsonArray matching;
        for (const QJsonValue& entry : requests()) {
            if (entry.toObject().value("path").toString().startsWith(QStringLiteral("/api/studio/") + prefix))
                matching.append(entry);
        }
        return matching;
    }
    int countRequests(const QString& prefix) { return int(requestsTo(prefix).size()); }

private:
    StandinProcess process_;
};

}  // namespace solv::testing
