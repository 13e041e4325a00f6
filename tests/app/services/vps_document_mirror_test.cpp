// The document mirror against the studio stand-in and the Firebase stand-in over real HTTP: the
// per-user cache and its lifetime, which failures take the Firestore fallback and which reach the
// caller, copies, and the replay of queued writes.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/services/studio_clients.h"
#include "app/services/vps_document_mirror.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/firebase/firestore.h"
#include "platform/http/http_client.h"
#include "platform/preferences/preferences_store.h"
#include "tests/app/services/studio_standin.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"

using namespace solv;
using namespace std::chrono_literals;
using services::VpsDocumentMirror;
using Clock = std::chrono::steady_clock;

namespace {

// init seeds this path with "source" set to "mirror" on the studio side and "firestore" on the
// Firebase side, so every read shows which side answered.
const QString kPath = QStringLiteral("app_settings/telegram");

// The caller's fallback: a server read of the same document from Firestore, counted.
QCoro::Task<QVariantMap> firestoreRead(QString path, int* calls) {
    // The count goes up before the read, so a fallback that then throws still counts as a call.
    ++*calls;
    const firebase::DocumentSnapshot snapshot =
        co_await firebase::FirebaseFirestore::instance()->doc(path).get(firebase::Source::server);
    co_return snapshot.data;
}

QString jsonText(const QJsonObject& object) {
    // Compact JSON text is the form the write queue in preferences holds, one string per entry.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

class VpsDocumentMirrorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        // Per-user data goes to the temporary directory before any of the objects below are built.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        firebase_ = std::make_unique<testing::FirebaseStandin>();
        studio_ = std::make_unique<testing::StudioStandin>();

        firebase_->initializeDefaultApp();
        // The origin is overridden before the mirror is built, so every studio request made here
        // reaches the local studio process.
        services::setStudioApiOriginOverride(studio_->origin());
        preferences_ = std::make_unique<preferences::PreferencesStore>(
            dataHome_.filePath(QStringLiteral("shared_preferences.json")));
        mirror_ = std::make_unique<VpsDocumentMirror>(services::FirebaseAccess(firebase::FirebaseApp::app()),
                                                      *preferences_);

        services::DocumentMirrorSettings settings;
        // The mirror's clock is now_, which only the tests move forward. This makes cache expiry
        // exact instead of timing-dependent.
        settings.clock = [this] { return now_; };
        // Small enough that the hostile rows end soon, large enough for every real answer here.
        settings.readLimits = http::BodyLimits{64 * 1024, 3s};
        mirror().setSettings(settings);
        signIn();
    }

    void init() {
        // Each test starts with no failure rules, freshly seeded documents, an empty cache, a zero
        // fallback count and no queued writes. A user is signed in again if the previous test
        // signed out.
        studio_->reset();
        studio_->setDocument(kPath, QJsonObject{{"source", "mirror"}});
        firebase_->seedData(kPath, {{"source", "firestore"}});
        mirror().clearCache();
        fallbackCalls_ = 0;
        solv::testing::waitFor(
            preferences().remove(QString::fromLatin1(services::kPendingDocumentWritesKey)));
        if (!auth()->currentUser()) signIn();
    }

    void cleanupTestCase() {
        studio_.reset();
        firebase_.reset();
    }

    void clientConfiguration() {
        const http::HttpClientOptions catalog = services::catalogStudioClientOptions();
        // The catalogue base ends in a slash so relative paths such as catalog/media resolve under
        // it. The mirror's base has no slash because documentRequestPath yields paths that begin
        // with /v1/documents/.
        QCOMPARE(catalog.baseUrl, studio_->origin() + "/api/studio/");
        QVERIFY(catalog.connectTimeout == std::optional<http::Milliseconds>(5s));
        QVERIFY(catalog.receiveTimeout == std::optional<http::Milliseconds>(20s));
        QVERIFY(catalog.headers == (http::HeaderList{{"Accept", "application/json"}}));

        const http::HttpClientOptions mirrorClient = services::documentMirrorClientOptions();
        QCOMPARE(mirrorClient.baseUrl, studio_->origin() + "/api/studio");
        QVERIFY(mirrorClient.connectTimeout == std::optional<http::Milliseconds>(4s));
        QVERIFY(mirrorClient.receiveTimeout == std::optional<http::Milliseconds>(5s));
        QVERIFY(mirrorClient.headers.isEmpty());
        QCOMPARE(mirrorClient.maxBodyBytes, std::optional<qint64>(1024 * 1024));
        QVERIFY(catalog.maxBodyBytes > mirrorClient.maxBodyBytes);
        QVERIFY(catalog.totalDeadline && mirrorClient.totalDeadline);
        // cachesPerUserForItsLifetime relies on this 30 s default.
        QVERIFY(services::DocumentMirrorSettings().cacheLifetime == 30s);
    }

