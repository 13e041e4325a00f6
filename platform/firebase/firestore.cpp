/*
 * Implements a Firestore client over the REST API, with an in-process cache of documents that
 * reads can use directly or fall back to when the service is unreachable. References, queries and
 * batches hold a pointer to their FirebaseFirestore, whose shared Private carries the HTTP client,
 * the database root, timing settings and the cache. Every request goes through send, which adds
 * the signed-in user's ID token and retries once on 401, with failures turned into
 * FirebaseException by the rest helpers. Reads fill the cache, and commits update it only after
 * the service accepts them. Live snapshots poll a fetch at a fixed interval and emit only when the
 * reply's canonical bytes change.
 */
#include "platform/firebase/firestore.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "platform/async/detach.h"
#include "platform/async/timeout.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/firebase/firebase_rest.h"
#include "platform/http/http_client.h"

namespace solv::firebase {

namespace {

FirebaseException invalidArgument(const QString& message) {
    return FirebaseException(QStringLiteral("invalid-argument"), message);
}

FirebaseException noInstance() {
    return FirebaseException(QStringLiteral("failed-precondition"),
                             QStringLiteral("The reference does not belong to a Firestore instance."));
}

// Non-empty segments; throws for an empty path or an empty segment.
QStringList segmentsOf(const QString& path) {
    // Leading and trailing slashes are stripped first, so "/users/alice/" gives ["users",
    // "alice"]. "users//alice" keeps an empty middle segment and throws, and an empty or all-slash
    // path splits into one empty segment and throws too.
    QString trimmed = path;
    while (trimmed.startsWith(u'/')) trimmed.remove(0, 1);
    while (trimmed.endsWith(u'/')) trimmed.chop(1);
    const QStringList segments = trimmed.split(u'/');
    if (trimmed.isEmpty() || segments.contains(QString())) {
        throw invalidArgument(QStringLiteral("A Firestore path needs non-empty segments."));
    }
    return segments;
}

QStringList fieldPathSegments(const QString& fieldPath) {
    // Dots always separate names: "address.city" gives ["address", "city"], while "a..b", ".a" and
    // an empty string throw. A name containing a dot cannot be written here.
    const QStringList segments = fieldPath.split(u'.');
    if (fieldPath.isEmpty() || segments.contains(QString())) {
        throw invalidArgument(QStringLiteral("A field path needs non-empty names."));
    }
    return segments;
}

// Builds the fieldPaths strings for orderBy and updateMask: each segment goes through
// firestore::quoteFieldPathSegment before the dot join.
QString quotedFieldPath(const QStringList& segments) {
    QStringList quoted;
    for (const QString& segment : segments) quoted.append(firestore::quoteFieldPathSegment(segment));
    return quoted.join(u'.');
}

// Percent-encodes each segment on its own and rejoins with '/', so separators survive while other
// reserved characters in ids, such as a space, become %20.
QString encodedPath(const QString& path) {
    QStringList encoded;
    for (const QString& segment : path.split(u'/')) {
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    }
    return encoded.join(u'/');
}

// Walks nested maps along the segments. The result is empty when a name is missing, when an
// intermediate value is not a map, or when no segments are given. A present value is returned even
// when it is null. Each nested map is copied into `nested` so that `current` points at storage
// that outlives the step.
std::optional<QVariant> valueAt(const QVariantMap& data, const QStringList& segments) {
    const QVariantMap* current = &data;
    QVariantMap nested;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const auto it = current->constFind(segments[i]);
        if (it == current->cend()) return std::nullopt;
        if (i == segments.size() - 1) return *it;
        if (it->typeId() != QMetaType::QVariantMap) return std::nullopt;
        nested = it->toMap();
        current = &nested;
    }
    return std::nullopt;
}

// Recursive insert along segments from index on: intermediate maps are copied out, changed and
// written back, and a non-map intermediate value is replaced by a map. Setting ["a","b"] to 1 on
// {a: 5} gives {a: {b: 1}}. Requires index < segments.size().
void setValueAt(QVariantMap& data, const QStringList& segments, qsizetype index, const QVariant& value) {
    if (index == segments.size() - 1) {
        data.insert(segments[index], value);
        return;
    }
    QVariantMap child;
    const auto it = data.constFind(segments[index]);
    if (it != data.cend() && it->typeId() == QMetaType::QVariantMap) child = it->toMap();
    setValueAt(child, segments, index + 1, value);
    data.insert(segments[index], child);
}

// Removes the leaf along segments from index on, and stops without change when a step is missing
// or not a map. An emptied child stays as an empty map: removing ["a","b"] from {a: {b: 1}} leaves
// {a: {}}.
void removeValueAt(QVariantMap& data, const QStringList& segments, qsizetype index) {
    if (index == segments.size() - 1) {
        data.remove(segments[index]);
        return;
    }
    auto it = data.find(segments[index]);
    if (it == data.end() || it->typeId() != QMetaType::QVariantMap) return;
    QVariantMap child = it->toMap();
    removeValueAt(child, segments, index + 1);
    *it = child;
}

// The leaf paths of merge data: nested maps merge field by field, as the service's own clients do.
void collectLeafPaths(const QVariantMap& data, const QStringList& prefix, QList<QStringList>& paths) {
    // Non-empty maps are descended into, and everything else, empty maps included, is a leaf. {a:
    // {b: 1, c: 2}, d: {}} yields [a,b], [a,c] and [d], so a merge sets a.b and a.c without
    // touching other fields of a, and sets d to an empty map.
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QStringList path = prefix + QStringList{it.key()};
        if (it->typeId() == QMetaType::QVariantMap && !it->toMap().isEmpty()) {
            collectLeafPaths(it->toMap(), path, paths);
        } else {
            paths.append(path);
        }
    }
}

