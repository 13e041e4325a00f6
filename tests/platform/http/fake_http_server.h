// Starts tests/fakes/http_testserver.py on a free loopback port for the life of the object.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace solv::testing {

class FakeHttpServer {
public:
    FakeHttpServer() = default;
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;
    ~FakeHttpServer() { stop(); }

    // Starts the server and reads the ports it reports; false when it does not come up. With a
    // certificate and its key (PEM files) it also serves TLS on tlsPort().
    bool start(const QString& certificateFile = {}, const QString& keyFile = {}) {
        const QString script =
            qEnvironmentVariable("SOLVANTINE_SOURCE_DIR") + QStringLiteral("/tests/fakes/http_testserver.py");
        process_.setProgram(QStringLiteral("python3"));
        QStringList arguments{script};
        if (!certificateFile.isEmpty()) arguments << QStringLiteral("--tls") << certificateFile << keyFile;
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) return false;
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(15000)) return false;
        }
        const auto info = QJsonDocument::fromJson(process_.readLine()).object();
        port_ = static_cast<quint16>(info.value(QStringLiteral("port")).toInt());
        blackholePort_ = static_cast<quint16>(info.value(QStringLiteral("blackhole")).toInt());
        tlsPort_ = static_cast<quint16>(info.value(QStringLiteral("tlsPort")).toInt());
        return port_ != 0 && blackholePort_ != 0 && (certificateFile.isEmpty() || tlsPort_ != 0);
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

    quint16 port() const { return port_; }
    // A port that accepts no connection: attempts neither complete nor fail.
    quint16 blackholePort() const { return blackholePort_; }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString url(const QString& path) const { return origin() + path; }
    QString tlsOrigin() const { return QStringLiteral("https://127.0.0.1:%1").arg(tlsPort_); }

private:
    QProcess process_;
    quint16 port_ = 0;
    quint16 blackholePort_ = 0;
    quint16 tlsPort_ = 0;
};

}  // namespace solv::testing