    // The catalogue's client refuses a page past its limit, whether announced or only counted.
    void catalogueClientRefusesAnOversizedPage_data() {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("announced") << false;
        QTest::newRow("chunked") << true;
    }

    void catalogueClientRefusesAnOversizedPage() {
        QFETCH(bool, chunked);
        const qint64 limit = http::bodyLimits(http::BodyKind::CataloguePage).maxBytes;
        // The body is one byte over the catalogue page limit. In the chunked row no length is
        // announced, so the client can only notice while counting what arrives.
        studio_->fail({{"pathContains", "catalog/"}, {"hugeBytes", double(limit + 1)}, {"chunked", chunked}});
        const http::HttpClient client = services::catalogStudioClient();
        try {
            testing::waitFor(client.get(QStringLiteral("catalog/media")));
            QFAIL("the oversized page was accepted");
        } catch (const http::HttpException& error) {
            QCOMPARE(error.kind(), http::HttpErrorKind::BodyTooLarge);
        }
        // The next page, of a normal size, is read as ever.
        QCOMPARE(testing::waitFor(client.get(QStringLiteral("catalog/media"))).status, 200);
    }

    void requestPaths_data() {
        // Each segment is percent-encoded on its own and the slashes are kept. A dot segment, an
        // empty segment or an empty path yields no value, which value_or turns into the empty
        // string expected here.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "app_settings/user_app_update"
                               << "/v1/documents/app_settings/user_app_update";
        QTest::newRow("segments encoded alone") << "a b/c%d?e#f"
                                                << "/v1/documents/a%20b/c%25d%3Fe%23f";
        QTest::newRow("unreserved marks kept") << "x/it's(1)*!~"
                                               << "/v1/documents/x/it's(1)*!~";
        QTest::newRow("dot segment") << "app_settings/../secrets"
                                     << "";
        QTest::newRow("empty segment") << "app_settings//telegram"
                                       << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void requestPaths() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(services::documentRequestPath(path).value_or(QString()), expected);
    }