// A task that fails at once, for calls that cannot start.
template <typename T>
QCoro::Task<T> failed(FirebaseException error) {
    // The co_return makes this a coroutine, so the throw goes to the task's promise rather than
    // out of the call, and callers see it when they await.
    throw error;
    co_return T();
}
// void needs its own specialisation because `co_return T()` is not valid for void.
template <>
QCoro::Task<void> failed<void>(FirebaseException error) {
    throw error;
    co_return;
}

QString lastSegment(const QString& path) {
    // Returns the text after the last '/', or the whole string when there is none: "users/alice"
    // gives "alice".
    return path.section(u'/', -1);
}

bool isOffline(const QString& code) {
    // Transport failures map to these codes, as do 503, 504 and the matching status names, and
    // bearerToken raises unavailable for a refresh that failed on the network. Only these codes
    // let Source::serverAndCache fall back to the cache.
    return code == QLatin1String("unavailable") || code == QLatin1String("deadline-exceeded");
}

}  // namespace

// State shared by an instance and by every task and stream it starts; tasks hold it through
// shared_ptr copies.
struct FirebaseFirestore::Private {
    struct CachedDocument {
        bool exists = false;
        QVariantMap data;
    };

    // The root is the relative name of the default database's documents: project id "demo" gives
    // "projects/demo/databases/(default)/documents". The client's size limit and total deadline
    // come from the Document body kind.
    explicit Private(FirebaseApp* owner)
        : app(owner),
          root(QStringLiteral("projects/%1/databases/(default)/documents").arg(owner->options().projectId)),
          client(http::HttpClientOptions{{},
                                         {},
                                         std::chrono::seconds(15),
                                         std::chrono::seconds(30),
                                         {},
                                         http::bodyLimits(http::BodyKind::Document).maxBytes,
                                         http::bodyLimits(http::BodyKind::Document).totalDeadline}) {}

    // The suffix is used as given, so callers percent-encode document path segments before passing
    // them.
    QString url(const QString& suffix) const {
        return app->endpoints().firestore + QStringLiteral("/v1/") + suffix;
    }

    DocumentSnapshot snapshotOf(const QString& path, const CachedDocument& cached, bool fromCache) const {
        return DocumentSnapshot{lastSegment(path), path, cached.exists, cached.data, fromCache};
    }

