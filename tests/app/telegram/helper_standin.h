// The helper stand-in (tests/fakes/telegram_ingest) where the application's discovery finds it: a
// working folder of the test's own holding "telegram_ingest/main.py". The manager starts it
// through the real start contract; the test talks to its control endpoint under the base URL.
// A manager built with the process's roots (the application's services) finds it once the test
// makes path() its current folder (QDir::setCurrent).
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <stdexcept>

#include "app/telegram/telegram_helper_manager.h"
#include "platform/http/http_client.h"
#include "tests/support/coro_wait.h"

namespace solv::testing {

class HelperStandinFolder {
public:
    HelperStandinFolder() {
        if (!dir_.isValid() || !QDir().mkpath(scriptFolder())) throw std::runtime_error("no folder for the helper");
        const QString source =
            qEnvironmentVariable("SOLVANTINE_SOURCE_DIR") + QStringLiteral("/tests/fakes/telegram_ingest/main.py");
        if (!QFile::link(source, scriptFolder() + QStringLiteral("/main.py"))) {
            throw std::runtime_error("the helper stand-in could not be linked");
        }
    }

    QString path() const { return dir_.path(); }
    QString scriptFolder() const { return dir_.filePath(QStringLiteral("telegram_ingest")); }
    // The working folder is the only place holding a helper.
    telegram::HelperDiscoveryRoots roots() const {
        return {dir_.path(), dir_.filePath(QStringLiteral("app")), dir_.filePath(QStringLiteral("app/data/assets"))};
    }

    // Read by the stand-in when it starts: {"failures": [...], "qrAutoApproveSeconds", "exitAtStart"}.
    void setStartupControl(const QJsonObject& control) {
        QFile file(scriptFolder() + QStringLiteral("/standin_control.json"));
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("the stand-in control file cannot be written");
        file.write(QJsonDocument(control).toJson());
    }
    void clearStartupControl() { QFile::remove(scriptFolder() + QStringLiteral("/standin_control.json")); }

private:
    QTemporaryDir dir_;
};

// A call of "<baseUrl>/__control/<path>".
inline QJsonValue helperControl(const QString& baseUrl, const QByteArray& method, const QString& path,
                                const QJsonValue& body = {}) {
    http::HttpRequest request;
    request.method = method;
    request.path = baseUrl + QStringLiteral("/__control/") + path;
    request.receiveTimeout = std::chrono::seconds(30);
    if (body.isObject()) request.setJsonBody(body);
    return solv::testing::waitFor(http::HttpClient().request(std::move(request))).json();
}

// The processes whose working folder is `folder` (the helpers started there).
inline QList<qint64> processesIn(const QString& folder) {
    QList<qint64> found;
    const QString wanted = QDir(folder).canonicalPath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
        if (!cwd.isEmpty() && cwd == wanted) found.append(pid);
    }
    return found;
}

inline bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace solv::testing