    void cachesPerUserForItsLifetime() {
        QCOMPARE(read(kPath), (QVariantMap{{"source", "mirror"}}));
        const QJsonArray sent = studio_->requestsTo("v1/documents/");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0]["path"].toString(), "/api/studio/v1/documents/app_settings/telegram");
        // The document request carries the signed-in user's Firebase ID token as a Bearer token.
        QCOMPARE(sent[0]["authorization"].toString(), "Bearer " + testing::waitFor(auth()->getIdToken()));

        // Younger than 30 s: the cache answers, even after the mirror changed.
        studio_->setDocument(kPath, QJsonObject{{"source", "mirror 2"}});
        // At 29.999 s the entry is still younger than the 30 s lifetime, so the cache answers
        // "mirror" although the server now holds "mirror 2".
        now_ += 29999ms;
        QCOMPARE(read(kPath), (QVariantMap{{"source", "mirror"}}));
        QCOMPARE(studio_->countRequests("v1/documents/"), 1);
        // Exactly 30 s is stale.
        now_ += 1ms;
        QCOMPARE(read(kPath), (QVariantMap{{"source", "mirror 2"}}));
        QCOMPARE(studio_->countRequests("v1/documents/"), 2);

        // Signed out: the fallback without a request, cached under "anonymous".
        const QString firstUid = auth()->currentUser()->uid;
        testing::waitFor(auth()->signOut());
        // With no user the mirror skips the request entirely. The second read shows that the
        // fallback's answer is cached, because the fallback count stays at one.
        QCOMPARE(read(kPath), (QVariantMap{{"source", "firestore"}}));
        QCOMPARE(read(kPath), (QVariantMap{{"source", "firestore"}}));
        QCOMPARE(fallbackCalls_, 1);
        QCOMPARE(studio_->countRequests("v1/documents/"), 2);
        // Cache keys are the user id, or "anonymous", then a colon and the path. The first user's
        // entry survives sign-out, so both keys are present.
        QStringList expectedKeys{"anonymous:" + kPath, firstUid + ':' + kPath};
        expectedKeys.sort();
        QCOMPARE(mirror().cachedKeys(), expectedKeys);

        // Another user has entries of its own.
        signIn();
        // signInAnonymously gave a new user id, so the earlier entries do not match and a third
        // request goes out.
        QCOMPARE(read(kPath), (QVariantMap{{"source", "mirror 2"}}));
        QCOMPARE(studio_->countRequests("v1/documents/"), 3);
    }

    void failures_data() {
        QTest::addColumn<QJsonObject>("rule");
        // A nonzero status means the refusal must reach the caller as an HttpException carrying
        // that status, with no fallback.
        QTest::addColumn<int>("propagatedStatus");  // 0: the fallback answers

        QTest::newRow("404") << QJsonObject{{"status", 404}, {"body", QJsonObject{{"detail", "no"}}}} << 0;
        QTest::newRow("500") << QJsonObject{{"status", 500}} << 0;
        QTest::newRow("503") << QJsonObject{{"status", 503}} << 0;
        // Qt sends a request again once when a kept-alive connection closes, so drop twice.
        QTest::newRow("dropped connection") << QJsonObject{{"drop", true}, {"count", 2}} << 0;
        // No answer arrives, so the mirror client's 5 s receive time-out ends the read and the
        // fallback answers.
        QTest::newRow("silent past the receive time-out") << QJsonObject{{"hang", true}} << 0;
        QTest::newRow("exists false") << QJsonObject{{"body", QJsonObject{{"exists", false}}}} << 0;
        QTest::newRow("exists without fields") << QJsonObject{{"body", QJsonObject{{"exists", true}}}} << 0;
        QTest::newRow("fields not a map")
            << QJsonObject{{"body", QJsonObject{{"exists", true}, {"fields", QJsonArray{1}}}}} << 0;
        QTest::newRow("exists as text")
            << QJsonObject{{"body", QJsonObject{{"exists", "true"}, {"fields", QJsonObject{}}}}} << 0;
        QTest::newRow("body not JSON") << QJsonObject{{"status", 200}, {"body", "<html>"}} << 0;
        // 3 MiB is over the mirror client's 1 MiB body limit. The chunked row's 128 KiB is over
        // the 64 KiB read limit set in initTestCase.
        QTest::newRow("body over the limit") << QJsonObject{{"hugeBytes", 3 * 1024 * 1024}} << 0;
        QTest::newRow("chunked body over the limit")
            << QJsonObject{{"hugeBytes", 128 * 1024}, {"chunked", true}} << 0;
        QTest::newRow("trickle past the total deadline") << QJsonObject{{"trickleMs", 50}} << 0;
        QTest::newRow("400") << QJsonObject{{"status", 400}} << 400;
        QTest::newRow("401") << QJsonObject{{"status", 401}} << 401;
        QTest::newRow("403") << QJsonObject{{"status", 403}} << 403;
        QTest::newRow("429") << QJsonObject{{"status", 429}} << 429;
    }

    void failures() {
        QFETCH(QJsonObject, rule);
        QFETCH(int, propagatedStatus);
        // Each rule applies only to document reads, so the studio's other endpoints behave
        // normally.
        rule.insert("pathContains", "/v1/documents/");
        studio_->fail(rule);

        if (propagatedStatus == 0) {
            QCOMPARE(read(kPath), (QVariantMap{{"source", "firestore"}}));
            QCOMPARE(fallbackCalls_, 1);
            // The fallback's answer is cached like the mirror's.
            const int sent = studio_->countRequests("v1/documents/");
            QCOMPARE(read(kPath), (QVariantMap{{"source", "firestore"}}));
            QCOMPARE(studio_->countRequests("v1/documents/"), sent);
            QCOMPARE(fallbackCalls_, 1);
            return;
        }
        try {
            read(kPath);
            QFAIL("the refusal did not reach the caller");
        } catch (const http::HttpException& error) {
            QCOMPARE(error.kind(), http::HttpErrorKind::Status);
            QCOMPARE(error.status(), std::optional<int>(propagatedStatus));
        }
        QCOMPARE(fallbackCalls_, 0);
        // A refusal that reaches the caller leaves nothing cached, not even an entry from the
        // fallback.
        QVERIFY(mirror().cachedKeys().isEmpty());
        // Nothing cached: the next read asks the mirror again.
        QCOMPARE(read(kPath), (QVariantMap{{"source", "mirror"}}));
        // Two requests in all: the refused one and this one.
        QCOMPARE(studio_->countRequests("v1/documents/"), 2);
    }

    void failingFallbackReachesTheCaller() {
        studio_->fail({{"pathContains", "/v1/documents/"}, {"status", 503}});
        firebase_->fail({{"pathContains", "app_settings/telegram"}, {"status", 500}});
        // When both the mirror and the fallback fail, the Firebase exception reaches the caller
        // and nothing is cached.
        QVERIFY_THROWS_EXCEPTION(firebase::FirebaseException, read(kPath));
        QVERIFY(mirror().cachedKeys().isEmpty());
    }

    void returnsCopies() {
        QVariantMap first = read(kPath);
        first.insert("changed", true);
        // Editing a returned map leaves the cached entry as it was, both for a mirror answer and,
        // below, for a fallback answer.
        QCOMPARE(read(kPath), (QVariantMap{{"source", "mirror"}}));

        testing::waitFor(auth()->signOut());
        QVariantMap fromFallback = read(kPath);
        fromFallback["source"] = "changed";
        QCOMPARE(read(kPath), (QVariantMap{{"source", "firestore"}}));
    }

    void replaysQueuedWrites() {
        // Cached copies of the written document for a signed-out reader and for the user, and of
        // a longer path that merely ends the same way.
        testing::waitFor(auth()->signOut());
        read("app_settings/one");
        signIn();
        const QString uid = auth()->currentUser()->uid;
        read("app_settings/one");
        read("x/y/app_settings/one");
        QCOMPARE(mirror().cachedKeys().size(), 3);

        // Only entries 0 and 6 can be sent. Entry 1 belongs to another user, 2 and 3 are not JSON
        // objects, 4 has a path that is not text, and 5 is refused by the 500 rule set below.
        const QStringList queue{
            jsonText({{"uid", uid},
                      {"path", "app_settings/one"},
                      {"fields", QJsonObject{{"n", 1}}},
                      {"merge", true}}),
            jsonText({{"uid", "someone-else"}, {"path", "app_settings/two"}, {"fields", QJsonObject{}}}),
            QStringLiteral("not JSON"),
            QStringLiteral("[1, 2]"),
            jsonText({{"uid", uid}, {"path", 5}, {"fields", QJsonObject{}}}),
            jsonText({{"uid", uid}, {"path", "app_settings/fails"}, {"fields", QJsonObject{}}}),
            jsonText({{"uid", uid},
                      {"path", "app_settings/three"},
                      {"fields", QJsonObject{{"t", "x"}}},
                      {"merge", "yes"}}),
        };
        QVERIFY(solv::testing::waitFor(
            preferences().setStringList(QString::fromLatin1(services::kPendingDocumentWritesKey), queue)));
        studio_->fail({{"method", "PUT"}, {"pathContains", "app_settings/fails"}, {"status", 500}});

        // This waits for the whole replay, including the refused write, before the server's record
        // is read.
        testing::waitFor(mirror().ensurePendingWritesFlushed());

        const QJsonArray writes = studio_->writes();
        QCOMPARE(writes.size(), 2);
        QCOMPARE(writes[0]["path"].toString(), "app_settings/one");
        QCOMPARE(writes[0]["body"].toObject(),
                 (QJsonObject{{"fields", QJsonObject{{"n", 1}}}, {"merge", true}}));
        QCOMPARE(writes[1]["path"].toString(), "app_settings/three");
        QCOMPARE(writes[1]["body"].toObject(),
                 (QJsonObject{{"fields", QJsonObject{{"t", "x"}}}, {"merge", false}}));
        const QString bearer = "Bearer " + testing::waitFor(auth()->getIdToken());
        for (const QJsonValue& put : studio_->requests()) {
            // Every replayed PUT carries the current user's token.
            if (put["method"].toString() == "PUT") QCOMPARE(put["authorization"].toString(), bearer);
        }

        // Everything not sent stays, in its order.
        QCOMPARE(preferences().getStringList(QString::fromLatin1(services::kPendingDocumentWritesKey)),
                 (QStringList{queue[1], queue[2], queue[3], queue[4], queue[5]}));
        // Exactly the written path is forgotten, for every user.
        QCOMPARE(mirror().cachedKeys(), QStringList{uid + ":x/y/app_settings/one"});
    }

    void flushRunsOnceAtATime() {
        const QString uid = auth()->currentUser()->uid;
        const QStringList queue{
            jsonText({{"uid", uid}, {"path", "app_settings/one"}, {"fields", QJsonObject{}}})};
        QVERIFY(solv::testing::waitFor(
            preferences().setStringList(QString::fromLatin1(services::kPendingDocumentWritesKey), queue)));
        // The 300 ms delay on the PUT keeps the first flush in flight while the second call and
        // the read happen.
        studio_->fail({{"method", "PUT"}, {"delayMs", 300}});

        auto first = mirror().ensurePendingWritesFlushed();
        auto second = mirror().ensurePendingWritesFlushed();
        // A reader neither waits for the replay nor starts another one.
        QCOMPARE(read(kPath), (QVariantMap{{"source", "mirror"}}));
        testing::waitFor(std::move(first));
        testing::waitFor(std::move(second));
        // One write in all: the second call joined the replay in flight instead of sending the
        // entry again.
        QCOMPARE(studio_->writes().size(), 1);
        QCOMPARE(preferences().getStringList(QString::fromLatin1(services::kPendingDocumentWritesKey)),
                 QStringList());
    }

    void emptyQueueIsNotWrittenBack() {
        const QString key = QString::fromLatin1(services::kPendingDocumentWritesKey);
        // With nothing queued, the flush leaves the key absent instead of storing an empty list,
        // and sends nothing.
        testing::waitFor(mirror().flushPendingWrites());
        QVERIFY(!preferences().containsKey(key));
        QVERIFY(studio_->writes().isEmpty());
    }