    FirebaseApp* app;
    QString root;
    http::HttpClient client;
    // This is the wait between the end of one poll and the next fetch; setPollInterval keeps it at
    // 1 ms or more.
    std::chrono::milliseconds pollInterval{10'000};
    // send applies this as each request's receive timeout.
    std::chrono::milliseconds requestTimeout{30'000};
    // Every document this process read or wrote in full, and the documents known to be missing.
    QHash<QString, CachedDocument> cache;
};

namespace {

using Private = FirebaseFirestore::Private;

// A fetched result and its canonical form, which live snapshots compare to find changes.
template <typename T>
struct Fetched {
    T snapshot;
    // Compact JSON built from the raw reply fields. QJsonObject keeps its keys sorted, so equal
    // content gives equal bytes.
    QByteArray canonical;
};

// The signed-in user's ID token, or none when nobody is signed in.
QCoro::Task<std::optional<QString>> bearerToken(FirebaseApp* app, bool forceRefresh) {
    // The FirebaseAuth instance of the same app decides who is signed in. With nobody signed in,
    // requests go out without an Authorization header.
    FirebaseAuth* auth = FirebaseAuth::instanceFor(app);
    if (!auth->currentUser()) co_return std::nullopt;
    std::optional<QString> token;
    QString failureCode;
    try {
        // forceRefresh is true on the retry after a 401, so the second attempt asks for a
        // refreshed token instead of the one just refused.
        token = co_await auth->getIdToken(forceRefresh);
    } catch (const FirebaseException& error) {
        failureCode = error.code();
    }
    if (token) co_return token;
    // A refresh refused for good signed the user out: go on as nobody, as the rules then decide.
    if (!auth->currentUser()) co_return std::nullopt;
    // A refresh that failed on the network becomes unavailable, an offline code, so serverAndCache
    // reads can still use the cache. Any other failure, or no token without an error, becomes
    // unauthenticated.
    if (failureCode == QLatin1String("network-request-failed")) {
        throw FirebaseException(QStringLiteral("unavailable"),
                                QStringLiteral("Could not refresh the sign-in."));
    }
    throw FirebaseException(QStringLiteral("unauthenticated"),
                            QStringLiteral("Could not refresh the sign-in."));
}

// Sends with the user's token, retrying once with a fresh token when the service does not accept
// the one sent. Statuses other than 2xx (and 404 when `notFoundIsAnswer`) throw.
QCoro::Task<http::HttpResponse> send(std::shared_ptr<Private> d, http::HttpRequest request,
                                     bool notFoundIsAnswer) {
    // The client lets every status through so this loop decides: 2xx returns, 401 may retry, and
    // everything else throws below.
    request.validateStatus = [](int) { return true; };
    request.receiveTimeout = d->requestTimeout;
    bool retried = false;
    while (true) {
        // retried doubles as forceRefresh: the first pass uses the current token and the second a
        // refreshed one.
        const std::optional<QString> token = co_await bearerToken(d->app, retried);
        // The request is copied for each attempt because the attempt is moved into the client.
        http::HttpRequest attempt = request;
        if (token) attempt.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
        std::optional<http::HttpResponse> response;
        try {
            response = co_await d->client.request(std::move(attempt));
        } catch (const http::HttpException& error) {
            // Transport failures reach callers as FirebaseException, never as HttpException.
            throw rest::firestoreTransportFailure(error);
        }
        const int status = response->status;
        // With notFoundIsAnswer, a 404 is a reply; document reads use this to learn that a
        // document does not exist.
        if ((status >= 200 && status <= 299) || (notFoundIsAnswer && status == 404))
            co_return std::move(*response);
        // A retry happens only when a token was sent, since refreshing cannot help a request that
        // had none. A second 401 falls through and throws.
        if (status == 401 && token && !retried) {
            retried = true;
            continue;
        }
        // The sent token is passed as the secret, so a reply that echoes it does not end up in the
        // exception text.
        throw rest::firestoreStatusFailure(status, response->body, token.value_or(QString()));
    }
}

// Everything read through here must be a JSON object; runQuery's array replies are checked in
// fetchQuery instead.
QJsonObject replyObject(const http::HttpResponse& response) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw FirebaseException(QStringLiteral("internal"),
                                QStringLiteral("Cloud Firestore sent an unreadable reply."));
    }
    return document.object();
}

// The document's path relative to the database, from its full name.
QString relativeName(const Private& d, const QString& name) {
    // Strips the root and its slash: "projects/p/databases/(default)/documents/users/a" gives
    // "users/a". Names under another root are kept whole.
    const QString prefix = d.root + u'/';
    return name.startsWith(prefix) ? name.mid(prefix.size()) : name;
}

QCoro::Task<Fetched<DocumentSnapshot>> fetchDocument(std::shared_ptr<Private> d, QString path) {
    const http::HttpResponse response =
        co_await send(d, http::HttpRequest::get(d->url(d->root + u'/' + encodedPath(path))), true);
    Private::CachedDocument cached;
    // A missing document's canonical form is just the flag. An existing one adds the raw fields,
    // so any field change alters the bytes.
    QJsonObject canonical{{"exists", false}};
    if (response.status != 404) {
        const QJsonObject document = replyObject(response);
        const QJsonObject fields = document.value(QLatin1String("fields")).toObject();
        cached = Private::CachedDocument{true, firestore::decodeFields(fields)};
        canonical = QJsonObject{{"exists", true}, {"fields", fields}};
    }
    // Both outcomes are cached: a 404 is remembered as a missing document, so cache reads can
    // answer for it too.
    d->cache.insert(path, cached);
    co_return Fetched<DocumentSnapshot>{d->snapshotOf(path, cached, false),
                                        QJsonDocument(canonical).toJson(QJsonDocument::Compact)};
}

DocumentSnapshot cachedDocument(const std::shared_ptr<Private>& d, const QString& path) {
    // A path never fetched or written throws unavailable, while a path last seen as missing
    // returns a snapshot that does not exist.
    const auto it = d->cache.constFind(path);
    if (it == d->cache.cend()) {
        throw FirebaseException(QStringLiteral("unavailable"),
                                QStringLiteral("The document is not in the cache of this device."));
    }
    return d->snapshotOf(path, *it, true);
}

QCoro::Task<DocumentSnapshot> getDocument(std::shared_ptr<Private> d, QString path, Source source) {
    // Source::cache answers from memory without any request.
    if (source == Source::cache) co_return cachedDocument(d, path);
    std::optional<DocumentSnapshot> snapshot;
    std::optional<FirebaseException> failure;
    try {
        snapshot = (co_await fetchDocument(d, path)).snapshot;
    } catch (const FirebaseException& error) {
        failure = error;
    }
    if (snapshot) co_return *snapshot;
    // A failure becomes a cache read only for Source::serverAndCache, only on an offline code, and
    // only when the path is cached. Permission and argument errors are always rethrown.
    if (source == Source::serverAndCache && isOffline(failure->code()) && d->cache.contains(path)) {
        co_return cachedDocument(d, path);
    }
    throw *failure;
}

// A plain copy of a query's collection path, orderings and limit, so tasks and streams do not hold
// the Query itself.
struct QuerySpec {
    QString collectionPath;
    QList<Query::Order> orders;
    std::optional<int> limit;
};

QJsonObject structuredQuery(const QuerySpec& spec) {
    // "from" names only the last collection id, and the parent path in the URL supplies the rest.
    // "users/alice/posts" is queried as collection "posts" under "users/alice".
    QJsonObject query{{"from", QJsonArray{QJsonObject{{"collectionId", lastSegment(spec.collectionPath)}}}}};
    if (!spec.orders.isEmpty()) {
        QJsonArray orderBy;
        for (const Query::Order& order : spec.orders) {
            orderBy.append(QJsonObject{
                {"field", QJsonObject{{"fieldPath", quotedFieldPath(fieldPathSegments(order.field))}}},
                {"direction", order.descending ? "DESCENDING" : "ASCENDING"}});
        }
        query.insert(QStringLiteral("orderBy"), orderBy);
    }
    // A limit of 0 is sent as it is; Query::limit already refused negative limits.
    if (spec.limit) query.insert(QStringLiteral("limit"), *spec.limit);
    return query;
}

QCoro::Task<Fetched<QuerySnapshot>> fetchQuery(std::shared_ptr<Private> d, QuerySpec spec) {
    // A top-level collection, with no '/', is queried under the database root itself.
    const qsizetype cut = spec.collectionPath.lastIndexOf(u'/');
    const QString parent = cut < 0 ? d->root : d->root + u'/' + encodedPath(spec.collectionPath.left(cut));
    http::HttpRequest request = http::HttpRequest::post(d->url(parent + QStringLiteral(":runQuery")));
    request.setJsonBody(QJsonObject{{"structuredQuery", structuredQuery(spec)}});
    const http::HttpResponse response = co_await send(d, std::move(request), false);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        throw FirebaseException(QStringLiteral("internal"),
                                QStringLiteral("Cloud Firestore sent an unreadable reply."));
    }
    QuerySnapshot snapshot;
    QJsonArray canonical;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject found = entry.toObject().value(QLatin1String("document")).toObject();
        // Entries without a document object are skipped and add nothing to the snapshot or the
        // canonical form.
        if (found.isEmpty()) continue;
        const QString path = relativeName(*d, found.value(QLatin1String("name")).toString());
        const QJsonObject fields = found.value(QLatin1String("fields")).toObject();
        const Private::CachedDocument cached{true, firestore::decodeFields(fields)};
        // Every result refreshes its cache entry, but cached documents that no longer match are
        // left in place.
        d->cache.insert(path, cached);
        snapshot.docs.append(d->snapshotOf(path, cached, false));
        // The canonical form keeps the reply's order, so for live snapshots a reordering alone
        // counts as a change.
        canonical.append(QJsonObject{{"name", path}, {"fields", fields}});
    }
    co_return Fetched<QuerySnapshot>{snapshot, QJsonDocument(canonical).toJson(QJsonDocument::Compact)};
}

