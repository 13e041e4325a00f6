// The per-account library against real preferences files: storage keys, the serial queue and its
// binding checks, the recents and favourites rules, clean-up of stored lists, refused writes and
// the exact stored texts.
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "app/library/account_library.h"
#include "app/library/library_entries.h"
#include "app/library/library_stores.h"
#include "app/media/link_rules.h"
#include "platform/async/timeout.h"
#include "platform/preferences/preferences_store.h"
#include "tests/support/coro_wait.h"

using namespace std::chrono_literals;
using namespace solv::library;
using namespace solv::media;
using solv::media::linkHosts;
using solv::media::SeriesPlaybackContext;
using solv::preferences::PreferencesStore;

namespace {

// kOwner is the owner most tests bind, and the two keys are the ones the library derives for it,
// in the form the "digits" row of storageKeys checks. Tests can therefore seed a list before
// binding and read the file back directly.
const QString kOwner = QStringLiteral("12345");
const QString kRecentsKey = QStringLiteral("accountLibrary.v1.MTIzNDU.recents");
const QString kFavoritesKey = QStringLiteral("accountLibrary.v1.MTIzNDU.favorites");

// A library with both stores over a preferences file of its own.
struct Library {
    // The library reaches the store through a callback that dereferences store on each call, so
    // the store must be built before any library call; store is declared before library and both
    // stores for that reason.
    QString path;
    std::unique_ptr<PreferencesStore> store;
    AccountLibrary library{[this]() -> PreferencesStore& { return *store; }};
    // Both stores are built over the same library, so they share its binding, its serial queue and
    // its change notifications.
    RecentPlaybackStore recents{library};
    FavoritesStore favorites{library};

    // Every Library gets a file of its own. The path is kept so storedList can open a second store
    // on the same file.
    explicit Library(const QString& filePath)
        : path(filePath), store(std::make_unique<PreferencesStore>(filePath)) {}
    // The store writes on its worker: whatever the library still has queued (a load after a binding)
    // finishes before the store goes.
    ~Library() {
        // Unbinding first makes every operation still queued under the old binding stale. A broken
        // store, as in legacyOwnerMarker, makes prepareLegacyOwner throw, so any error is ignored
        // here rather than escaping a destructor.
        library.bindOwner(std::nullopt);
        try {
            solv::testing::waitFor(library.prepareLegacyOwner({}));
        } catch (...) {
        }
    }

    // What the file holds now, read afresh.
    QStringList storedList(const QString& key) const {
        // A fresh PreferencesStore reads what is on disk now, not what the test's store holds. A
        // missing key yields the single text "<absent>", so an absent list never compares equal to
        // an empty one.
        return PreferencesStore(path).getStringList(key).value_or(QStringList{QStringLiteral("<absent>")});
    }
    void seed(const QString& key, const QStringList& texts) const {
        // Seeding goes through the test's own store, usually before any owner is bound, so the
        // library's next load reads these texts as if an earlier session had saved them.
        QVERIFY(solv::testing::waitFor(store->setStringList(key, texts)));
    }
};

// Builds a post link on the primary Telegram link host. normalizedUrlKeys maps post("Channel/42")
// to "telegram|channel/42".
QString post(const QString& path) {
    return QStringLiteral("https://") + linkHosts().telegramPrimary() + u'/' + path;
}

// savedAt is the same fixed UTC instant with milliseconds for every entry. Recents made here
// therefore differ only in title, URL and position, and exactStoredTexts can spell out the stored
// timestamp exactly.
RecentPlaybackEntry recent(const QString& title, const QString& url, qint64 positionMs = 0) {
    RecentPlaybackEntry entry;
    entry.source.title = title;
    entry.url = url;
    entry.savedAt = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 120), Qt::UTC);
    entry.positionMs = positionMs;
    return entry;
}

// Only id and title are set. Favourites are matched by id, which is why toggling "twice" in
// togglingFavorites removes both stored copies.
MediaItem title(const QString& id, const QString& name) {
    MediaItem item;
    item.id = id;
    item.title = name;
    return item;
}

// The user text of the library error the task ends with.
QString libraryErrorOf(QCoro::Task<void> task) {
    // waitFor rethrows whatever the task ended with. Only a LibraryException becomes its user
    // text; any other exception leaves the helper and fails the test. A task that completes yields
    // "no error", so a missing failure shows up as a QCOMPARE mismatch.
    try {
        solv::testing::waitFor(std::move(task));
    } catch (const LibraryException& e) {
        return e.text();
    }
    return QStringLiteral("no error");
}

// Order is kept, so comparisons also check the order the store published, newest first.
QStringList titlesOf(const QList<RecentPlaybackEntry>& entries) {
    QStringList titles;
    for (const auto& entry : entries) titles << entry.source.title;
    return titles;
}