private:
    VpsDocumentMirror& mirror() { return *mirror_; }
    static firebase::FirebaseAuth* auth() { return firebase::FirebaseAuth::instance(); }
    preferences::PreferencesStore& preferences() { return *preferences_; }

    void signIn() { testing::waitFor(auth()->signInAnonymously()); }

    QVariantMap read(const QString& path) {
        // The fallback lambda captures a pointer to the counter, so calls the mirror makes during
        // waitFor are counted in this test object.
        int* calls = &fallbackCalls_;
        return testing::waitFor(
            mirror().readDocument(path, [path, calls] { return firestoreRead(path, calls); }));
    }

    QTemporaryDir dataHome_;
    std::unique_ptr<testing::FirebaseStandin> firebase_;
    std::unique_ptr<testing::StudioStandin> studio_;
    std::unique_ptr<preferences::PreferencesStore> preferences_;
    std::unique_ptr<VpsDocumentMirror> mirror_;
    // now_ starts at the real time once and only moves forward when a test adds to it. init clears
    // the cache, so earlier advances do not leak into later tests.
    Clock::time_point now_ = Clock::now();
    int fallbackCalls_ = 0;
};

QTEST_GUILESS_MAIN(VpsDocumentMirrorTest)
#include "vps_document_mirror_test.moc"
