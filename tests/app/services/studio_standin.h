// Starts tests/fakes/studio_standin.py for one test program and talks to its control endpoint.
// The stand-in ends when this object closes its stdin.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <stdexcept>

#include "platform/http/http_client.h"
#include "tests/support/coro_wait.h"

namespace solv::testing {

class StudioStandin {
public:
    StudioStandin() {
        const QString script =
            qEnvironmentVariable("SOLVANTINE_SOURCE_DIR") + QStringLiteral("/tests/fakes/studio_standin.py");
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("python3"), {script});
        if (!process_.waitForStarted(10000)) throw std::runtime_error("the studio stand-in did not start");
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(15000))
                throw std::runtime_error("the studio stand-in sent no port");
        }
        const QByteArray line = process_.readLine().trimmed();
        if (!line.startsWith("PORT ")) throw std::runtime_error("the studio stand-in sent no port");
        port_ = line.mid(5).toInt();
    }

    ~StudioStandin() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    StudioStandin(const StudioStandin&) = delete;
    StudioStandin& operator=(const StudioStandin&) = delete;

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    QJsonValue control(const QByteArray& method, const QString& path, const QJsonValue& body = {}) {
        http::HttpRequest request;
        request.method = method;
        request.path = origin() + QStringLiteral("/__control/") + path;
        if (!body.isUndefined() && !body.isNull()) request.setJsonBody(body);
        return solv::testing::waitFor(client_.request(std::move(request))).json();
    }

    void reset() { control("POST", QStringLiteral("reset"), QJsonObject{}); }
    void setCollection(const QString& name, const QJsonArray& items) {
        control("PUT", QStringLiteral("collections/") + name, items);
    }
    void setDocument(const QString& path, const QJsonObject& fields) {
        control("PUT", QStringLiteral("documents/") + path, QJsonObject{{"fields", fields}});
    }
    // {"method", "pathContains", "queryContains", "count", "delayMs", "drop", "hang", "status",
    //  "body", "patch", "wrapInString"}
    void fail(const QJsonObject& rule) { control("POST", QStringLiteral("failures"), rule); }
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
    QProcess process_;
    int port_ = 0;
    http::HttpClient client_;
};

}  // namespace solv::testing
