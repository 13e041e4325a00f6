// A stand-in of a remote peer from tests/fakes, run for one test program: `python3 <script> <args>`.
// The stand-in prints "PORT <n>" first and ends when its stdin closes, so it never outlives the test.
#pragma once

#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>

#include "platform/http/http_client.h"
#include "tests/support/coro_wait.h"

namespace solv::testing {

class StandinProcess {
public:
    StandinProcess(const QString& scriptName, const QStringList& arguments) {
        const QString script =
            qEnvironmentVariable("SOLVANTINE_SOURCE_DIR") + QStringLiteral("/tests/fakes/") + scriptName;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("python3"), QStringList{script} + arguments);
        if (!process_.waitForStarted(10000)) throw std::runtime_error("a stand-in did not start");
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(15000)) throw std::runtime_error("a stand-in sent no port");
        }
        const QByteArray line = process_.readLine().trimmed();
        if (!line.startsWith("PORT ")) throw std::runtime_error("a stand-in sent no port");
        port_ = line.mid(5).toInt();
    }

    ~StandinProcess() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    int port() const { return port_; }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    // A call of the stand-in's control endpoint "/__control/<path>".
    QJsonValue control(const QByteArray& method, const QString& path, const QJsonValue& body = {}) {
        http::HttpRequest request;
        request.method = method;
        request.path = origin() + QStringLiteral("/__control/") + path;
        if (!body.isUndefined() && !body.isNull()) request.setJsonBody(body);
        return solv::testing::waitFor(client_.request(std::move(request))).json();
    }

private:
    QProcess process_;
    int port_ = 0;
    http::HttpClient client_;
};

}  // namespace solv::testing