// The query over the cached documents, ordered and limited as the service would.
QuerySnapshot cachedQuery(const std::shared_ptr<Private>& d, const QuerySpec& spec) {
    struct Row {
        QString path;
        QList<QVariant> keys;
    };
    QList<QStringList> orderPaths;
    for (const Query::Order& order : spec.orders) orderPaths.append(fieldPathSegments(order.field));
    QList<Row> rows;
    for (auto it = d->cache.cbegin(); it != d->cache.cend(); ++it) {
        // Only existing documents whose parent path equals the collection path count. For
        // collection "users", "users/alice" matches and "users/alice/posts/p1" does not.
        if (!it->exists || it.key().section(u'/', 0, -2) != spec.collectionPath) continue;
        Row row{it.key(), {}};
        for (const QStringList& orderPath : orderPaths) {
            const auto value = valueAt(it->data, orderPath);
            // A document missing any ordered field is left out of the result entirely.
            if (!value) break;
            row.keys.append(*value);
        }
        if (row.keys.size() == orderPaths.size()) rows.append(row);
    }
    // Ties after all order fields are broken by document path, in the direction of the last
    // ordering, or ascending when there is none.
    const bool lastDescending = !spec.orders.isEmpty() && spec.orders.last().descending;
    std::sort(rows.begin(), rows.end(), [&spec, lastDescending](const Row& a, const Row& b) {
        for (qsizetype i = 0; i < spec.orders.size(); ++i) {
            const auto c = firestore::compareValues(a.keys[i], b.keys[i]);
            // The first order field that differs decides, and a descending ordering flips the
            // comparison's sign.
            if (c != 0) return spec.orders[i].descending ? c > 0 : c < 0;
        }
        const auto c = firestore::compareValues(QVariant::fromValue(DocumentReferenceValue{a.path}),
                                                QVariant::fromValue(DocumentReferenceValue{b.path}));
        return lastDescending ? c > 0 : c < 0;
    });
    // std::max keeps the count from going negative. With limit 2 and five matching rows, the first
    // two sorted rows remain.
    if (spec.limit) rows = rows.mid(0, std::max(0, *spec.limit));
    QuerySnapshot snapshot{{}, true};
    for (const Row& row : rows) snapshot.docs.append(d->snapshotOf(row.path, d->cache.value(row.path), true));
    return snapshot;
}

