/*
 * Exercises HttpClient and HttpStream end to end against the Python fake server that
 * FakeHttpServer starts. It covers URL joining, headers, JSON, status checks, time-outs, size
 * limits, deadlines, connection failures, cancellation, streaming, connection reuse, TLS and
 * redirects. Coroutines are driven to completion by run(), and failureOf() turns a thrown
 * HttpException into a value to inspect. Failure tests send secretRequest() through
 * secretClient(), then expectClean() checks the error text for leaked secrets, the loopback
 * address and the port. A message handler kept for the whole run records every Qt message; init()
 * clears the record and cleanup() fails any test that logged.
 */
#include "platform/http/http_client.h"

#include "tests/platform/http/fake_http_server.h"
#include "tests/support/coro_wait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace solv::http;
using solv::testing::FakeHttpServer;
using namespace std::chrono_literals;

// Lets HttpErrorKind be a QTest column type, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(solv::http::HttpErrorKind)

namespace {

// Every failure test sends these; no failure text may show any of them.
const QString kSecretSegment = QStringLiteral("/tok-SECRET1");
const QString kSecretQueryValue = QStringLiteral("SECRET2");
const QString kSecretHeaderValue = QStringLiteral("Bearer SECRET3");
// 1 MiB, or 1048576 bytes: the body limit rows are measured against, one byte over it or exactly
// at it.
constexpr qint64 kBodyLimit = 1024 * 1024;

// Every message Qt emitted since the last init(); cleanup() requires it to be empty.
QStringList gMessages;
// The handler that was active before recordMessage. It is restored in cleanupTestCase.
QtMessageHandler gPreviousHandler = nullptr;

// Records the message and then forwards it, so output still reaches the previous handler.
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    gMessages.append(message);
    if (gPreviousHandler) gPreviousHandler(type, context, message);
}

// Blocks until the task finishes and returns its value. Exceptions thrown in the task come out
// here, which failureOf relies on.
template <typename T>
T run(QCoro::Task<T> task) {
    return solv::testing::waitFor(std::move(task));
}

// Fills only the base URL and the three per-phase limits; an omitted limit stays std::nullopt in
// the options.
HttpClientOptions optionsFor(QString baseUrl, std::optional<Milliseconds> connect = {},
                             std::optional<Milliseconds> send = {},
                             std::optional<Milliseconds> receive = {}) {
    HttpClientOptions options;
    options.baseUrl = std::move(baseUrl);
    options.connectTimeout = connect;
    options.sendTimeout = send;
    options.receiveTimeout = receive;
    return options;
}

// Returns the HttpException the task threw, or std::nullopt if it succeeded. The task's result is
// discarded, and any other exception type propagates.
template <typename T>
std::optional<HttpException> failureOf(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const HttpException& error) {
        return error;
    }
    return std::nullopt;
}

// The next piece of the body, as nextBlock() gives it or through waitForBody() and read() into
// the caller's buffer.
std::optional<QByteArray> nextPiece(HttpStream& stream, bool intoBuffer) {
    // With intoBuffer false each piece comes straight from nextBlock(); std::nullopt marks the end
    // of the body.
    if (!intoBuffer) return run(stream.nextBlock());
    // waitForBody() returning false ends the body the same way nextBlock() does with std::nullopt.
    if (!run(stream.waitForBody())) return std::nullopt;
    // One piece is at most kReadBufferSize bytes; read() reports how many were copied, and the
    // resize trims the rest.
    QByteArray piece(HttpStream::kReadBufferSize, Qt::Uninitialized);
    piece.resize(stream.read(piece.data(), piece.size()));
    return piece;
}

QJsonObject echoOf(const HttpResponse& response) {
    return response.json().toObject();
}

// The echo lists headers as [name, value] pairs. Names match case-insensitively, repeated values
// are joined with " | ", and an absent header gives an empty string.
QString echoedHeader(const QJsonObject& echo, const QString& name) {
    QStringList values;
    for (const auto& entry : echo.value(QStringLiteral("headers")).toArray()) {
        const auto pair = entry.toArray();
        if (pair.at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            values.append(pair.at(1).toString());
    }
    return values.join(QStringLiteral(" | "));
}

}  // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private:
    // Started in initTestCase and shared by most tests; its /_hits counter spans the whole run.
    FakeHttpServer server_;
    // A second origin, used to make cross-origin redirects.
    FakeHttpServer otherServer_;
    // Serves TLS too, under a certificate made for this run and trusted by this process only.
    FakeHttpServer tlsServer_;
    // Holds the generated certificate and key for as long as the test object lives.
    QTemporaryDir tlsFolder_;

    bool startTls() {
        if (tlsServer_.port() != 0) return true;
        const QString certificate = tlsFolder_.filePath(QStringLiteral("cert.pem"));
        const QString key = tlsFolder_.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                       "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                       "-out", certificate});
        // A missing openssl, a hang past 30 s or a non-zero exit makes startTls fail instead of
        // starting the server without a certificate.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return false;
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(QSslCertificate::fromPath(certificate));
        QSslConfiguration::setDefaultConfiguration(trusting);
        return tlsServer_.start(certificate, key);
    }

    // A request whose URL and headers carry secrets.
    HttpRequest secretRequest(const QString& path) const {
        auto request = HttpRequest::get(kSecretSegment + path);
        request.query = {{QStringLiteral("q"), kSecretQueryValue}};
        request.headers = {{QStringLiteral("Authorization"), kSecretHeaderValue}};
        return request;
    }

    // Replaces any base URL in the given options with origin, so callers can pass limits without
    // one.
    HttpClient secretClient(const QString& origin, HttpClientOptions options = {}) const {
        // The fake serves every path under the secret segment the same as without it.
        options.baseUrl = origin;
        return HttpClient(std::move(options));
    }

    // Checks both what() and message(): neither may contain the word SECRET, the loopback address,
    // or the port number as text.
    void expectClean(const HttpException& error, quint16 port) const {
        for (const QString& text : {QString::fromUtf8(error.what()), error.message()}) {
            QVERIFY2(!text.contains(QStringLiteral("SECRET")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("127.0.0.1")), qPrintable(text));
            QVERIFY2(!text.contains(QString::number(port)), qPrintable(text));
        }
    }

    // Asks the fake how often it served path, using a fresh default client. A path never served
    // reads as 0. Callers compare differences because counts accumulate across tests.
    int hits(const QString& path) const {
        const auto response = run(HttpClient().get(server_.url(QStringLiteral("/_hits"))));
        return response.json().toObject().value(path).toInt();
    }