QStringList idsOf(const QList<FavoriteEntry>& entries) {
    QStringList ids;
    for (const auto& entry : entries) ids << entry.media.id;
    return ids;
}

// Waits on the event loop; the queue's hand-overs run from it.
QCoro::Task<int> slowResult(std::chrono::milliseconds wait, int value, QStringList* log) {
    co_await solv::async::delay(wait);
    // The value is logged before a negative one throws, so the log shows that an operation ran
    // even when it failed.
    log->append(QString::number(value));
    if (value < 0) throw std::runtime_error("operation failed");
    co_return value;
}

}  // namespace

class AccountLibraryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the files handed out, so each newLibrary gets a distinct name in the temporary
    // directory: prefs-1.json, prefs-2.json and so on.
    int m_files = 0;

    std::unique_ptr<Library> newLibrary() {
        return std::make_unique<Library>(m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_files)));
    }

private slots:
    void initTestCase() {
        // Every preferences file lives under this directory and goes with it when the test object
        // is destroyed.
        QVERIFY(m_dir.isValid());
        // Nothing here may touch the user's own preferences.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    }

    // Each row pairs an owner as given to bindOwner with the recents key expected for it. The row
    // names say what the middle segment keeps: the owner is trimmed first, then its UTF-8 bytes
    // are encoded with the URL-safe alphabet and no padding.
    void storageKeys_data() {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("key");
        QTest::newRow("digits") << "12345"
                                << "accountLibrary.v1.MTIzNDU.recents";
        QTest::newRow("trimmed") << "  12345\t"
                                 << "accountLibrary.v1.MTIzNDU.recents";
        QTest::newRow("url-safe alphabet, no padding") << "a>?"
                                                       << "accountLibrary.v1.YT4_.recents";
        QTest::newRow("padding removed") << "a"
                                         << "accountLibrary.v1.YQ.recents";
        QTest::newRow("utf-8 bytes") << "ä~"
                                     << "accountLibrary.v1.w6R-.recents";
    }
    void storageKeys() {
        QFETCH(QString, owner);
        QFETCH(QString, key);
        auto lib = newLibrary();
        lib->library.bindOwner(owner);
        // storageKey takes the binding explicitly. Here it is the library's own current binding,
        // which carries an owner, so a key is produced.
        QCOMPARE(lib->library.storageKey(lib->library.binding(), "recents"), key);
    }

    void storageKeyNeedsAnOwnerOfThisLibrary() {
        auto lib = newLibrary();
        auto other = newLibrary();
        other->library.bindOwner(kOwner);
        // Two bindings are refused with LibraryException: this library's unbound binding, and a
        // bound binding that another library made. A key is only produced for a binding that has
        // an owner and belongs to this library.
        for (const LibraryBinding& binding : {lib->library.binding(), other->library.binding()}) {
            QVERIFY_THROWS_EXCEPTION(LibraryException, (void)lib->library.storageKey(binding, "recents"));
        }
        // A default-built LibraryBinding is refused too, and its error text is the one a user
        // would see.
        try {
            (void)lib->library.storageKey(LibraryBinding(), "recents");
        } catch (const LibraryException& e) {
            QCOMPARE(e.text(), QStringLiteral("A bound library owner is required."));
        }
    }

    void bindingsAreCurrentOnlyWhilePresent() {
        auto lib = newLibrary();
        AccountLibrary& library = lib->library;
        QList<qint64> notified;
        // The callback receives every new binding. Collecting generations shows which bindOwner
        // calls counted as a change.
        auto subscription =
            library.onBindingChanged([&](const LibraryBinding& b) { notified << b.generation(); });

        // Before any bindOwner call the binding has generation 0 and no owner, and such a binding
        // is never current.
        const LibraryBinding unbound = library.binding();
        QCOMPARE(unbound.generation(), qint64(0));
        QVERIFY(!library.isCurrent(unbound));  // no owner

        // Surrounding spaces are trimmed, so " 7 " becomes owner "7" under generation 1.
        library.bindOwner(QStringLiteral(" 7 "));
        const LibraryBinding first = library.binding();
        QCOMPARE(first.ownerId(), QStringLiteral("7"));
        QVERIFY(library.isCurrent(first));

        library.bindOwner(QStringLiteral("7"));  // the same owner: nothing happens
        QVERIFY(library.binding() == first);

        // A blank owner counts as a change: it unbinds and takes generation 2.
        library.bindOwner(QStringLiteral("  "));  // blank unbinds
        QVERIFY(!library.binding().ownerId());
        library.bindOwner(QStringLiteral("7"));
        // An equal owner again is a new binding; the old one stays stale.
        QVERIFY(!library.isCurrent(first));
        QVERIFY(library.isCurrent(library.binding()));
        // bindOwner(" 7 ") gives 1, the blank gives 2 and "7" again gives 3. The repeated "7"
        // while already bound produced no notification and no new generation.
        QCOMPARE(notified, (QList<qint64>{1, 2, 3}));
        QCOMPARE(library.binding().generation(), qint64(3));

        auto other = newLibrary();
        other->library.bindOwner(QStringLiteral("7"));
        // A binding for the same owner made by another library is never current here, whatever its
        // generation.
        QVERIFY(!library.isCurrent(other->library.binding()));
    }

    // runSerialized starts operations one at a time in call order under a binding. A failure
    // reaches only that operation's caller.
    void failingOperationDoesNotStopTheQueue() {
        auto lib = newLibrary();
        AccountLibrary& library = lib->library;
        library.bindOwner(kOwner);
        const LibraryBinding binding = library.binding();
        QStringList log;
        // The first waits longest, so only the queue keeps them in call order.
        auto first = library.runSerialized<int>(binding, [&log] { return slowResult(60ms, -1, &log); });
        auto second = library.runSerialized<int>(binding, [&log] { return slowResult(1ms, 2, &log); });
        auto third = library.runSerialized<int>(binding, [&log] { return slowResult(1ms, 3, &log); });
        // For a binding that is still current, the operation's exception passes out unchanged,
        // while a result arrives wrapped in an optional.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, solv::testing::waitFor(std::move(first)));
        QCOMPARE(solv::testing::waitFor(std::move(second)), std::optional<int>(2));
        QCOMPARE(solv::testing::waitFor(std::move(third)), std::optional<int>(3));
        QCOMPARE(log, (QStringList{"-1", "2", "3"}));
    }

    void staleBindingDropsQueuedOperationsAndSwallowsTheirErrors() {
        auto lib = newLibrary();
        AccountLibrary& library = lib->library;
        library.bindOwner(kOwner);
        const LibraryBinding binding = library.binding();
        // The load that binding started goes first.
        solv::testing::waitFor(lib->recents.load(binding));
        QStringList log;
        // Fails after the owner changed: nobody hears of it.
        auto running = library.runSerialized<int>(binding, [&log] { return slowResult(40ms, -1, &log); });
        auto queued = library.runSerialized<int>(binding, [&log] { return slowResult(1ms, 2, &log); });
        // The owner changes while the first operation is inside its delay and the second is still
        // waiting in the queue.
        library.bindOwner(QStringLiteral("someone else"));
        // The running operation finishes and logs -1, but its exception is swallowed and the
        // caller gets nullopt. The queued one is dropped without starting.
        QCOMPARE(solv::testing::waitFor(std::move(running)), std::nullopt);
        QCOMPARE(solv::testing::waitFor(std::move(queued)), std::nullopt);
        QCOMPARE(log, QStringList{"-1"});  // the queued one never ran

        // A default binding is never current, so the operation is not started and yields nullopt,
        // leaving the log as it was.
        auto unbound =
            library.runSerialized<int>(LibraryBinding(), [&log] { return slowResult(1ms, 4, &log); });
        QCOMPARE(solv::testing::waitFor(std::move(unbound)), std::nullopt);
        QCOMPARE(log, QStringList{"-1"});
    }

    void legacyOwnerMarker() {
        auto lib = newLibrary();
        const QString marker = QStringLiteral("accountLibrary.legacyOwner.v1");
        solv::async::Generation session;
        // The token stays live while session keeps its generation. Once the generation moves on,
        // the token fails with the exception given here.
        const auto token =
            session.token().failingWith(std::make_exception_ptr(std::runtime_error("sign-in cancelled")));
        // With the token still live, preparing succeeds and writes the marker key, which a fresh
        // store then reads back from the file.
        solv::testing::waitFor(lib->library.prepareLegacyOwner(token));
        QCOMPARE(PreferencesStore(lib->path).getString(marker), QString(""));

        session.advance();
        // After advance the token is stale, and prepareLegacyOwner ends with the token's own
        // runtime_error, not a LibraryException.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 solv::testing::waitFor(lib->library.prepareLegacyOwner(token)));

        // A store that cannot write the marker cannot read a list either.
        const QString folder = m_dir.filePath(QStringLiteral("not-a-file.json"));
        // A directory sits where the preferences file would be, so the store can neither read nor
        // replace it.
        QVERIFY(QDir().mkpath(folder));
        Library broken(folder);
        broken.library.bindOwner(kOwner);
        const QString notPreserved = QStringLiteral("Could not preserve the library owner.");
        // Writing the marker and loading recents through load() with no binding argument both fail
        // with the same user text.
        QCOMPARE(libraryErrorOf(broken.library.prepareLegacyOwner({})), notPreserved);
        QCOMPARE(libraryErrorOf(broken.recents.load()), notPreserved);
    }

    // The rows cover three key forms. Link-host URLs become "telegram|" plus the lower-cased path.
    // Loopback helper links become "local-stream|" plus the two segments after stream or download,
    // with their case kept. Any other URL is trimmed and lower-cased whole.
    void normalizedUrlKeys_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        const QString host = linkHosts().telegramPrimary();
        const QString otherHost = linkHosts().telegram.value(1);
        QTest::newRow("post") << post("Channel/42") << "telegram|channel/42";
        // The preview form's leading "s/" and its query are dropped, so it shares the plain post's
        // key.
        QTest::newRow("preview form") << post("s/channel/42?single") << "telegram|channel/42";
        QTest::newRow("other link host, upper case") << " HTTPS://" + otherHost.toUpper() + "/Chan/7 "
                                                     << "telegram|chan/7";
        // With only one segment after "s/", the "s/" is kept as part of the path.
        QTest::newRow("short s path kept") << post("s/channel") << "telegram|s/channel";
        QTest::newRow("link host alone") << "https://" + host << "telegram|";
        // Only the exact link hosts count. A subdomain falls through to the plain lower-cased URL.
        QTest::newRow("subdomain is not a link host") << "https://www." + host + "/Chan/7"
                                                      << "https://www." + host + "/chan/7";
        QTest::newRow("helper stream") << "http://127.0.0.1:8123/Tok/stream/Chan/42?x=1"
                                       << "local-stream|Chan/42";
        QTest::newRow("helper download, other port") << "http://localhost:9000/other/download/Chan/42"
                                                     << "local-stream|Chan/42";
        // Without both segments after stream, the link is not a helper link and is lower-cased
        // like any web URL.
        QTest::newRow("loopback without both segments") << "http://127.0.0.1:8123/Tok/stream/Chan"
                                                        << "http://127.0.0.1:8123/tok/stream/chan";
        QTest::newRow("web url") << "  https://Example.org/Video.MP4 "
                                 << "https://example.org/video.mp4";
    }
    void normalizedUrlKeys() {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QCOMPARE(normalizeMediaUrlKey(url), key);
    }

    void recentIdentity() {
        // A title identity keeps only Latin letters and digits, lower-cased, so the colon, the
        // spaces and the exclamation mark vanish.
        QCOMPARE(recentIdentityKey(recent("The Matrix: Reloaded!", "https://a/1")),
                 "title|thematrixreloaded");
        // A title without Latin letters or digits falls back to the Telegram source, else the URL.
        RecentPlaybackEntry burmese = recent(QStringLiteral("မြန်မာ"), "https://A/1");
        // With no Latin letter or digit in the title, the key falls back to the lower-cased URL.
        QCOMPARE(recentIdentityKey(burmese), "url|https://a/1");
        burmese.telegramSourceUrl = post("s/Chan/9");
        // A Telegram source takes precedence over the URL, normalised exactly like
        // normalizedUrlKeys, so the "s/" preview form reduces to "chan/9".
        QCOMPARE(recentIdentityKey(burmese), "url|telegram|chan/9");
    }

    void recordReplacesTheSamePlaybackAndKeepsThirty() {
        auto lib = newLibrary();
        lib->library.bindOwner(kOwner);
        const LibraryBinding binding = lib->library.binding();
        // Thirty-one distinct titles and URLs exceed the cap by one. Each record call runs through
        // the serial queue under binding.
        for (int i = 1; i <= 31; ++i) {
            solv::testing::waitFor(lib->recents.record(
                recent(QStringLiteral("Film %1").arg(i), QStringLiteral("https://cdn.example/%1.mp4").arg(i)),
                binding));
        }
        QList<RecentPlaybackEntry> published = lib->recents.entries().value();
        // The list is capped at thirty with the newest first, so Film 1, the oldest, was dropped.
        QCOMPARE(published.size(), 30);
        QCOMPARE(published.first().source.title, "Film 31");
        QCOMPARE(published.last().source.title, "Film 2");  // the oldest went
        // Every successful record rewrites the key with the published entries' texts, in the same
        // order.
        QCOMPARE(lib->storedList(kRecentsKey), entryTexts(published));

        // Same title ignoring case and punctuation: replaced and moved to the front.
        solv::testing::waitFor(
            lib->recents.record(recent("film-5!", "https://mirror.example/5.mp4", 900), binding));
        // Same helper stream on another port, under another title.
        solv::testing::waitFor(
            lib->recents.record(recent("Film 6 (HD)", "http://localhost:4000/t/stream/c/6"), binding));
        // "Sixth" has a different title identity from "Film 6 (HD)", but both helper links share
        // the URL key "local-stream|c/6", so it replaces that entry instead of adding one.
        solv::testing::waitFor(
            lib->recents.record(recent("Sixth", "http://127.0.0.1:5000/u/download/c/6"), binding));
        published = lib->recents.entries().value();
        QCOMPARE(titlesOf(published.mid(0, 4)), (QStringList{"Sixth", "film-5!", "Film 31", "Film 30"}));
        // Still thirty: "Film 6 (HD)" came in new and pushed out the oldest, and the two
        // replacements added nothing.
        QCOMPARE(published.size(), 30);
        QVERIFY(!titlesOf(published).contains("Film 5"));
        QVERIFY(!titlesOf(published).contains("Film 6 (HD)"));
        QCOMPARE(lib->storedList(kRecentsKey), entryTexts(published));

        // find compares URL keys: another port still finds the helper stream.
        auto found = solv::testing::waitFor(lib->recents.find("http://127.0.0.1:6000/v/stream/c/6", binding));
        QVERIFY(found);
        QCOMPARE(found->source.title, "Sixth");
        QCOMPARE(solv::testing::waitFor(lib->recents.find("https://cdn.example/404.mp4", binding)),
                 std::nullopt);
        // An empty URL is looked up like any other and finds nothing.
        QCOMPARE(solv::testing::waitFor(lib->recents.find("", binding)), std::nullopt);
    }

    // A blank URL has a blank key; it must not match a recent whose URL (or source) is blank too.
    void blankUrlFindsNothing_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
    }
    void blankUrlFindsNothing() {
        QFETCH(QString, url);
        auto lib = newLibrary();
        lib->library.bindOwner(kOwner);
        const LibraryBinding binding = lib->library.binding();
        // record stores the entry even though its URL is blank, so a blank lookup has an entry it
        // could wrongly match.
        solv::testing::waitFor(lib->recents.record(recent("Blank", " "), binding));
        QCOMPARE(lib->recents.entries().value().size(), 1);
        QCOMPARE(solv::testing::waitFor(lib->recents.find(url, binding)), std::nullopt);
    }

    void findMatchesTheTelegramSourceInEitherForm() {
        auto lib = newLibrary();
        RecentPlaybackEntry entry = recent("Episode", "http://127.0.0.1:8123/t/stream/chan/42", 61000);
        entry.telegramSourceUrl = post("chan/42");
        // This entry has a blank title and no Telegram source. It is stored first, so a lookup
        // that let blank keys match could stop on it.
        RecentPlaybackEntry other = recent("", "https://web.example/a.mp4");  // blank source
        // Seeded before binding, so the load that bindOwner starts reads both texts.
        lib->seed(kRecentsKey, {other.toJsonText(), entry.toJsonText()});
        lib->library.bindOwner(kOwner);
        const LibraryBinding binding = lib->library.binding();
        // The preview form of the post normalises to the same key as the stored telegramSourceUrl,
        // so the entry is found even though its own URL is a helper stream.
        auto found = solv::testing::waitFor(lib->recents.find(post("s/chan/42"), binding));
        QVERIFY(found);
        QCOMPARE(found->positionMs, 61000);
    }

    void afterUnbindingQueuedFindAndRecordDoNothing() {
        auto lib = newLibrary();
        lib->seed(kRecentsKey, {recent("Stored", "https://cdn.example/s.mp4").toJsonText()});
        lib->library.bindOwner(QStringLiteral("earlier owner"));
        // The load that binding started goes first.
        solv::testing::waitFor(lib->recents.load(lib->library.binding()));
        QStringList log;
        // Keeps the queue busy while the calls below line up behind it.
        auto busy = lib->library.runSerialized<int>(lib->library.binding(),
                                                    [&log] { return slowResult(40ms, 1, &log); });
        lib->library.bindOwner(kOwner);
        const LibraryBinding binding = lib->library.binding();
        auto find = lib->recents.find("https://cdn.example/s.mp4", binding);
        auto record = lib->recents.record(recent("New", "https://cdn.example/n.mp4"), binding);
        // Signing out before they start makes their binding stale.
        lib->library.bindOwner(std::nullopt);  // sign-out

        // The queued find is dropped and yields nullopt.
        QCOMPARE(solv::testing::waitFor(std::move(find)), std::nullopt);
        // The dropped record still completes without an error, and it writes nothing.
        solv::testing::waitFor(std::move(record));
        // busy had already started, so it runs to the end, and its value is still returned after
        // the owner changed.
        QCOMPARE(solv::testing::waitFor(std::move(busy)), std::optional<int>(1));  // it had started
        QCOMPARE(lib->storedList(kRecentsKey),
                 QStringList{recent("Stored", "https://cdn.example/s.mp4").toJsonText()});
        // Signing out also clears the published recents.
        QVERIFY(lib->recents.entries().value().isEmpty());
        // Besides the seeded recents key, the file holds only the legacy owner marker. Nothing was
        // written under either owner's recents key.
        QCOMPARE(PreferencesStore(lib->path).keys(),
                 (QStringList{"accountLibrary.legacyOwner.v1", kRecentsKey}));
    }

    void bindingChangeEmptiesBothListsAndReloadsOnlyRecents() {
        auto lib = newLibrary();
        lib->seed(kRecentsKey, {recent("Stored", "https://cdn.example/s.mp4").toJsonText()});
        lib->seed(kFavoritesKey,
                  {FavoriteEntry{title("m1", "Film"), QDateTime::currentDateTime()}.toJsonText()});
        lib->library.bindOwner(QStringLiteral("first"));
        const LibraryBinding first = lib->library.binding();
        solv::testing::waitFor(lib->recents.record(recent("Earlier", "https://cdn.example/e.mp4"), first));
        // The first owner gets a recent and a favourite of its own, stored under that owner's
        // keys.
        solv::testing::waitFor(lib->favorites.toggle(title("f", "F"), first));

        QList<QStringList> recentChanges;
        auto watch = lib->recents.entries().listen(
            [&](const QList<RecentPlaybackEntry>& entries) { recentChanges << titlesOf(entries); });
        // Switching owners clears both published lists at once, before any load runs.
        lib->library.bindOwner(kOwner);
        // The first owner's list never shows under the second.
        QVERIFY(lib->favorites.entries().value().isEmpty());
        // The recents listener sees the emptied list first, then the result of the reload the new
        // binding started, read from the seeded text.
        QTRY_COMPARE(recentChanges, (QList<QStringList>{{}, {"Stored"}}));
        // The binding change does not reload favourites. Only an explicit load() publishes the
        // seeded favourite.
        QVERIFY(lib->favorites.entries().value().isEmpty());
        solv::testing::waitFor(lib->favorites.load());
        QCOMPARE(idsOf(lib->favorites.entries().value()), QStringList{"m1"});
    }

    void togglingFavorites() {
        auto lib = newLibrary();
        const FavoriteEntry older{title("old", "Old"), QDateTime(QDate(2023, 1, 2), QTime(3, 4), Qt::UTC)};
        const FavoriteEntry twice{title("twice", "Twice"), older.savedAt};
        // The seeded list holds a duplicate id and one unreadable text.
        lib->seed(kFavoritesKey, {twice.toJsonText(), older.toJsonText(), "not json", twice.toJsonText()});
        lib->library.bindOwner(kOwner);
        const LibraryBinding binding = lib->library.binding();
        solv::testing::waitFor(lib->favorites.load());
        // Unreadable texts are left out but not written back on a load.
        QCOMPARE(idsOf(lib->favorites.entries().value()), (QStringList{"twice", "old", "twice"}));
        // Loading leaves the file untouched, so all four texts, the unreadable one included, are
        // still stored.
        QCOMPARE(lib->storedList(kFavoritesKey).size(), 4);

        const QDateTime before = QDateTime::currentDateTime();
        // Toggling an id that is not present adds it at the front, with savedAt set to the current
        // time.
        solv::testing::waitFor(lib->favorites.toggle(title("new", "New"), binding));
        const QDateTime after = QDateTime::currentDateTime();
        QList<FavoriteEntry> published = lib->favorites.entries().value();
        QCOMPARE(idsOf(published), (QStringList{"new", "twice", "old", "twice"}));
        QVERIFY(published.first().savedAt >= before && published.first().savedAt <= after);
        // A write stores the published list, so the unreadable text is gone from the file now.
        QCOMPARE(lib->storedList(kFavoritesKey), entryTexts(published));

        solv::testing::waitFor(lib->favorites.toggle(title("new", "New"), binding));
        solv::testing::waitFor(lib->favorites.toggle(title("twice", "Twice"), binding));  // both copies go
        // Toggling "new" again removed it, and toggling "twice" removed both of its copies.
        QCOMPARE(idsOf(lib->favorites.entries().value()), QStringList{"old"});
        QCOMPARE(lib->storedList(kFavoritesKey), QStringList{older.toJsonText()});
    }

    void malformedRecentsAreDroppedAndTheListRewritten() {
        auto lib = newLibrary();
        const RecentPlaybackEntry kept = recent("Kept", "https://cdn.example/k.mp4", 5000);
        // The list mixes one valid entry with texts that are unreadable, lack a date, have an
        // unparsable date or have a blank URL, plus a second "KEPT" with the same title identity
        // and a lenient entry with loosely typed fields.
        const QStringList stored{
            kept.toJsonText(),
            "not json",
            "[1, 2]",
            R"({"title": "No date", "url": "https://cdn.example/a.mp4"})",
            R"({"title": "Bad date", "url": "https://cdn.example/b.mp4", "savedAt": "yesterday"})",
            R"({"title": "Blank url", "url": "  ", "savedAt": "2024-05-06T07:08:09.000Z"})",
            recent("KEPT", "https://cdn.example/older-copy.mp4").toJsonText(),  // same identity, older
            R"({"url": "https://cdn.example/c.mp4", "savedAt": "2024-05-06T07:08:09", "positionMs": "42",)"
            R"( "durationMs": 1.5, "localFile": "true", "seriesPlayback": {"seriesId": ""}})",
        };
        lib->seed(kRecentsKey, stored);
        lib->library.bindOwner(kOwner);
        // bindOwner's load publishes later through the queue, so QTRY waits until exactly two
        // entries remain.
        QTRY_COMPARE(lib->recents.entries().value().size(), 2);

        const QList<RecentPlaybackEntry> published = lib->recents.entries().value();
        // The first "KEPT" survives whole. The later copy shares its title identity and is
        // dropped.
        QCOMPARE(published.first(), kept);
        const RecentPlaybackEntry& lenient = published.last();
        // A missing title is published as "Now Playing".
        QCOMPARE(lenient.source.title, "Now Playing");
        // A timestamp without a zone suffix is read as local time.
        QCOMPARE(lenient.savedAt, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime));
        // The quoted "42" is still read as the position.
        QCOMPARE(lenient.positionMs, 42);
        // The fractional duration is read as 0.
        QCOMPARE(lenient.durationMs, 0);
        // A quoted "true" is not a boolean and is read as false.
        QCOMPARE(lenient.localFile, false);
        // A seriesPlayback with a blank seriesId yields no series context.
        QVERIFY(!lenient.source.seriesPlayback);
        // Unlike favourites, a recents load that dropped texts writes the cleaned list back.
        QCOMPARE(lib->storedList(kRecentsKey), entryTexts(published));
    }

    void refusedWriteKeepsThePublishedLists_data() {
        QTest::addColumn<bool>("favorites");
        QTest::newRow("record") << false;
        QTest::newRow("toggle") << true;
    }
    void refusedWriteKeepsThePublishedLists() {
        QFETCH(bool, favorites);
        auto lib = newLibrary();
        lib->library.bindOwner(kOwner);
        const LibraryBinding binding = lib->library.binding();
        solv::testing::waitFor(lib->recents.record(recent("First", "https://cdn.example/1.mp4"), binding));
        solv::testing::waitFor(lib->favorites.toggle(title("m1", "Film"), binding));
        const auto recents = lib->recents.entries().value();
        const auto favoriteEntries = lib->favorites.entries().value();

        // A folder where the file was: the store can neither replace nor read it.
        QVERIFY(QFile::remove(lib->path));
        QVERIFY(QDir().mkdir(lib->path));
        // A refused write ends the task with this user text.
        QCOMPARE(libraryErrorOf(
                     favorites ? lib->favorites.toggle(title("m2", "Other"), binding)
                               : lib->recents.record(recent("Second", "https://cdn.example/2.mp4"), binding)),
                 QStringLiteral("Could not save this account library."));
        // Neither published list changes, because the entries are only published after the write
        // succeeds.
        QCOMPARE(lib->recents.entries().value(), recents);
        QCOMPARE(lib->favorites.entries().value(), favoriteEntries);
    }

    void storedTimestamps_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        const QDate day(2024, 2, 29);
        // A UTC time keeps its three millisecond digits and ends with Z.
        QTest::newRow("utc") << QDateTime(day, QTime(23, 5, 6, 7), Qt::UTC) << "2024-02-29T23:05:06.007Z";
        // A local time is written without any zone suffix, and zero milliseconds are still printed
        // as three digits.
        QTest::newRow("local") << QDateTime(day, QTime(1, 2, 3), Qt::LocalTime) << "2024-02-29T01:02:03.000";
        // An offset of 3600 seconds east of UTC is converted to UTC, so 01:02:03.450 is stored as
        // 00:02:03.450Z.
        QTest::newRow("offset as utc")
            << QDateTime(day, QTime(1, 2, 3, 450), Qt::OffsetFromUTC, 3600) << "2024-02-29T00:02:03.450Z";
    }
    void storedTimestamps() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(formatStoredTimestamp(time), text);
    }

    void exactStoredTexts() {
        solv::media::MediaEpisode episode;
        episode.label = "E1";
        episode.watchLinks = {{"HD", "https://w/1"}};
        RecentPlaybackEntry entry = recent("Tide", "http://127.0.0.1:1/t/stream/c/1", 1500);
        entry.source.thumbnailUrl = "https://img/1.jpg";
        entry.telegramSourceUrl = "tg";
        entry.durationMs = 90000;
        entry.localFile = true;
        // The exact text fixes both the key order and the presence of the empty fields, such as
        // thumbnailBase64 and ingestBaseUrl.
        const QString plain =
            R"({"title":"Tide","url":"http://127.0.0.1:1/t/stream/c/1","savedAt":"2024-05-06T07:08:09.120Z",)"
            R"("thumbnailUrl":"https://img/1.jpg","thumbnailBase64":"","telegramSourceUrl":"tg",)"
            R"("ingestBaseUrl":"","positionMs":1500,"durationMs":90000,"localFile":true})";
        QCOMPARE(entry.toJsonText(), plain);

        entry.source.seriesPlayback = SeriesPlaybackContext("s1", "Tide", {episode}, 0, "HD");
        const QString text = entry.toJsonText();
        // The series context is appended after localFile. The episode's seasonNumber is written as
        // 1 even though the test never set it.
        const QString seriesTail =
            R"("localFile":true,"seriesPlayback":{"seriesId":"s1","seriesTitle":"Tide",)"
            R"("episodeIndex":0,"serverLabel":"HD","episodes":[{"label":"E1","seasonNumber":1,)"
            R"("telegramUrl":"","watchLinks":[{"label":"HD","url":"https://w/1"}]}]}})";
        QCOMPARE(text.right(seriesTail.size()), seriesTail);
        // Everything before the series context matches plain with its closing brace removed, so
        // adding a series changes only the tail.
        QCOMPARE(text.left(plain.size() - 1), plain.chopped(1));
        // Reading the text back yields an entry equal to the one written, series context included.
        QCOMPARE(RecentPlaybackEntry::fromJsonText(text), std::optional(entry));

        const FavoriteEntry favorite{title("m1", "Film"), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)};
        const QString favoriteText = favorite.toJsonText();
        // A favourite's text starts with savedAt, followed by the media object.
        const QString favoriteHead =
            R"({"savedAt":"2024-01-01T00:00:00.000Z","media":{"id":"m1","title":"Film",)";
        QCOMPARE(favoriteText.left(favoriteHead.size()), favoriteHead);
        QCOMPARE(FavoriteEntry::fromJsonText(favoriteText), std::optional(favorite));
    }

    // Stored entries come back from storage and Firestore; their texts are cut like a record's,
    // their URLs and ids stay whole.
    void storedTextsAreCut() {
        // A string of 1024 × 1024 characters lies far beyond every length cap, so any cutting
        // shows up in the sizes.
        const QString huge(1024 * 1024, u'a');
        const QString link = "https://w/" + huge;
        solv::media::MediaEpisode episode;
        episode.label = huge;
        episode.watchLinks = {{huge, link}};
        RecentPlaybackEntry entry = recent(huge, link, 1);
        entry.source.seriesPlayback = SeriesPlaybackContext(huge, huge, {episode}, 0, huge);
        const std::optional<RecentPlaybackEntry> read = RecentPlaybackEntry::fromJsonText(entry.toJsonText());
        QVERIFY(read);
        // The title is cut to kMaxTitleLength while the URL comes back whole.
        QCOMPARE(read->source.title.size(), kMaxTitleLength);
        QCOMPARE(read->url, link);
        QVERIFY(read->source.seriesPlayback);
        // The series id is kept whole while the series title is cut like an entry title.
        QCOMPARE(read->source.seriesPlayback->seriesId(), huge);
        QCOMPARE(read->source.seriesPlayback->seriesTitle().size(), kMaxTitleLength);
        QCOMPARE(read->source.seriesPlayback->serverLabel().size(), kMaxLabelLength);
        const MediaEpisode& stored = read->source.seriesPlayback->currentEpisode();
        // Episode and watch-link labels are cut to kMaxLabelLength, and the watch-link URL is kept
        // whole.
        QCOMPARE(stored.label.size(), kMaxLabelLength);
        QCOMPARE(stored.watchLinks.at(0).label.size(), kMaxLabelLength);
        QCOMPARE(stored.watchLinks.at(0).url, link);

        const FavoriteEntry favorite{title("m1", huge), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)};
        const std::optional<FavoriteEntry> favoriteRead = FavoriteEntry::fromJsonText(favorite.toJsonText());
        QVERIFY(favoriteRead);
        // A favourite's media title is cut to the same kMaxTitleLength on reading.
        QCOMPARE(favoriteRead->media.title.size(), kMaxTitleLength);
    }
};

// QTEST_GUILESS_MAIN provides a QCoreApplication. The delays and the queue's hand-overs need its
// event loop.
QTEST_GUILESS_MAIN(AccountLibraryTest)
#include "account_library_test.moc"