QCoro::Task<QuerySnapshot> getQuery(std::shared_ptr<Private> d, QuerySpec spec, Source source) {
    if (source == Source::cache) co_return cachedQuery(d, spec);
    std::optional<QuerySnapshot> snapshot;
    std::optional<FirebaseException> failure;
    try {
        snapshot = (co_await fetchQuery(d, spec)).snapshot;
    } catch (const FirebaseException& error) {
        failure = error;
    }
    if (snapshot) co_return *snapshot;
    // Unlike document reads, a query falls back on any offline failure even when nothing is
    // cached, and may then return an empty snapshot.
    if (source == Source::serverAndCache && isOffline(failure->code())) co_return cachedQuery(d, spec);
    throw *failure;
}

// ---- live snapshots --------------------------------------------------------------------------------

template <typename T>
using Fetch = std::function<QCoro::Task<Fetched<T>>()>;

template <typename T>
struct Poller {
    quint64 generation = 0;  // +1 when listening starts or stops; a loop of another generation ends
    // These are the canonical bytes of the last emitted result. When empty, the next result is
    // emitted whatever it is.
    std::optional<QByteArray> lastCanonical;
};

// Holds the stream alive while it polls; ends at its first check after the listeners left.
template <typename T>
QCoro::Task<void> pollLoop(std::shared_ptr<Private> d, async::StreamSink<T> sink,
                           std::shared_ptr<Poller<T>> poller, Fetch<T> fetch, quint64 generation) {
    // Each loop carries the generation it was started for. A stop or restart bumps the counter,
    // and the loop ends at its next check.
    while (poller->generation == generation) {
        std::optional<Fetched<T>> fetched;
        std::exception_ptr error;
        try {
            fetched = co_await fetch();
        } catch (...) {
            error = std::current_exception();
        }
        // Listening may have stopped or restarted while the fetch was in flight. Without this
        // check a stale result would reach the new listeners.
        if (poller->generation != generation) co_return;
        if (error) {
            // After an error the next result is news again, even when it equals the last one.
            poller->lastCanonical.reset();
            // The error is handed to the sink and the loop goes on polling.
            sink.addError(error);
        } else if (poller->lastCanonical != fetched->canonical) {
            poller->lastCanonical = fetched->canonical;
            sink.add(fetched->snapshot);
        }
        if (poller->generation != generation) co_return;
        // The interval is read anew on every pass, so setPollInterval takes effect from the next
        // wait.
        co_await async::delay(d->pollInterval);
    }
}