private slots:
    // Both servers must come up, otherwise every later test would fail for unrelated reasons.
    void initTestCase() {
        QVERIFY(server_.start());
        QVERIFY(otherServer_.start());
        gPreviousHandler = qInstallMessageHandler(recordMessage);
    }

    void cleanupTestCase() { qInstallMessageHandler(gPreviousHandler); }

    // Clears the record before each test function and each of its data rows.
    void init() { gMessages.clear(); }

    // The client logs nothing, and neither does Qt on its behalf.
    void cleanup() { QVERIFY2(gMessages.isEmpty(), qPrintable(gMessages.join(u'\n'))); }

    // The base and path are joined by plain concatenation, so "/api" plus "x" gives "/apix". Query
    // pairs follow any query already in the path, in order. Names and values are percent-encoded,
    // é as its UTF-8 bytes %C3%A9. An absolute path ignores the base entirely.
    void joinsUrlAndQuery_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QueryList>("query");
        QTest::addColumn<QString>("target");

        QTest::newRow("base without trailing slash")
            << "/api/studio"
            << "/v1/documents/app_settings/x" << QueryList{} << "/api/studio/v1/documents/app_settings/x";
        QTest::newRow("base with trailing slash, relative path")
            << "/api/studio/"
            << "catalog/media" << QueryList{{"limit", "200"}, {"offset", "0"}, {"compact", "true"}}
            << "/api/studio/catalog/media?limit=200&offset=0&compact=true";
        QTest::newRow("no slash inserted") << "/api"
                                           << "x" << QueryList{} << "/apix";
        QTest::newRow("query after the path's own, in order")
            << ""
            << "/echo?x=1" << QueryList{{"b", "2"}, {"a", "1"}} << "/echo?x=1&b=2&a=1";
        QTest::newRow("names and values percent-encoded")
            << ""
            << "/echo" << QueryList{{"q x", "a b&c=d+e/\u00e9"}} << "/echo?q%20x=a%20b%26c%3Dd%2Be%2F%C3%A9";
        QTest::newRow("absolute path ignores the base")
            << "http://unused.invalid/base"
            << "{origin}/abs" << QueryList{{"k", "v"}} << "/abs?k=v";
    }

    void joinsUrlAndQuery() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QueryList, query);
        QFETCH(QString, target);

        const QString origin = server_.origin();
        // A base that starts with a slash or is empty is put under the fake's origin. Any other
        // base, such as the unused .invalid one, is passed as it stands.
        HttpClient client(optionsFor(base.startsWith(u'/') || base.isEmpty() ? origin + base : base));
        // The {origin} placeholder turns the path into an absolute URL on the fake.
        auto request = HttpRequest::get(path.replace(QStringLiteral("{origin}"), origin));
        request.query = query;
        const auto echo = echoOf(run(client.request(std::move(request))));
        // target is the path and query exactly as the server received them.
        QCOMPARE(echo.value("target").toString(), target);
    }

    // A request header overrides a client default of the same name regardless of case. The echo
    // must show only "from request", not both values joined.
    void sendsDefaultAndRequestHeadersAndJson() {
        auto options = optionsFor(server_.origin());
        options.headers = {{"Accept", "application/json"}, {"X-Default", "from client"}};
        HttpClient client(options);
        auto request = HttpRequest::post(QStringLiteral("/echo"));
        request.headers = {{"x-default", "from request"}, {"X-Request", "1"}};
        request.setJsonBody(QJsonObject{{"k", "v"}, {"n", 2}});
        const auto echo = echoOf(run(client.request(std::move(request))));

        QCOMPARE(echo.value("method").toString(), "POST");
        QCOMPARE(echoedHeader(echo, "Accept"), "application/json");
        QCOMPARE(echoedHeader(echo, "X-Default"), "from request");
        QCOMPARE(echoedHeader(echo, "X-Request"), "1");
        QCOMPARE(echoedHeader(echo, "Content-Type"), "application/json");
        QCOMPARE(QJsonDocument::fromJson(echo.value("body").toString().toUtf8()).object(),
                 (QJsonObject{{"k", "v"}, {"n", 2}}));

        // A POST without a body goes out as it is, without a made-up content type.
        const auto empty = echoOf(run(client.request(HttpRequest::post(QStringLiteral("/echo")))));
        QCOMPARE(empty.value("method").toString(), "POST");
        QCOMPARE(empty.value("body").toString(), QString());
        QCOMPARE(echoedHeader(empty, "Content-Type"), QString());
    }

    // json() is only called after the request has succeeded, so invalid JSON fails there with
    // InvalidResponse rather than failing the request. An empty body decodes to a null value, and
    // a leading byte order mark is skipped.
    void decodesJsonBodies_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QJsonValue>("expected");

        QTest::newRow("object") << R"({"a":1,"b":[true]})" << true
                                << QJsonValue(QJsonObject{{"a", 1}, {"b", QJsonArray{true}}});
        QTest::newRow("list") << "[1,2]" << true << QJsonValue(QJsonArray{1, 2});
        QTest::newRow("bare text") << R"("inner")" << true << QJsonValue("inner");
        QTest::newRow("number") << "42" << true << QJsonValue(42);
        QTest::newRow("empty is null") << "" << true << QJsonValue();
        QTest::newRow("byte order mark") << "\uFEFF{}" << true << QJsonValue(QJsonObject{});
        QTest::newRow("not json") << "not json" << false << QJsonValue();
        QTest::newRow("two values") << "1,2" << false << QJsonValue();
    }

    void decodesJsonBodies() {
        QFETCH(QString, body);
        QFETCH(bool, valid);
        QFETCH(QJsonValue, expected);

        auto request = HttpRequest::get(server_.url(QStringLiteral("/text")));
        // The fake answers /text with the body query parameter as its response body.
        request.query = {{"body", body}};
        const auto response = run(HttpClient().request(std::move(request)));
        if (valid) {
            QCOMPARE(response.json(), expected);
        } else {
            try {
                response.json();
                QFAIL("invalid JSON was decoded");
            } catch (const HttpException& error) {
                QCOMPARE(error.kind(), HttpErrorKind::InvalidResponse);
            }
        }
    }

    // acceptBelow 0 keeps the default check of 200 to 299. detail "-" means the error carries
    // none, and body is the raw response the error must keep.
    void validatesStatus_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("acceptBelow");  // 0: the default 200-299
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");  // "-": none
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("404 with detail") << "/status/404?detail=No%20such%20thing" << 0 << false << 404
                                         << "No such thing" << QByteArray(R"({"detail": "No such thing"})");
        QTest::newRow("500 without detail") << "/status/500" << 0 << false << 500 << "-" << QByteArray("{}");
        QTest::newRow("400 plain body")
            << "/status/400?body=plain" << 0 << false << 400 << "-" << QByteArray("plain");
        QTest::newRow("204 succeeds") << "/status/204" << 0 << true << 204 << "-" << QByteArray();
        QTest::newRow("custom accepts 404") << "/status/404" << 500 << true << 404 << "-" << QByteArray("{}");
        QTest::newRow("custom refuses 503")
            << "/status/503" << 500 << false << 503 << "-" << QByteArray("{}");
    }

    void validatesStatus() {
        QFETCH(QString, path);
        QFETCH(int, acceptBelow);
        QFETCH(bool, succeeds);
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QByteArray, body);

        const auto client = secretClient(server_.origin());
        // Each row runs twice, once as a whole request and once as a stream. With a stream, status
        // errors come from openStream itself, before any body is read.
        for (const bool streamed : {false, true}) {
            auto request = secretRequest(path);
            // The custom check accepts every status below acceptBelow, so with 500 a 404 passes
            // and a 503 fails.
            if (acceptBelow != 0) request.validateStatus = [acceptBelow](int s) { return s < acceptBelow; };
            if (succeeds) {
                if (streamed) {
                    auto stream = run(client.openStream(std::move(request)));
                    QCOMPARE(stream.status(), status);
                } else {
                    QCOMPARE(run(client.request(std::move(request))).status, status);
                }
                continue;
            }
            const auto error = streamed ? failureOf(client.openStream(std::move(request)))
                                        : failureOf(client.request(std::move(request)));
            QVERIFY(error);
            QCOMPARE(error->kind(), HttpErrorKind::Status);
            QCOMPARE(error->status(), std::optional<int>(status));
            QCOMPARE(error->body(), body);
            QCOMPARE(error->detail().value_or("-"), detail);
            // The error keeps the response headers, looked up by lower-case name.
            QVERIFY(error->headers().value(u"content-type").has_value());
            expectClean(*error, server_.port());
        }
    }

    // The blackhole port never completes a connection, giving ConnectTimeout. /hang connects but
    // never answers. /stall sends headers and 1000 bytes, then falls silent. /noread never reads a
    // 64 MiB upload, so sending stalls. perRequest rows give the client 60 s and the request 800
    // ms, so the request's own limits must win.
    void timesOut_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("blackhole");
        QTest::addColumn<int>("uploadBytes");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<bool>("perRequest");
        QTest::addColumn<HttpErrorKind>("kind");

        // Every row sets all three limits, so the kind shows which phase the request was in.
        QTest::newRow("connection never completes")
            << "/echo" << true << 0 << false << false << HttpErrorKind::ConnectTimeout;
        QTest::newRow("connected, never answers")
            << "/hang" << false << 0 << false << false << HttpErrorKind::ReceiveTimeout;
        QTest::newRow("headers, then silence") << "/stall?size=100000&first=1000" << false << 0 << false
                                               << true << HttpErrorKind::ReceiveTimeout;
        QTest::newRow("stream: headers, then silence") << "/stall?size=100000&first=1000" << false << 0
                                                       << true << false << HttpErrorKind::ReceiveTimeout;
        QTest::newRow("body never read")
            << "/noread" << false << 64 * 1024 * 1024 << false << true << HttpErrorKind::SendTimeout;
    }

    void timesOut() {
        QFETCH(QString, path);
        QFETCH(bool, blackhole);
        QFETCH(int, uploadBytes);
        QFETCH(bool, streamed);
        QFETCH(bool, perRequest);
        QFETCH(HttpErrorKind, kind);

        const quint16 port = blackhole ? server_.blackholePort() : server_.port();
        HttpClientOptions options;
        auto request = secretRequest(path);
        if (perRequest) {
            // The empty base URL is overwritten by secretClient below.
            options = optionsFor({}, 60s, 60s, 60s);
            request.connectTimeout = 800ms;
            request.sendTimeout = 800ms;
            request.receiveTimeout = 800ms;
        } else {
            options = optionsFor({}, 800ms, 800ms, 800ms);
        }
        if (uploadBytes > 0) {
            request.method = "POST";
            request.body = QByteArray(uploadBytes, 'u');
        }
        // Built on an explicit port because the blackhole port differs from server_.origin().
        const auto client = secretClient(QStringLiteral("http://127.0.0.1:%1").arg(port), options);

        std::optional<HttpException> error;
        if (streamed) {
            auto stream = run(client.openStream(std::move(request)));
            // The first block must arrive, so the time-out happens during drain() and not while
            // the stream opens.
            const auto first = run(stream.nextBlock());
            QVERIFY(first && !first->isEmpty());
            error = failureOf(stream.drain());
        } else {
            error = failureOf(client.request(std::move(request)));
        }
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QVERIFY(error->isTimeout());
        // No time-out error carries a status, even in rows where headers had already arrived.
        QVERIFY(!error->status());
        expectClean(*error, port);
    }

    // /big announces its length and /chunked does not, so both the early check against
    // Content-Length and the running count are exercised. One byte over fails, exactly the limit
    // fits. perRequest rows give the client 64 MiB and the request 1 MiB, so the request's limit
    // must win.
    void limitsTheBody_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<bool>("perRequest");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<bool>("intoBuffer");  // a stream read through waitForBody() and read()

        const qint64 limit = kBodyLimit;
        const auto big = [](qint64 size) { return QStringLiteral("/big?size=%1").arg(size); };
        const auto chunked = [](qint64 size) { return QStringLiteral("/chunked?size=%1").arg(size); };
        QTest::newRow("announced, one byte over") << big(limit + 1) << false << false << false << false;
        QTest::newRow("chunked, over") << chunked(4 * limit) << false << true << false << false;
        QTest::newRow("stream: announced, over") << big(4 * limit) << true << true << false << false;
        QTest::newRow("stream: chunked, over") << chunked(limit + 1) << true << false << false << false;
        QTest::newRow("stream into a buffer: chunked, over") << chunked(limit + 1) << true << false << false << true;
        QTest::newRow("announced, at the limit") << big(limit) << false << false << true << false;
        QTest::newRow("stream: chunked, at the limit") << chunked(limit) << true << true << true << false;
        QTest::newRow("stream into a buffer: at the limit") << big(limit) << true << true << true << true;
    }

    void limitsTheBody() {
        QFETCH(QString, path);
        QFETCH(bool, streamed);
        QFETCH(bool, perRequest);
        QFETCH(bool, fits);
        QFETCH(bool, intoBuffer);

        HttpClientOptions options;
        auto request = secretRequest(path);
        if (perRequest) {
            options.maxBodyBytes = 64 * kBodyLimit;
            request.maxBodyBytes = kBodyLimit;
        } else {
            options.maxBodyBytes = kBodyLimit;
        }
        const auto client = secretClient(server_.origin(), options);

        // -1 until a body is counted, so a fitting row that never reached the count fails its size
        // comparison.
        qint64 received = -1;
        std::optional<HttpException> error;
        try {
            if (streamed) {
                auto stream = run(client.openStream(std::move(request)));
                received = 0;
                while (auto block = nextPiece(stream, intoBuffer)) received += block->size();
            } else {
                received = run(client.request(std::move(request))).body.size();
            }
        } catch (const HttpException& failure) {
            error = failure;
        }
        // A fitting body must arrive whole, exactly 1048576 bytes.
        if (fits) {
            QVERIFY2(!error, error ? error->what() : "");
            QCOMPARE(received, kBodyLimit);
            return;
        }
        QVERIFY(error);
        // Exceeding the limit carries no status even though the response itself was 200.
        QCOMPARE(error->kind(), HttpErrorKind::BodyTooLarge);
        QVERIFY(!error->status());
        expectClean(*error, server_.port());
    }

    // One byte now and then never trips the silence time-out; the total deadline ends it.
    void totalDeadlineEndsATrickle_data() {
        // The whole-body row sets the deadline on the client. The stream row gives the client 600
        // s and the request 700 ms, so the request's deadline must win.
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<bool>("perRequest");
        QTest::newRow("whole body") << false << false;
        QTest::newRow("stream, deadline of the request") << true << true;
    }

    void totalDeadlineEndsATrickle() {
        QFETCH(bool, streamed);
        QFETCH(bool, perRequest);

        // The 60 s phase limits cannot expire first, so only the 700 ms total deadline can end the
        // trickle.
        auto options = optionsFor({}, 60s, 60s, 60s);
        auto request = secretRequest(QStringLiteral("/trickle?every=50"));
        if (perRequest) {
            options.totalDeadline = 600s;
            request.totalDeadline = 700ms;
        } else {
            options.totalDeadline = 700ms;
        }
        const auto client = secretClient(server_.origin(), options);
        std::optional<HttpException> error;
        if (streamed) {
            auto stream = run(client.openStream(std::move(request)));
            error = failureOf(stream.drain());
        } else {
            error = failureOf(client.request(std::move(request)));
        }
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::Deadline);
        QVERIFY(error->isTimeout());
        expectClean(*error, server_.port());
    }

    // "{refused}" and "{server}" are placeholders replaced with real origins inside the test.
    void failsToConnect_data() {
        QTest::addColumn<QString>("origin");  // "{refused}": a port nobody listens on
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("networkError");

        QTest::newRow("refused") << "{refused}"
                                 << "/echo" << int(QNetworkReply::ConnectionRefusedError);
        // /short closes the connection before its announced length, which is reported as a
        // connection error with RemoteHostClosedError.
        QTest::newRow("body cut short") << "{server}"
                                        << "/short" << int(QNetworkReply::RemoteHostClosedError);
        // An ftp origin, and a relative path with no base URL, both fail with ProtocolUnknownError
        // before any connection is made.
        QTest::newRow("not a web address") << "ftp://127.0.0.1"
                                           << "/file" << int(QNetworkReply::ProtocolUnknownError);
        QTest::newRow("relative") << ""
                                  << "relative/path" << int(QNetworkReply::ProtocolUnknownError);
    }

    void failsToConnect() {
        QFETCH(QString, origin);
        QFETCH(QString, path);
        QFETCH(int, networkError);

        quint16 port = server_.port();
        if (origin == "{refused}") {
            // Binds a free loopback port and closes it at once, so the request gets a port with
            // nobody listening.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
            probe.close();
            origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
        } else if (origin == "{server}") {
            origin = server_.origin();
        }
        const auto error = failureOf(secretClient(origin).request(secretRequest(path)));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::Connection);
        QCOMPARE(int(error->networkError()), networkError);
        // For the refused row, port is the probed port, so that number must not show in the error
        // either.
        expectClean(*error, port);
    }

    // Each row cancels at a different stage with its own reason, which must become the error's
    // message.
    void cancels_data() {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("reason");

        QTest::newRow("before sending") << "before"
                                        << "Cancelled by user.";
        QTest::newRow("waiting for the response") << "waiting"
                                                  << "Paused.";
        QTest::newRow("blocked stream read") << "reading"
                                             << "Removed.";
        QTest::newRow("between stream reads") << "between"
                                              << "Cancelled by user.";
    }

    void cancels() {
        QFETCH(QString, stage);
        QFETCH(QString, reason);

        const auto client = secretClient(server_.origin());
        const QString path = QStringLiteral("/cancel-") + stage;
        CancelToken token;
        // "waiting" uses /hang, so no response ever comes. The stream stages use /stall below,
        // which sends 10 bytes and then nothing more.
        auto request = secretRequest(stage == "waiting" ? QStringLiteral("/hang") : path);
        if (stage == "reading" || stage == "between")
            request.path = QStringLiteral("/stall?size=100000&first=10");
        request.cancelToken = token;
        // The lambda captures a copy of the token, and cancelling that copy must reach the
        // request. The 200 ms timer fires while run() is still waiting.
        const auto cancelSoon = [&] {
            QTimer::singleShot(200, [token, reason]() mutable { token.cancel(reason); });
        };

        std::optional<HttpException> error;
        if (stage == "before") {
            // cancel() with no argument leaves the default reason, which the "before sending" row
            // expects to be "Cancelled by user.".
            token.cancel();
            error = failureOf(client.request(std::move(request)));
            // Zero hits on the cancel path prove the request never reached the server.
            QCOMPARE(hits(kSecretSegment + path), 0);
        } else if (stage == "waiting") {
            cancelSoon();
            error = failureOf(client.request(std::move(request)));
        } else {
            auto stream = run(client.openStream(std::move(request)));
            QVERIFY(run(stream.nextBlock()).has_value());
            if (stage == "reading") {
                cancelSoon();
            } else {
                // Cancels while no read is pending; the next nextBlock() must fail instead of
                // returning the buffered data.
                token.cancel(reason);
            }
            error = failureOf(stream.nextBlock());
        }
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::Cancelled);
        QCOMPARE(error->message(), reason);
        QCOMPARE(token.reason(), reason);
        expectClean(*error, server_.port());
    }

    // Four rows: pooled or own connection, each read through nextBlock() or into a buffer.
    void streamsLargeBodyWithBoundedBuffer_data() {
        QTest::addColumn<bool>("ownConnection");
        QTest::addColumn<bool>("intoBuffer");
        for (const bool into : {false, true}) {
            const char* suffix = into ? ", read into a buffer" : "";
            QTest::addRow("pooled%s", suffix) << false << into;
            QTest::addRow("own connection%s", suffix) << true << into;
        }
    }

    // A slow reader keeps the reply's buffer bounded while the whole body arrives intact.
    void streamsLargeBodyWithBoundedBuffer() {
        QFETCH(bool, ownConnection);
        QFETCH(bool, intoBuffer);
        // 6 MiB plus 123 bytes, so the last piece is shorter than a full buffer.
        constexpr qint64 size = 6 * 1024 * 1024 + 123;
        // No piece may exceed one read buffer, and what sits buffered may exceed it by at most a
        // factor of two.
        constexpr qint64 bound = HttpStream::kReadBufferSize;
        auto request = HttpRequest::get(server_.url(QStringLiteral("/big?size=%1").arg(size)));
        request.ownConnection = ownConnection;
        auto stream = run(HttpClient().openStream(std::move(request)));
        QCOMPARE(stream.status(), 200);
        QCOMPARE(stream.header(u"content-length"), std::optional<QString>(QString::number(size)));

        qint64 received = 0;
        bool intact = true;
        while (auto block = nextPiece(stream, intoBuffer)) {
            QVERIFY(!block->isEmpty());
            QVERIFY(block->size() <= bound);
            for (qsizetype i = 0; i < block->size(); i += 4099) {
                // The fake's byte at body offset n is n % 251. Every 4099th byte is sampled
                // against it.
                intact = intact && static_cast<unsigned char>(block->at(i)) == (received + i) % 251;
            }
            received += block->size();
            // The reader dawdles: the reply fills its buffer and then stops taking more.
            const qint64 rest = size - received;
            // Waits until the reply holds half a buffer, or everything still to come near the end.
            // qMin keeps the final pieces from waiting for bytes that will never arrive.
            QVERIFY(QTest::qWaitFor([&] { return stream.bufferedBytes() >= qMin(bound / 2, rest); }, 10000));
            QTest::qWait(20);
            // Qt's accounting of the buffer between its threads may overshoot by part of a block.
            QVERIFY2(stream.bufferedBytes() <= 2 * bound,
                     qPrintable(QString::number(stream.bufferedBytes())));
        }
        QVERIFY(intact);
        QCOMPARE(received, size);
    }

    // Six rows: drain, abort or destroy, each over a pooled or an own connection. "destroy" just
    // lets the stream go out of scope.
    void endsStreamsEarly_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("ownConnection");
        for (const bool own : {false, true}) {
            for (const char* ending : {"drain", "abort", "destroy"}) {
                QTest::addRow("%s%s", ending, own ? ", own connection" : "") << QString::fromLatin1(ending) << own;
            }
        }
    }

    void endsStreamsEarly() {
        QFETCH(QString, ending);
        QFETCH(bool, ownConnection);
        // The 10 s receive limit bounds drain() if the rest of the body stalls.
        const HttpClient client(optionsFor(server_.origin(), {}, {}, 10s));
        {
            auto request = HttpRequest::get(QStringLiteral("/big?size=3000000"));
            request.ownConnection = ownConnection;
            auto stream = run(client.openStream(std::move(request)));
            QVERIFY(run(stream.nextBlock()).has_value());
            if (ending == "drain") {
                run(stream.drain());
                // After drain() the stream is at its end, and a further read gives std::nullopt.
                QVERIFY(!run(stream.nextBlock()).has_value());
            } else if (ending == "abort") {
                stream.abort();
                QVERIFY(!run(stream.nextBlock()).has_value());
                // Abort discards whatever the reply had buffered.
                QCOMPARE(stream.bufferedBytes(), 0);
            }
        }
        // The client goes on working afterwards.
        QCOMPARE(run(client.get(QStringLiteral("/json"))).status, 200);
    }

    // A connection closed before the last chunk (or before the Content-Length) fails the stream
    // as soon as the bytes before the cut are read, also when the reader lagged behind the cut.
    void streamCutBeforeItsEnd_data() {
        // Seven rows: chunked bodies cut in a size line, in data or before the final chunk, each
        // with the reader keeping up or lagging, plus one body shorter than its Content-Length.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("lagging");
        for (const bool lagging : {false, true}) {
            const char* suffix = lagging ? ", reader lagging" : "";
            for (const char* cut : {"sizeline", "data", "final"}) {
                QTest::addRow("chunked, cut in %s%s", cut, suffix)
                    << QStringLiteral("/chunkcut?size=3000000&cut=%1").arg(QLatin1String(cut)) << lagging;
            }
        }
        QTest::addRow("shorter than its length") << QStringLiteral("/short") << false;
    }

    void streamCutBeforeItsEnd() {
        QFETCH(QString, path);
        QFETCH(bool, lagging);
        // The receive time-out only keeps a missed cut from hanging the test.
        const HttpClient client(optionsFor(server_.origin(), {}, {}, 30s));
        auto request = HttpRequest::get(path);
        // All framing tests use their own connection; the TLS test below expects its framing to
        // read the same.
        request.ownConnection = true;
        auto stream = run(client.openStream(std::move(request)));
        if (lagging) {
            // The reply fills its buffer while the cut waits behind it.
            QVERIFY(QTest::qWaitFor([&] { return stream.bufferedBytes() >= HttpStream::kReadBufferSize / 2; }, 10000));
        }
        qint64 received = 0;
        std::optional<HttpException> failure;
        try {
            while (const auto block = run(stream.nextBlock())) received += block->size();
        } catch (const HttpException& error) {
            failure = error;
        }
        // A clean end here means the cut was missed, and the byte count shows how far the read
        // got.
        QVERIFY2(failure, qPrintable(QStringLiteral("ended cleanly after %1 bytes").arg(received)));
        QCOMPARE(failure->kind(), HttpErrorKind::Connection);
        QCOMPARE(int(failure->networkError()), int(QNetworkReply::RemoteHostClosedError));
    }

    // Uploads with keepConnection share one connection, whole bodies and all, until the peer
    // asks for the close; requests without it never take that connection.
    void keptConnectionCarriesTheNextUpload() {
        // Posts length bytes on an own connection and returns the port the fake reports for the
        // request, so an equal port means the same connection was reused.
        const auto post = [&](const QString& path, bool keep, qsizetype length) {
            auto request = HttpRequest::post(server_.url(path));
            request.ownConnection = true;
            request.keepConnection = keep;
            request.body = QByteArray(length, 'x');
            const auto response = run(HttpClient().request(std::move(request)));
            const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
            // -1 when the peer did not get the whole body.
            if (reply.value(QStringLiteral("length")).toInteger() != length) return -1;
            return reply.value(QStringLiteral("port")).toInt();
        };
        // The sequence: a 1 MiB upload opens a connection, and a 300000-byte upload reuses it. An
        // upload without keepConnection gets another one. close=1 still rides the kept connection
        // but ends it. The next upload opens a fresh connection that is then reused.
        const int first = post(QStringLiteral("/peer"), true, 1024 * 1024);
        QVERIFY(first > 0);
        QCOMPARE(post(QStringLiteral("/peer"), true, 300 * 1000), first);
        const int unkept = post(QStringLiteral("/peer"), false, 10);
        QVERIFY(unkept > 0 && unkept != first);
        QCOMPARE(post(QStringLiteral("/peer?close=1"), true, 10), first);
        const int fresh = post(QStringLiteral("/peer"), true, 1024 * 1024 + 1);
        QVERIFY(fresh > 0 && fresh != first);
        QCOMPARE(post(QStringLiteral("/peer"), true, 10), fresh);
    }

    // Chunked and plain bodies that end properly end cleanly, with every byte.
    void streamEndsWithItsLastChunk_data() {
        // Chunked framing and Content-Length framing, both 3000000 bytes.
        QTest::addColumn<QString>("path");
        QTest::newRow("chunked") << QStringLiteral("/chunked?size=3000000");
        QTest::newRow("length") << QStringLiteral("/big?size=3000000");
    }

    void streamEndsWithItsLastChunk() {
        QFETCH(QString, path);
        auto request = HttpRequest::get(server_.url(path));
        request.ownConnection = true;
        auto stream = run(HttpClient().openStream(std::move(request)));
        qint64 received = 0;
        bool intact = true;
        while (const auto block = run(stream.nextBlock())) {
            // Samples every 997th byte against the fake's n % 251 pattern.
            for (qsizetype i = 0; i < block->size(); i += 997)
                intact = intact && static_cast<unsigned char>(block->at(i)) == (received + i) % 251;
            received += block->size();
        }
        QCOMPARE(received, 3000000);
        QVERIFY(intact);
    }

    // Cloud drives answer over TLS, often after a redirect: the own framing reads the same there,
    // and a cut body fails at once.
    void streamsOverTls_data() {
        // startsSecure false begins on the TLS server's plain origin, so the redirect crosses from
        // http to https. redirectTo is appended to the TLS origin. cut marks rows that must fail
        // with RemoteHostClosedError.
        QTest::addColumn<bool>("startsSecure");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("redirectTo");  // under the TLS origin
        QTest::addColumn<bool>("cut");
        QTest::newRow("chunked") << true << "/chunked?size=3000000" << QString() << false;
        QTest::newRow("length") << true << "/big?size=3000000" << QString() << false;
        QTest::newRow("http to https, chunked") << false << "/redirect" << "/chunked?size=3000000" << false;
        QTest::newRow("https to https, length") << true << "/redirect" << "/big?size=3000000" << false;
        QTest::newRow("chunked, cut in data") << true << "/chunkcut?size=3000000&cut=data" << QString() << true;
        QTest::newRow("chunked, cut before the end line") << true << "/chunkcut?size=3000000&cut=final" << QString()
                                                           << true;
        QTest::newRow("shorter than its length") << true << "/short" << QString() << true;
    }

    void streamsOverTls() {
        QFETCH(bool, startsSecure);
        QFETCH(QString, path);
        QFETCH(QString, redirectTo);
        QFETCH(bool, cut);
        // Generates the certificate on first use only; later rows reuse the running server.
        QVERIFY(startTls());
        auto request = HttpRequest::get((startsSecure ? tlsServer_.tlsOrigin() : tlsServer_.origin()) + path);
        // The fake's /redirect answers with the code and Location taken from these query values.
        if (!redirectTo.isEmpty()) request.query = {{"code", "302"}, {"to", tlsServer_.tlsOrigin() + redirectTo}};
        request.ownConnection = true;
        // The receive time-out only keeps a missed cut from hanging the test.
        request.receiveTimeout = 30s;
        auto stream = run(HttpClient().openStream(std::move(request)));
        QCOMPARE(stream.status(), 200);
        qint64 received = 0;
        bool intact = true;
        std::optional<HttpException> failure;
        try {
            while (const auto block = run(stream.nextBlock())) {
                for (qsizetype i = 0; i < block->size(); i += 997)
                    intact = intact && static_cast<unsigned char>(block->at(i)) == (received + i) % 251;
                received += block->size();
            }
        } catch (const HttpException& error) {
            failure = error;
        }
        if (cut) {
            QVERIFY2(failure, qPrintable(QStringLiteral("ended cleanly after %1 bytes").arg(received)));
            QCOMPARE(failure->kind(), HttpErrorKind::Connection);
            QCOMPARE(int(failure->networkError()), int(QNetworkReply::RemoteHostClosedError));
        } else {
            QVERIFY2(!failure, failure ? failure->what() : "");
            QCOMPARE(received, 3000000);
            QVERIFY(intact);
        }
    }

    // A whole response over a connection of its own, after an upload written in one piece.
    void sendsAWholeRequestOverItsOwnConnection() {
        // 300000 bytes of 'b'. The echo returns the body as text, so toLatin1 recovers the bytes
        // for comparison.
        HttpRequest request = HttpRequest::post(server_.url(QStringLiteral("/echo")));
        const QByteArray body(300000, 'b');
        request.body = body;
        request.ownConnection = true;
        const auto response = run(HttpClient().request(std::move(request)));
        QCOMPARE(response.status, 200);
        const auto echo = echoOf(response);
        QCOMPARE(echo.value("method").toString(), "POST");
        QCOMPARE(echo.value("body").toString().toLatin1(), body);
        // A request on its own connection announces Connection: close and an exact Content-Length.
        QCOMPARE(echoedHeader(echo, "Connection"), "close");
        QCOMPARE(echoedHeader(echo, "Content-Length"), "300000");
    }

    // Transfer-Encoding decides the framing: chunked only as the last coding, and a Content-Length
    // beside it is neither used nor passed on (the body is not that long).
    void readsTheFramingThatWins_data() {
        // Each row asks /framed for a 300000-byte body with the given Transfer-Encoding and
        // Content-Length. For example, te=chunked&length=5 must still yield all 300000 bytes, not
        // 5.
        QTest::addColumn<QString>("query");
        QTest::newRow("chunked with a wrong length") << "te=chunked&length=5";
        QTest::newRow("chunked after another coding") << "te=gzip,%20chunked";
        QTest::newRow("chunked not last: until the close") << "te=chunked,%20gzip";
        QTest::newRow("another coding with a length: until the close") << "te=gzip&length=5";
    }

    void readsTheFramingThatWins() {
        QFETCH(QString, query);
        auto request = HttpRequest::get(server_.url(QStringLiteral("/framed?size=300000&") + query));
        request.ownConnection = true;
        request.receiveTimeout = 30s;
        auto stream = run(HttpClient().openStream(std::move(request)));
        // A Content-Length sent alongside Transfer-Encoding is not exposed to the caller.
        QCOMPARE(stream.header(u"content-length"), std::nullopt);
        qint64 received = 0;
        bool intact = true;
        while (const auto block = run(stream.nextBlock())) {
            for (qsizetype i = 0; i < block->size(); i += 997)
                intact = intact && static_cast<unsigned char>(block->at(i)) == (received + i) % 251;
            received += block->size();
        }
        QCOMPARE(received, 300000);
        QVERIFY(intact);
    }

    // A read waiting on a stream that its owner destroys ends with an error instead of never.
    void destroyingAStreamEndsItsWaitingRead() {
        // The 60 s receive limit keeps a time-out from ending the wait before the stream is
        // destroyed.
        const HttpClient client(optionsFor(server_.origin(), {}, {}, 60s));
        auto stream = std::make_unique<HttpStream>(
            run(client.openStream(HttpRequest::get(QStringLiteral("/stall?size=100000&first=1000")))));
        // Reads until the first 1000 bytes have arrived. value_or counts an early end as one byte,
        // so that case cannot loop forever.
        qsizetype received = 0;
        while (received < 1000) received += run(stream->nextBlock()).value_or(QByteArray("?")).size();
        QCoro::Task<std::optional<QByteArray>> waiting = stream->nextBlock();  // nothing more comes
        // Destroying the stream while waiting is suspended inside it must resume that read with an
        // error.
        stream.reset();
        const auto error = failureOf(std::move(waiting));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::Cancelled);
    }

    // 303 turns a POST into a GET without a body. 307 and 308 keep the method and body. Crossing
    // origins drops Authorization and Cookie but keeps other headers.
    void followsRedirects_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("crossOrigin");
        QTest::addColumn<QString>("finalMethod");
        QTest::addColumn<bool>("keepsBody");

        QTest::newRow("302 same origin") << "GET" << 302 << false << "GET" << false;
        QTest::newRow("302 other origin") << "GET" << 302 << true << "GET" << false;
        QTest::newRow("303 after POST") << "POST" << 303 << false << "GET" << false;
        QTest::newRow("307 after POST") << "POST" << 307 << false << "POST" << true;
        QTest::newRow("308 other origin after PUT") << "PUT" << 308 << true << "PUT" << true;
    }

    void followsRedirects() {
        QFETCH(QString, method);
        QFETCH(int, code);
        QFETCH(bool, crossOrigin);
        QFETCH(QString, finalMethod);
        QFETCH(bool, keepsBody);

        // A same-origin redirect uses a bare path as its Location; a cross-origin one names the
        // other server.
        const QString to = (crossOrigin ? otherServer_.origin() : QString()) + QStringLiteral("/landed");
        HttpRequest request = HttpRequest::get(server_.url(QStringLiteral("/redirect")));
        request.method = method.toLatin1();
        request.query = {{"code", QString::number(code)}, {"to", to}};
        request.headers = {{"Authorization", "Bearer t"}, {"Cookie", "c=1"}, {"X-Other", "kept"}};
        if (method != "GET") request.setJsonBody(QJsonObject{{"k", 1}});
        const auto response = run(HttpClient().request(std::move(request)));

        const auto echo = echoOf(response);
        QCOMPARE(echo.value("target").toString(), "/landed");
        QCOMPARE(echo.value("method").toString(), finalMethod);
        QCOMPARE(echo.value("body").toString(), keepsBody ? QStringLiteral(R"({"k":1})") : QString());
        QCOMPARE(echoedHeader(echo, "X-Other"), "kept");
        // Credentials stay with the origin they were meant for.
        QCOMPARE(echoedHeader(echo, "Authorization"), crossOrigin ? QString() : QStringLiteral("Bearer t"));
        QCOMPARE(echoedHeader(echo, "Cookie"), crossOrigin ? QString() : QStringLiteral("c=1"));
    }

    // requestsSeen counts server hits on the path. The loop row expects 11: the first request plus
    // 10 followed redirects, after which the client stops with a 302 status error.
    void stopsAtRedirects_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("acceptRedirect");
        QTest::addColumn<int>("requestsSeen");

        QTest::newRow("not followed, refused") << "/redirect?to=/landed" << false << false << 1;
        QTest::newRow("not followed, accepted") << "/redirect?to=/landed" << false << true << 1;
        QTest::newRow("endless loop stops") << "/loop" << true << false << 11;
    }

    void stopsAtRedirects() {
        QFETCH(QString, path);
        QFETCH(bool, follow);
        QFETCH(bool, acceptRedirect);
        QFETCH(int, requestsSeen);

        // QUrl::path() drops the query, so hits are counted on "/redirect" or "/loop" alone.
        const QString hitsPath = QUrl(path).path();
        const int before = hits(hitsPath);
        auto request = HttpRequest::get(server_.url(path));
        request.followRedirects = follow;
        // Accepting 200 to 399 turns the unfollowed 302 into a normal response with its Location
        // header readable.
        if (acceptRedirect) request.validateStatus = [](int s) { return s >= 200 && s < 400; };
        if (acceptRedirect) {
            const auto response = run(HttpClient().request(std::move(request)));
            QCOMPARE(response.status, 302);
            QCOMPARE(response.header(u"location"), std::optional<QString>("/landed"));
        } else {
            const auto error = failureOf(HttpClient().request(std::move(request)));
            QVERIFY(error);
            QCOMPARE(error->kind(), HttpErrorKind::Status);
            QCOMPARE(error->status(), std::optional<int>(302));
        }
        QCOMPARE(hits(hitsPath) - before, requestsSeen);
    }

    // value "-" means absent and "*" means present with any value. A repeated header that is not a
    // list field makes header() throw InvalidResponse. A comma inside quotes, and a list field,
    // are read as one value.
    void readsHeaders_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("repeated");
        QTest::addColumn<QString>("value");  // "-": absent

        QTest::newRow("repeated etag") << "etag" << true << "";
        QTest::newRow("repeated extension field") << "X-REPEAT" << true << "";
        QTest::newRow("comma inside quotes") << "x-single" << false << "\"quoted, comma\"";
        QTest::newRow("list field") << "cache-control" << false << "no-cache, no-store";
        QTest::newRow("date field") << "date" << false << "*";
        QTest::newRow("any case") << "Content-Range" << false << "bytes 0-1/2";
        QTest::newRow("absent") << "x-missing" << false << "-";
    }

    void readsHeaders() {
        QFETCH(QString, name);
        QFETCH(bool, repeated);
        QFETCH(QString, value);

        const auto response = run(HttpClient().get(server_.url(QStringLiteral("/dup"))));
        try {
            const auto got = response.header(name);
            QVERIFY2(!repeated, "a repeated header was answered");
            if (value == "-") {
                QVERIFY(!got);
            } else {
                QVERIFY(got);
                if (value != "*") QCOMPARE(*got, value);
            }
        } catch (const HttpException& error) {
            QVERIFY2(repeated, error.what());
            QCOMPARE(error.kind(), HttpErrorKind::InvalidResponse);
            // The message names the header in lower case and must contain neither "one" nor "two".
            QVERIFY(error.message().contains(name.toLower()));
            QVERIFY(!error.message().contains(QStringLiteral("one")) &&
                    !error.message().contains(QStringLiteral("two")));
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(HttpClientTest)
#include "http_client_test.moc"
