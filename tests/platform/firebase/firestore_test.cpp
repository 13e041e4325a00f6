// Firestore against the Firebase stand-in over real HTTP: typed values, cache and server reads,
// write batches, ordered queries, live snapshots, failures and the user's token.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

#include "platform/firebase/firebase_auth.h"
#include "platform/firebase/firestore.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"

using namespace solv::firebase;
using namespace std::chrono_literals;
using solv::testing::FirebaseStandin;

namespace {

// Upper bound in milliseconds for each QTRY wait. The live-query tests poll every 100 ms, so this
// leaves wide room.
constexpr int kWaitMs = 10000;

// Returns the FirebaseException code of a failed task, or "(none)" when it completed. Other
// exception types propagate to the test.
QString codeOf(auto task) {
    try {
        solv::testing::waitFor(std::move(task));
    } catch (const FirebaseException& error) {
        return error.code();
    }
    return QStringLiteral("(none)");
}

// The ids keep snapshot order, so comparing lists checks the ordering as well as membership.
QStringList idsOf(const QuerySnapshot& snapshot) {
    QStringList ids;
    for (const DocumentSnapshot& doc : snapshot.docs) ids.append(doc.id);
    return ids;
}

// Parses a literal as a JSON object. Text that is not valid JSON gives an empty object, which
// would make the comparison fail.
QJsonObject typed(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

}  // namespace

class FirestoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        standin_ = std::make_unique<FirebaseStandin>();
    }
    // Each function and data row starts with empty documents, rules, failures and request logs.
    void init() { standin_->reset(); }
    void cleanupTestCase() { standin_.reset(); }

    // Writes one value of each supported type in one document, checks the wire form standin_
    // stored, and then reads it back from the server.
    void typedValuesRoundTrip() {
        FirebaseFirestore* firestore = signedInFirestore();
        const QVariantMap data{
            {"null", QVariant()},
            {"yes", true},
            {"max", std::numeric_limits<qint64>::max()},
            {"min", std::numeric_limits<qint64>::min()},
            {"pi", 3.141592653589793},
            {"text", QStringLiteral("ကား 🎬")},
            {"bytes", QByteArray("\x00\x01\xfe\xff", 4)},
            {"at", QVariant::fromValue(Timestamp{1709208000, 123456789})},
            {"ref", QVariant::fromValue(DocumentReferenceValue{QStringLiteral("media/m1")})},
            {"nested", QVariantMap{{"list", QVariantList{qint64(1), QStringLiteral("two"),
                                                         QVariantMap{{"deep", false}}}},
                                   {"empty", QVariantMap()}}},
            {"odd key", qint64(7)},
        };
        solv::testing::waitFor(firestore->batch().set(firestore->doc("values/all"), data).commit());

        const QJsonObject stored = standin_->document("values/all").value("fields").toObject();
        // The qint64 extremes travel as decimal strings in integerValue, since a JSON number,
        // being a double, cannot hold 9223372036854775807 exactly.
        QCOMPARE(stored.value("max").toObject(), typed(R"({"integerValue":"9223372036854775807"})"));
        QCOMPARE(stored.value("min").toObject(), typed(R"({"integerValue":"-9223372036854775808"})"));
        // All nine fractional digits of nanos 123456789 appear in the stored text.
        QCOMPARE(stored.value("at").toObject(),
                 typed(R"({"timestampValue":"2024-02-29T12:00:00.123456789Z"})"));
        QCOMPARE(stored.value("bytes").toObject(), typed(R"({"bytesValue":"AAH+/w=="})"));
        // A reference is stored under its full resource name, with the app's project id and the
        // (default) database in front of the relative path.
        QCOMPARE(
            stored.value("ref").toObject(),
            typed(R"({"referenceValue":"projects/test-project/databases/(default)/documents/media/m1"})"));

        const DocumentSnapshot read =
            solv::testing::waitFor(firestore->doc("values/all").get(Source::server));
        QVERIFY(read.exists);
        QCOMPARE(read.id, QStringLiteral("all"));
        QCOMPARE(read.path, QStringLiteral("values/all"));
        // Comparing whole maps checks that each value comes back as the same QVariant type,
        // including the nested list and the empty map.
        QCOMPARE(read.data, data);
        // toDateTime keeps milliseconds only: 123456789 ns becomes 123 ms.
        QCOMPARE(read.data.value("at").toDateTime(),
                 QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0, 123), Qt::UTC));

        // What other writers store reads as well: offsets, numbers as the service writes them.
        standin_->seedFields("values/seeded",
                             typed(R"({"at":{"timestampValue":"2024-02-29T17:30:00.1234567+05:30"},)"
                                   R"("n":{"integerValue":"-42"},"d":{"doubleValue":1e308},)"
                                   R"("inf":{"doubleValue":"Infinity"}})"));
        // Read with the default source, which reaches the server.
        const QVariantMap seeded = solv::testing::waitFor(firestore->doc("values/seeded").get()).data;
        // 17:30 at +05:30 is 12:00 UTC, so the seconds match the value written above. The seven
        // fractional digits .1234567 become 123456700 ns.
        QCOMPARE(seeded.value("at").value<Timestamp>(), (Timestamp{1709208000, 123456700}));
        QCOMPARE(seeded.value("n"), QVariant(qint64(-42)));
        QCOMPARE(seeded.value("d"), QVariant(1e308));
        // The service writes non-finite doubles as strings such as "Infinity", and they read back
        // as real infinity.
        QCOMPARE(seeded.value("inf"), QVariant(std::numeric_limits<double>::infinity()));
    }

    void readsFromTheCacheAndTheServer() {
        FirebaseFirestore* firestore = signedInFirestore();
        standin_->seedData("app_settings/telegram", {{"apiId", 1}});
        const DocumentReference doc = firestore->doc("app_settings/telegram");

        // Nothing read yet: the cache has nothing, and asking it sends no request.
        QCOMPARE(codeOf(doc.get(Source::cache)), QStringLiteral("unavailable"));
        QCOMPARE(standin_->countRequests("app_settings/telegram"), 0);

        DocumentSnapshot server = solv::testing::waitFor(doc.get(Source::server));
        QCOMPARE(server.data, (QVariantMap{{"apiId", qint64(1)}}));
        QVERIFY(!server.fromCache);
        // Changes the server copy only. The cache keeps apiId 1 until the next server read.
        standin_->seedData("app_settings/telegram", {{"apiId", 2}});
        const DocumentSnapshot cached = solv::testing::waitFor(doc.get(Source::cache));
        QCOMPARE(cached.data, (QVariantMap{{"apiId", qint64(1)}}));
        QVERIFY(cached.fromCache);
        // Still one request, so the cache read went nowhere.
        QCOMPARE(standin_->countRequests("app_settings/telegram"), 1);
        // The default source reaches the server while it answers, gets 2 and refreshes the cache.
        // The outage check below reads that 2 back.
        QCOMPARE(solv::testing::waitFor(doc.get()).data, (QVariantMap{{"apiId", qint64(2)}}));

        // A missing document is an answer, and is remembered as missing.
        const DocumentReference missing = firestore->doc("app_settings/none");
        QVERIFY(!solv::testing::waitFor(missing.get()).exists);
        // The cache remembers the missing answer, so reading it from the cache does not fail as
        // unavailable.
        const DocumentSnapshot missingCached = solv::testing::waitFor(missing.get(Source::cache));
        QVERIFY(!missingCached.exists);
        QVERIFY(missingCached.data.isEmpty());

        // Without the server the default source answers from the cache; the server source fails.
        standin_->dropConnections("app_settings/telegram");
        // Default source during the outage: the cached 2 comes back, marked fromCache.
        server = solv::testing::waitFor(doc.get());
        QVERIFY(server.fromCache);
        QCOMPARE(server.data, (QVariantMap{{"apiId", qint64(2)}}));
        QCOMPARE(codeOf(doc.get(Source::server)), QStringLiteral("unavailable"));
        standin_->dropConnections("app_settings/other");
        // A document never read has nothing cached, so the outage surfaces as unavailable.
        QCOMPARE(codeOf(firestore->doc("app_settings/other").get()), QStringLiteral("unavailable"));
        standin_->clearFailures();
        standin_->fail(
            {{"pathContains", "app_settings/telegram"},
             {"status", 503},
             {"body", QJsonObject{{"error", QJsonObject{{"code", 503}, {"status", "UNAVAILABLE"}}}}}});
        // A 503 with status UNAVAILABLE also counts as an outage, so the cache answers.
        QVERIFY(solv::testing::waitFor(doc.get()).fromCache);

        // A refusal is not an outage: no cached answer stands in for it.
        standin_->setRules(
            {{"deny", QJsonArray{QJsonObject{{"prefix", "app_settings/"}, {"ops", QJsonArray{"read"}}}}}});
        // A denied read fails, even though a cached copy exists.
        QCOMPARE(codeOf(doc.get()), QStringLiteral("permission-denied"));
    }

    void mergesWithAnUpdateMask() {
        FirebaseFirestore* firestore = signedInFirestore();
        standin_->seedData("telegram_accounts/k1", {{"accountId", "1"},
                                                    {"phone", "+95"},
                                                    {"createdBy", "admin"},
                                                    {"profile", QVariantMap{{"name", "A"}, {"age", 3}}}});
        const DocumentReference doc = firestore->collection("telegram_accounts").doc("k1");
        // This read fills the cache with the seeded fields. Without it, the cached copy checked
        // after the merge would have no phone or createdBy to merge into.
        solv::testing::waitFor(doc.get());

        const QVariant now = QVariant::fromValue(Timestamp::now());
        solv::testing::waitFor(firestore->batch()
                                   .set(doc,
                                        {{"accountId", "1"},
                                         {"displayName", "Ko"},
                                         {"updatedAt", now},
                                         {"lastSeenAt", now},
                                         {"profile", QVariantMap{{"age", 4}}},
                                         {"odd key", true}},
                                        SetOptions{true})
                                   .commit());

        const QJsonObject write =
            standin_->writes().last().toObject().value("writes").toArray().first().toObject();
        // The mask lists one path per leaf that was written, in sorted order. A key with a space
        // is quoted in backticks. The nested map contributes profile.age, not profile, so
        // profile.name survives.
        QCOMPARE(
            write.value("updateMask").toObject().value("fieldPaths").toArray(),
            (QJsonArray{"accountId", "displayName", "lastSeenAt", "`odd key`", "profile.age", "updatedAt"}));
        const QVariantMap expected{
            {"accountId", "1"},     {"phone", "+95"},
            {"createdBy", "admin"}, {"displayName", "Ko"},
            {"updatedAt", now},     {"lastSeenAt", now},
            {"odd key", true},      {"profile", QVariantMap{{"name", "A"}, {"age", qint64(4)}}}};
        QCOMPARE(solv::testing::waitFor(doc.get(Source::server)).data, expected);
        // The local copy took the same merge.
        QCOMPARE(solv::testing::waitFor(doc.get(Source::cache)).data, expected);

        // A field path in an update names a nested field; the update mask holds it as given.
        solv::testing::waitFor(firestore->batch().update(doc, {{"profile.name", "B"}}).commit());
        QCOMPARE(solv::testing::waitFor(doc.get(Source::cache)).data.value("profile"),
                 QVariant(QVariantMap{{"name", "B"}, {"age", qint64(4)}}));
        QCOMPARE(solv::testing::waitFor(doc.get(Source::server)).data.value("profile"),
                 QVariant(QVariantMap{{"name", "B"}, {"age", qint64(4)}}));

        // Without merge the document is replaced.
        solv::testing::waitFor(firestore->batch().set(doc, {{"only", 1}}).commit());
        // Without merge, no updateMask is sent and the stored document holds only the new fields.
        QVERIFY(!standin_->writes().last().toObject().value("writes").toArray().first().toObject().contains(
            "updateMask"));
        QCOMPARE(solv::testing::waitFor(doc.get(Source::server)).data, (QVariantMap{{"only", qint64(1)}}));

        // An update needs the document to exist.
        QCOMPARE(
            codeOf(firestore->batch().update(firestore->doc("telegram_accounts/none"), {{"a", 1}}).commit()),
            QStringLiteral("not-found"));
        // The failed update creates nothing.
        QVERIFY(!standin_->document("telegram_accounts/none").value("exists").toBool());
    }

    void aDeniedBatchWritesNothing() {
        FirebaseFirestore* firestore = signedInFirestore();
        const QString token =
            solv::testing::waitFor(FirebaseAuth::instanceFor(firestore->app())->getIdToken());
        // Only writes under telegram_accounts/ are denied. The media write is allowed on its own.
        standin_->setRules({{"deny", QJsonArray{QJsonObject{{"prefix", "telegram_accounts/"},
                                                            {"ops", QJsonArray{"write"}}}}}});
        WriteBatch batch = firestore->batch();
        batch.set(firestore->doc("media/x"), {{"a", 1}});
        batch.set(firestore->doc("telegram_accounts/y"), {{"phone", "+95"}}, SetOptions{true});
        try {
            // The whole batch is refused, because one of its writes is denied.
            solv::testing::waitFor(batch.commit());
            QFAIL("committed");
        } catch (const FirebaseException& error) {
            QCOMPARE(error.code(), QStringLiteral("permission-denied"));
            QVERIFY(!QString::fromUtf8(error.what()).contains(token));
        }
        // Neither document exists, including the allowed one, so the batch is all or nothing.
        QVERIFY(!standin_->document("media/x").value("exists").toBool());
        QVERIFY(!standin_->document("telegram_accounts/y").value("exists").toBool());
        // The failed commit also left nothing in the cache.
        QCOMPARE(codeOf(firestore->doc("media/x").get(Source::cache)), QStringLiteral("unavailable"));
        // A batch is used once.
        QCOMPARE(codeOf(batch.commit()), QStringLiteral("failed-precondition"));
    }

    // The rows exercise the ordering rules. m4 has no createdAt, so ordering by that field leaves
    // it out. m1 and m2 differ by one nanosecond, so the ordering must compare nanoseconds. Orders
    // 1, 2 and 2.5 mix integers and doubles. e0 sits under m2 and must not appear under m1's
    // episodes.
    void queriesWithOrderAndLimit_data() {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<int>("limit");  // -1: none
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("newest two") << "media"
                                    << "createdAt" << true << 2 << QStringList{"m3", "m2"};
        QTest::newRow("all oldest first, without the undated")
            << "media"
            << "createdAt" << false << -1 << QStringList{"m1", "m2", "m3"};
        QTest::newRow("limit zero") << "media"
                                    << "createdAt" << true << 0 << QStringList{};
        QTest::newRow("sections by order") << "genre_sections"
                                           << "order" << false << -1 << QStringList{"g2", "g1", "g3"};
        QTest::newRow("nested collection") << "media/m1/episodes"
                                           << "number" << false << -1 << QStringList{"e1", "e2"};
    }
    void queriesWithOrderAndLimit() {
        QFETCH(QString, collection);
        QFETCH(QString, field);
        QFETCH(bool, descending);
        QFETCH(int, limit);
        QFETCH(QStringList, ids);
        const auto at = [](const char* text) { return QJsonObject{{"timestampValue", text}}; };
        standin_->seedFields("media/m1", {{"createdAt", at("2024-01-01T00:00:00Z")}});
        standin_->seedFields("media/m2", {{"createdAt", at("2024-01-01T00:00:00.000000001Z")}});
        standin_->seedFields("media/m3", {{"createdAt", at("2024-03-01T00:00:00Z")}});
        // seedData, unlike seedFields, takes plain values, so m4 has a title and no timestamp.
        standin_->seedData("media/m4", {{"title", "undated"}});
        standin_->seedData("genre_sections/g1", {{"order", 2}});
        standin_->seedData("genre_sections/g2", {{"order", 1}});
        standin_->seedData("genre_sections/g3", {{"order", 2.5}});
        standin_->seedData("media/m1/episodes/e2", {{"number", 2}});
        standin_->seedData("media/m1/episodes/e1", {{"number", 1}});
        standin_->seedData("media/m2/episodes/e0", {{"number", 0}});

        // Signed in after seeding, so no request of this test happens before the data is in place.
        FirebaseFirestore* firestore = signedInFirestore();
        Query query = firestore->collection(collection).orderBy(field, descending);
        // limit returns a new query, so the result is assigned back. A limit of -1 leaves the
        // query unlimited.
        if (limit >= 0) query = query.limit(limit);
        const QuerySnapshot server = solv::testing::waitFor(query.get());
        QCOMPARE(idsOf(server), ids);
        QVERIFY(!server.fromCache);
        // Each document path is the collection path plus its id. For example, the nested row gives
        // "media/m1/episodes/e1".
        for (const DocumentSnapshot& doc : server.docs) QCOMPARE(doc.path, collection + u'/' + doc.id);

        // The documents it brought are cached, and the same query over the cache agrees.
        const QuerySnapshot cached = solv::testing::waitFor(query.get(Source::cache));
        QCOMPARE(idsOf(cached), ids);
        QVERIFY(cached.fromCache);
        // The empty check covers the limit-zero row, where both snapshots have no documents.
        QCOMPARE(cached.docs.isEmpty() ? QVariantMap() : cached.docs.first().data,
                 server.docs.isEmpty() ? QVariantMap() : server.docs.first().data);
    }

    void liveQueriesEmitChangesOnlyWhileListened() {
        FirebaseFirestore* firestore = signedInFirestore();
        // Polls every 100 ms, so several polls fit within the waits below.
        firestore->setPollInterval(100ms);
        standin_->seedData("media/m1", {{"createdAt", 1}, {"title", "A"}});
        QList<QStringList> emitted;
        QStringList errors;
        solv::async::Subscription subscription =
            firestore->collection("media")
                .orderBy("createdAt", true)
                .limit(20)
                .snapshots()
                .listen(
                    [&emitted](const QuerySnapshot& snapshot) {
                        QStringList titles;
                        for (const DocumentSnapshot& doc : snapshot.docs)
                            titles.append(doc.data.value("title").toString());
                        emitted.append(titles);
                    },
                    [&errors](std::exception_ptr error) {
                        try {
                            std::rethrow_exception(error);
                        } catch (const FirebaseException& failure) {
                            errors.append(failure.code());
                        }
                    });
        // The first poll emits the current result, even though nothing has changed yet.
        QTRY_COMPARE_WITH_TIMEOUT(emitted, (QList<QStringList>{QStringList{"A"}}), kWaitMs);

        // Polls that find nothing new emit nothing.
        const int polls = standin_->countRequests(":runQuery");
        QTRY_VERIFY_WITH_TIMEOUT(standin_->countRequests(":runQuery") >= polls + 3, kWaitMs);
        QCOMPARE(emitted.size(), 1);

        standin_->seedData("media/m2", {{"createdAt", 2}, {"title", "B"}});
        QTRY_COMPARE_WITH_TIMEOUT(emitted.size(), 2, kWaitMs);
        // Ordering is descending by createdAt, so B (2) comes before A (1).
        QCOMPARE(emitted.last(), (QStringList{"B", "A"}));

        // A failed poll is an error event; polling goes on and reports the result again.
        standin_->fail({{"pathContains", ":runQuery"}, {"status", 503}});
        // The failed poll reaches the error callback with code unavailable, and the subscription
        // stays open.
        QTRY_COMPARE_WITH_TIMEOUT(errors, QStringList{"unavailable"}, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(emitted.size(), 3, kWaitMs);
        // The next good poll emits again even though the documents are unchanged, so the listener
        // gets the result back after the error.
        QCOMPARE(emitted.last(), (QStringList{"B", "A"}));

        subscription.cancel();
        const int atCancel = standin_->countRequests(":runQuery");
        QTest::qWait(800);
        // 800 ms is about eight poll intervals. At most one more request is allowed, because one
        // poll may have been under way at cancel.
        QVERIFY(standin_->countRequests(":runQuery") <= atCancel + 1);  // one poll may have been under way
        QCOMPARE(emitted.size(), 3);
    }

    void liveDocumentsFollowTheDocument() {
        FirebaseFirestore* firestore = signedInFirestore();
        firestore->setPollInterval(100ms);
        // One stream for both listeners below.
        const solv::async::Stream<DocumentSnapshot> stream = firestore->doc("media/live").snapshots();
        QList<DocumentSnapshot> first;
        auto one = stream.listen([&first](const DocumentSnapshot& snapshot) { first.append(snapshot); });
        QTRY_COMPARE_WITH_TIMEOUT(first.size(), 1, kWaitMs);
        // A document that does not exist still produces a snapshot, with exists false.
        QVERIFY(!first.last().exists);

        standin_->seedData("media/live", {{"title", "Live"}});
        QTRY_COMPARE_WITH_TIMEOUT(first.size(), 2, kWaitMs);
        QVERIFY(first.last().exists);
        QCOMPARE(first.last().data, (QVariantMap{{"title", "Live"}}));

        // A second listener on the running stream gets the latest snapshot at once.
        QList<DocumentSnapshot> second;
        auto two = stream.listen([&second](const DocumentSnapshot& snapshot) { second.append(snapshot); });
        QTRY_COMPARE_WITH_TIMEOUT(second.size(), 1, kWaitMs);
        // The second listener receives a snapshot equal to the latest one the first listener saw.
        QCOMPARE(second.first(), first.last());

        standin_->removeDocument("media/live");
        QTRY_COMPARE_WITH_TIMEOUT(second.size(), 2, kWaitMs);
        QVERIFY(!second.last().exists);
        // The first listener also saw the removal, which is its third snapshot.
        QCOMPARE(first.size(), 3);
    }

    // Each rule maps a failure to the code that should come out. Bare statuses without a body
    // still map: 503 to unavailable, 500 to internal, 403 to permission-denied, 504 to
    // deadline-exceeded and 418 to unknown. The 3000 ms delay exceeds the 500 ms timeout set in
    // the test. A count of 100 keeps every retry dropped. A 401 with count 2 also refuses the
    // single resend made after a token refresh.
    void reportsFailuresByTheirCode_data() {
        QTest::addColumn<QJsonObject>("failure");
        QTest::addColumn<QString>("code");
        const auto body = [](int code, const char* status, const char* message) {
            return QJsonObject{
                {"error", QJsonObject{{"code", code}, {"status", status}, {"message", message}}}};
        };
        QTest::newRow("unavailable") << QJsonObject{{"status", 503},
                                                    {"body", body(503, "UNAVAILABLE", "down")}}
                                     << "unavailable";
        QTest::newRow("bare 503") << QJsonObject{{"status", 503}} << "unavailable";
        QTest::newRow("bare 500") << QJsonObject{{"status", 500}, {"body", "oops"}} << "internal";
        QTest::newRow("bare 403") << QJsonObject{{"status", 403}} << "permission-denied";
        QTest::newRow("invalid argument")
            << QJsonObject{{"status", 400}, {"body", body(400, "INVALID_ARGUMENT", "bad")}}
            << "invalid-argument";
        QTest::newRow("deadline") << QJsonObject{{"status", 504}} << "deadline-exceeded";
        QTest::newRow("odd status") << QJsonObject{{"status", 418}} << "unknown";
        QTest::newRow("slow reply") << QJsonObject{{"delayMs", 3000}} << "deadline-exceeded";
        QTest::newRow("dropped connection") << QJsonObject{{"drop", true}, {"count", 100}} << "unavailable";
        QTest::newRow("token refused twice")
            << QJsonObject{{"status", 401}, {"count", 2}, {"body", body(401, "UNAUTHENTICATED", "no")}}
            << "unauthenticated";
        QTest::newRow("message echoing the token")
            << QJsonObject{{"status", 400}, {"body", body(400, "INVALID_ARGUMENT", "Bearer %TOKEN% is odd")}}
            << "invalid-argument";
    }
    void reportsFailuresByTheirCode() {
        QFETCH(QJsonObject, failure);
        QFETCH(QString, code);
        FirebaseFirestore* firestore = signedInFirestore();
        // Short enough that the 3000 ms delay in the slow-reply row ends as deadline-exceeded.
        firestore->setRequestTimeout(500ms);
        const QString token =
            solv::testing::waitFor(FirebaseAuth::instanceFor(firestore->app())->getIdToken());
        standin_->seedData("app_settings/x", {{"a", 1}});
        // The rule goes through text so that %TOKEN% can be replaced with the real token anywhere
        // in the body, and is then parsed back.
        QByteArray text = QJsonDocument(failure).toJson();
        text.replace("%TOKEN%", token.toUtf8());
        failure = QJsonDocument::fromJson(text).object();
        // Limits the rule to this document's requests, so the sign-in and token requests are not
        // affected.
        failure.insert("pathContains", "app_settings/x");
        standin_->fail(failure);
        try {
            solv::testing::waitFor(firestore->doc("app_settings/x").get(Source::server));
            QFAIL("read");
        } catch (const FirebaseException& error) {
            QCOMPARE(error.code(), code);
            // Even when the service's message quotes the token, the error text must not contain
            // it.
            QVERIFY(!QString::fromUtf8(error.what()).contains(token));
        }
    }

    void requestsCarryTheUsersToken() {
        FirebaseApp* app = standin_->newApp();
        FirebaseFirestore* firestore = FirebaseFirestore::instanceFor(app);
        FirebaseAuth* auth = FirebaseAuth::instanceFor(app);
        standin_->seedData("media/m1", {{"title", "A"}});
        // Reads the auth verdict that standin_ recorded for the latest request: none, valid or
        // invalid.
        const auto lastAuth = [this] {
            return standin_->requests().last().toObject().value("auth").toString();
        };

        solv::testing::waitFor(firestore->doc("media/m1").get());
        // Before sign-in, requests go without a token.
        QCOMPARE(lastAuth(), QStringLiteral("none"));

        const User user = solv::testing::waitFor(auth->signInAnonymously());
        solv::testing::waitFor(firestore->doc("media/m1").get());
        QCOMPARE(lastAuth(), QStringLiteral("valid"));
        QCOMPARE(standin_->requests().last().toObject().value("uid").toString(), user.uid);

        // A token the service stopped accepting is refreshed once and the request sent again.
        standin_->tokens("expireIdTokens");
        const int before = standin_->requests().size();
        QCOMPARE(solv::testing::waitFor(firestore->doc("media/m1").get(Source::server)).data.value("title"),
                 QVariant("A"));
        QStringList trail;
        const QJsonArray requests = standin_->requests();
        for (qsizetype i = before; i < requests.size(); ++i) {
            const QJsonObject entry = requests[i].toObject();
            // The last path segment and the auth verdict. For example, a request for
            // ".../media/m1" with a stale token gives "m1 invalid".
            trail.append(entry.value("path").toString().section(u'/', -1) + u' ' +
                         entry.value("auth").toString());
        }
        // The order is: rejected request, one token request made without a bearer token, then the
        // resend with the new token.
        QCOMPARE(trail, (QStringList{"m1 invalid", "token none", "m1 valid"}));

        // Signed out, requests go without a token and the rules decide.
        solv::testing::waitFor(auth->signOut());
        standin_->setRules({{"requireAuth", true}});
        // With requireAuth, a request without a token is denied, and it is not treated as an
        // outage.
        QCOMPARE(codeOf(firestore->doc("media/m1").get(Source::server)), QStringLiteral("permission-denied"));
        QCOMPARE(lastAuth(), QStringLiteral("none"));
    }

    // A document path needs an even number of segments and a collection path an odd number, with
    // no empty segments. For example, "media" as a document and "media/m1" as a collection are
    // both refused.
    void rejectsMalformedPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("document");
        QTest::newRow("collection as document") << "media" << true;
        QTest::newRow("document as collection") << "media/m1" << false;
        QTest::newRow("empty segment") << "media//m1" << true;
        QTest::newRow("empty") << "" << false;
    }
    // doc and collection throw as soon as they are called, with no task to await.
    void rejectsMalformedPaths() {
        QFETCH(QString, path);
        QFETCH(bool, document);
        FirebaseFirestore* firestore = FirebaseFirestore::instanceFor(standin_->newApp());
        try {
            if (document) {
                firestore->doc(path);
            } else {
                firestore->collection(path);
            }
            QFAIL("accepted");
        } catch (const FirebaseException& error) {
            QCOMPARE(error.code(), QStringLiteral("invalid-argument"));
        }
    }

private:
    // A new app per call. It signs in through that app's shared auth instance, so the Firestore
    // returned sends the user's token.
    FirebaseFirestore* signedInFirestore() {
        FirebaseApp* app = standin_->newApp();
        solv::testing::waitFor(FirebaseAuth::instanceFor(app)->signInAnonymously());
        return FirebaseFirestore::instanceFor(app);
    }

    QTemporaryDir dataHome_;
    std::unique_ptr<FirebaseStandin> standin_;
};

// Runs the suite under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(FirestoreTest)
#include "firestore_test.moc"