// A listener joining a running stream gets the latest result, from the event loop.
template <typename T>
async::Stream<T> pollingStream(std::shared_ptr<Private> d, Fetch<T> fetch) {
    auto poller = std::make_shared<Poller<T>>();
    return async::makeStream<T>(
        [d, poller, fetch](async::StreamSink<T> sink) {
            // Starting to listen opens a new generation, which ends any loop left from an earlier
            // listen. It also clears the last result, so the first poll is always emitted.
            ++poller->generation;
            poller->lastCanonical.reset();
            // The detached loop holds its own copies of d, the sink, the poller and the fetch.
            async::detach(pollLoop<T>(d, std::move(sink), poller, fetch, poller->generation),
                          "Firestore live snapshots");
        },
        [poller] { ++poller->generation; }, async::Replay::latest);
}

// ---- writes ----------------------------------------------------------------------------------------

struct PlannedWrite {
    QString path;
    QVariantMap fields;
    // With no mask, the whole document is replaced; a mask lists the only field paths the write
    // touches.
    std::optional<QList<QStringList>> mask;
    // This becomes a precondition that the document exists, so the commit fails for a missing one.
    bool mustExist = false;
};

void applyToCache(Private& d, const PlannedWrite& write) {
    // A full write replaces the cache entry outright, whatever was cached before.
    if (!write.mask) {
        d.cache.insert(write.path, Private::CachedDocument{true, write.fields});
        return;
    }
    const auto it = d.cache.find(write.path);
    if (it == d.cache.end()) return;  // the other fields are unknown here
    // A document known to be missing starts from empty data.
    QVariantMap data = it->exists ? it->data : QVariantMap();
    // Each masked path takes the write's value, or is removed when the write has none. Merging {a:
    // {b: 1}} onto cached {a: {c: 2}} has mask [a,b] and gives {a: {b: 1, c: 2}}.
    for (const QStringList& path : *write.mask) {
        const auto value = valueAt(write.fields, path);
        if (value) {
            setValueAt(data, path, 0, *value);
        } else {
            removeValueAt(data, path, 0);
        }
    }
    *it = Private::CachedDocument{true, data};
}

QCoro::Task<void> commitWrites(std::shared_ptr<Private> d, QList<PlannedWrite> writes) {
    QJsonArray body;
    for (const PlannedWrite& write : writes) {
        // Every write is sent as an update carrying the full resource name; the root is also
        // passed to encodeFields.
        QJsonObject entry{
            {"update", QJsonObject{{"name", d->root + u'/' + write.path},
                                   {"fields", firestore::encodeFields(write.fields, d->root)}}}};
        if (write.mask) {
            QJsonArray fieldPaths;
            for (const QStringList& path : *write.mask) fieldPaths.append(quotedFieldPath(path));
            entry.insert(QStringLiteral("updateMask"), QJsonObject{{"fieldPaths", fieldPaths}});
        }
        if (write.mustExist) entry.insert(QStringLiteral("currentDocument"), QJsonObject{{"exists", true}});
        body.append(entry);
    }
    // All writes of the batch go in one commit request.
    http::HttpRequest request = http::HttpRequest::post(d->url(d->root + QStringLiteral(":commit")));
    request.setJsonBody(QJsonObject{{"writes", body}});
    co_await send(d, std::move(request), false);
    // The cache changes only after send returned without throwing, in batch order; a failed commit
    // leaves it untouched.
    for (const PlannedWrite& write : writes) applyToCache(*d, write);
}

QHash<FirebaseApp*, FirebaseFirestore*>& instances() {
    // One instance per app, created on first request and never removed.
    static QHash<FirebaseApp*, FirebaseFirestore*> registry;
    return registry;
}

}  // namespace

// ---- FirebaseFirestore -----------------------------------------------------------------------------

FirebaseFirestore* FirebaseFirestore::instanceFor(FirebaseApp* app) {
    if (!app) return nullptr;
    registerFirestoreTypes();
    // operator[] inserts a null entry on the first lookup, which is then filled, so repeated calls
    // return the same instance.
    FirebaseFirestore*& instance = instances()[app];
    if (!instance) instance = new FirebaseFirestore(app);  // lives as long as its app: the process
    return instance;
}

FirebaseFirestore* FirebaseFirestore::instance() {
    return instanceFor(FirebaseApp::app());
}

FirebaseFirestore::FirebaseFirestore(FirebaseApp* app) : d(std::make_shared<Private>(app)) {}

FirebaseFirestore::~FirebaseFirestore() = default;

FirebaseApp* FirebaseFirestore::app() const {
    return d->app;
}

DocumentReference FirebaseFirestore::doc(const QString& path) {
    const QStringList segments = segmentsOf(path);
    // Document paths alternate collection and id, so they have an even count: "users/alice" is
    // valid and "users" throws.
    if (segments.size() % 2 != 0)
        throw invalidArgument(QStringLiteral("A document path needs an even number of segments."));
    return DocumentReference(this, segments.join(u'/'));
}

CollectionReference FirebaseFirestore::collection(const QString& path) {
    const QStringList segments = segmentsOf(path);
    // Only odd counts pass, such as "users" or "users/alice/posts".
    if (segments.size() % 2 != 1)
        throw invalidArgument(QStringLiteral("A collection path needs an odd number of segments."));
    return CollectionReference(this, segments.join(u'/'));
}

WriteBatch FirebaseFirestore::batch() {
    return WriteBatch(this);
}

std::chrono::milliseconds FirebaseFirestore::pollInterval() const {
    return d->pollInterval;
}

void FirebaseFirestore::setPollInterval(std::chrono::milliseconds interval) {
    // Zero or negative intervals are raised to 1 ms, so polling never runs without a pause.
    d->pollInterval = std::max(interval, std::chrono::milliseconds(1));
}

std::chrono::milliseconds FirebaseFirestore::requestTimeout() const {
    return d->requestTimeout;
}

void FirebaseFirestore::setRequestTimeout(std::chrono::milliseconds timeout) {
    // The timeout is stored unchecked, and send applies it to every later request.
    d->requestTimeout = timeout;
}

QString FirebaseFirestore::databaseRoot() const {
    return d->root;
}

// ---- references ------------------------------------------------------------------------------------

QString DocumentReference::id() const {
    return lastSegment(path_);
}

CollectionReference DocumentReference::parent() const {
    // Drops the last segment: "users/alice" gives collection "users".
    return CollectionReference(firestore_, path_.section(u'/', 0, -2));
}

CollectionReference DocumentReference::collection(const QString& relativePath) const {
    if (!firestore_) throw noInstance();
    // collection() checks the joined path. "users/alice" plus "posts" gives three segments and
    // passes, while "posts/p1" gives four and throws.
    return firestore_->collection(path_ + u'/' + relativePath);
}

QCoro::Task<DocumentSnapshot> DocumentReference::get(Source source) const {
    // Returns a failed task instead of throwing, so the error appears at the caller's await just
    // as network failures do.
    if (!firestore_) return failed<DocumentSnapshot>(noInstance());
    return getDocument(firestore_->d, path_, source);
}

async::Stream<DocumentSnapshot> DocumentReference::snapshots() const {
    // Unlike get(), a missing instance throws at once.
    if (!firestore_) throw noInstance();
    std::shared_ptr<Private> d = firestore_->d;
    const QString path = path_;
    // The fetch lambda holds its own copies of d and the path, so the stream does not depend on
    // this reference.
    return pollingStream<DocumentSnapshot>(d, [d, path] { return fetchDocument(d, path); });
}

Query Query::orderBy(const QString& fieldPath, bool descending) const {
    // This call only validates: a bad field path throws now rather than when the query runs.
    fieldPathSegments(fieldPath);
    // Each builder call returns a changed copy and leaves this query as it was.
    Query next = *this;
    next.orders_.append(Order{fieldPath, descending});
    return next;
}

Query Query::limit(int count) const {
    // Zero is allowed and gives an empty result.
    if (count < 0) throw invalidArgument(QStringLiteral("A query limit cannot be negative."));
    Query next = *this;
    next.limit_ = count;
    return next;
}

QCoro::Task<QuerySnapshot> Query::get(Source source) const {
    if (!firestore_) return failed<QuerySnapshot>(noInstance());
    return getQuery(firestore_->d, QuerySpec{collectionPath_, orders_, limit_}, source);
}

async::Stream<QuerySnapshot> Query::snapshots() const {
    if (!firestore_) throw noInstance();
    std::shared_ptr<Private> d = firestore_->d;
    const QuerySpec spec{collectionPath_, orders_, limit_};
    return pollingStream<QuerySnapshot>(d, [d, spec] { return fetchQuery(d, spec); });
}

QString CollectionReference::id() const {
    return lastSegment(collectionPath_);
}

DocumentReference CollectionReference::doc(const QString& documentId) const {
    if (!firestore_) throw noInstance();
    // An id containing '/' would name a deeper path, so it is refused.
    if (documentId.isEmpty() || documentId.contains(u'/')) {
        throw invalidArgument(QStringLiteral("A document id cannot be empty or contain '/'."));
    }
    return DocumentReference(firestore_, collectionPath_ + u'/' + documentId);
}

// ---- WriteBatch ------------------------------------------------------------------------------------

WriteBatch& WriteBatch::set(const DocumentReference& document, const QVariantMap& data, SetOptions options) {
    // The document must belong to this batch's Firestore instance, since the commit goes through
    // that instance.
    if (!document.firestore() || document.firestore() != firestore_) throw noInstance();
    std::optional<QList<QStringList>> mask;
    if (options.merge) {
        mask.emplace();
        // With merge, the mask holds every leaf path of data, so only those fields change; without
        // merge, the document is replaced.
        collectLeafPaths(data, {}, *mask);
    }
    firestore::encodeFields(data, firestore_->databaseRoot());  // reject bad values now, not at commit
    writes_.append(Write{document.path(), data, mask, false});
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& document, const QVariantMap& data) {
    if (!document.firestore() || document.firestore() != firestore_) throw noInstance();
    QVariantMap fields;
    QList<QStringList> mask;
    // Keys are dotted field paths: {"a.b": 1} becomes fields {a: {b: 1}} with mask [a,b], so
    // sibling fields under a are kept.
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QStringList segments = fieldPathSegments(it.key());
        setValueAt(fields, segments, 0, it.value());
        mask.append(segments);
    }
    firestore::encodeFields(fields, firestore_->databaseRoot());
    // mustExist is true, so unlike set, an update of a missing document fails at commit.
    writes_.append(Write{document.path(), fields, mask, true});
    return *this;
}

QCoro::Task<void> WriteBatch::commit() {
    if (!firestore_) return failed<void>(noInstance());
    if (committed_) {
        return failed<void>(FirebaseException(QStringLiteral("failed-precondition"),
                                              QStringLiteral("A write batch can be committed once.")));
    }
    // The flag is set before the request is sent, so even a failed commit cannot be committed
    // again with this batch.
    committed_ = true;
    QList<PlannedWrite> planned;
    // The writes are copied into PlannedWrite values, so the task does not depend on the batch
    // object.
    for (const Write& write : writes_)
        planned.append(PlannedWrite{write.path, write.fields, write.mask, write.mustExist});
    return commitWrites(firestore_->d, planned);
}

}  // namespace solv::firebase
