/*
 * Fetches the catalogue from the studio HTTP API and turns the replies into records, with
 * Firestore snapshot streams as fallbacks. Each public CatalogRepository method builds a Fetcher,
 * which holds the shared client plus the page and item bounds read from the cache settings, and
 * hands it to a free function. The watch methods pass a loader and a fallback factory to
 * CatalogCache::stream under a cache key; search, fetchCollection and the load methods call the
 * loaders directly. Paged collections go through forEachCollectionMap, titles through
 * fetchTitlesWith or searchWith, and reply bodies are decoded on the thread pool. The media list
 * load merges several requests and can publish each stage.
 */
#include "app/catalogue/catalog_repository.h"

#include <QDebug>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "app/media/catalog_json.h"
#include "app/services/studio_clients.h"
#include "platform/async/worker.h"
#include "platform/firebase/firestore.h"
#include "platform/http/http_client.h"
#include "platform/json/json_value.h"
#include "platform/json/lenient.h"
#include "platform/system/heap.h"

namespace solv::catalogue {

namespace {

// The client and the load bounds of one repository call.
struct Fetcher {
    // Shared by every Fetcher of the repository, and by the loaders that copies of a Fetcher are
    // captured in.
    std::shared_ptr<const http::HttpClient> client;
    // Requests one collection load may make.
    int maxPages = 0;
    // Records one collection load may keep.
    qsizetype maxItems = 0;
    const http::HttpClient* operator->() const { return client.get(); }
};

// The load bounds are the cache's settings; a repository without a cache loads with the defaults.
Fetcher fetcherOf(const std::shared_ptr<const http::HttpClient>& client, const CatalogCache* cache) {
    // The bounds are copied when the Fetcher is made, so a loader captured by a watch method keeps
    // the bounds in force at that time.
    const CatalogCacheSettings settings = cache ? cache->settings() : CatalogCacheSettings{};
    return {client, settings.maxPagesPerLoad, settings.maxItemsPerLoad};
}

// ---- reading replies -------------------------------------------------------------------------------

// A JSON number as an integer (reals cut toward zero); none for anything else.
std::optional<qint64> numberAsInteger(const QVariant& value) {
    if (json::isIntegerValue(value)) return json::integerValue(value);
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        // Reals are cut toward zero: 3.9 gives 3 and -3.9 gives -3. NaN, infinities and magnitudes
        // of 9.2e18 or more give none, since they would not fit in qint64.
        if (std::isfinite(number) && std::abs(number) < 9.2e18) return static_cast<qint64>(number);
    }
    return std::nullopt;
}

// A reply body decoded on the thread pool: a large page never stalls a frame.
QCoro::Task<QVariant> decodeOffThread(QByteArray body) {
    // The body is moved into the worker's lambda, so the reply's bytes are not copied again.
    return async::onWorker<QVariant>([body = std::move(body)] { return media::decodeLenientJson(QVariant(body)); });
}

// A reply of titles read on the thread pool, once: later publications reuse its titles.
QCoro::Task<media::TitleReply> readTitlesOffThread(QByteArray body, int limit, const char* skipNotice) {
    return async::onWorker<media::TitleReply>(
        [body = std::move(body), limit, skipNotice] { return media::readTitleReply(body, limit, skipNotice); });
}

bool isTrue(const QVariant& value) {
    // Only a JSON true counts; the string "true" or the number 1 does not.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// Used only in the shape log. Integers are tested before Double so that whole numbers are named
// "int".
QString typeNameOf(const QVariant& value) {
    if (json::isNullValue(value)) return QStringLiteral("null");
    if (value.typeId() == QMetaType::Bool) return QStringLiteral("bool");
    if (json::isIntegerValue(value)) return QStringLiteral("int");
    if (value.typeId() == QMetaType::Double) return QStringLiteral("double");
    if (json::asText(value)) return QStringLiteral("String");
    if (json::asList(value)) return QStringLiteral("List");
    if (json::asMap(value)) return QStringLiteral("Map");
    return QString::fromLatin1(value.typeName());
}

void logResponseShape(int status, const QVariant& body) {
    const std::optional<QVariantMap> map = json::asMap(body);
    const std::optional<QString> text = json::asText(body);
    // Only the body's shape and the first 120 characters of a text body are logged.
    qDebug().noquote() << QStringLiteral("VPS catalog response shape: status=") + QString::number(status) +
                              QStringLiteral(", type=") + typeNameOf(body) + QStringLiteral(", keys=") +
                              (map ? u'[' + map->keys().join(QStringLiteral(", ")) + u']'
                                   : QStringLiteral("none")) +
                              QStringLiteral(", itemsType=") +
                              (map ? typeNameOf(map->value(QStringLiteral("items")))
                                   : QStringLiteral("none")) +
                              QStringLiteral(", sample=") + (text ? text->left(120) : QString());
}

QString pathSegment(const QString& text) {
    // Percent-encodes everything except unreserved characters, so "a b" becomes "a%20b" and "/"
    // cannot split the path; "." and ".." pass through unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A title id names one path segment of the studio API and one Firestore document: no empty id,
// no "/" inside and no dot segment, which the server would resolve to another path.
bool isUsableTitleId(const QString& id) {
    // Checked before the id is used in either the HTTP path or the Firestore document path.
    return !id.isEmpty() && !id.contains(u'/') && id != QLatin1String(".") && id != QLatin1String("..");
}

// ---- requests --------------------------------------------------------------------------------------

http::HttpRequest collectionRequest(const QString& collection, std::optional<media::MediaType> kind,
                                    const std::optional<QString>& genre, int limit, qint64 offset) {
    http::HttpRequest request = http::HttpRequest::get(QStringLiteral("catalog/") + pathSegment(collection));
    request.query = {{QStringLiteral("limit"), QString::number(limit)},
                     {QStringLiteral("offset"), QString::number(offset)}};
    if (kind) request.query.append({QStringLiteral("kind"), media::mediaTypeName(*kind)});
    if (genre) request.query.append({QStringLiteral("genre"), *genre});
    // Only the "media" collection is asked for its compact form.
    if (collection == QLatin1String("media"))
        request.query.append({QStringLiteral("compact"), QStringLiteral("true")});
    return request;
}

// Hands each map element of a collection's pages to `keep` as its page arrives, at most `limit`
// of a page (a server sending more is not trusted with them) and the load's bound in all. Callers
// keep records, not maps, and each page is released once read: a server paging without end then
// costs the records and one page, not every page it sent.
QCoro::Task<void> forEachCollectionMap(Fetcher client, QString collection, std::optional<media::MediaType> kind,
                                       std::optional<QString> genre, int limit,
                                       std::function<void(const QVariantMap&)> keep) {
    // "media" is read as one page: its next_offset is never followed.
    const bool isMedia = collection == QLatin1String("media");
    const int maxPages = client.maxPages;
    const qsizetype maxItems = client.maxItems;
    qsizetype kept = 0;
    const auto keepMaps = [&](const QVariantList& elements) {
        // A negative limit keeps nothing. Example: with limit 200, a page of 250 elements keeps
        // its first 200. Elements that are not maps are skipped and are not counted toward
        // maxItems.
        const qsizetype count = std::min<qsizetype>(elements.size(), std::max(limit, 0));
        for (qsizetype i = 0; i < count && kept < maxItems; ++i) {
            if (const auto map = json::asMap(elements.at(i))) {
                keep(*map);
                ++kept;
            }
        }
    };
    qint64 offset = 0;
    // page counts requests from 1 and is compared with maxPages after each one.
    for (int page = 1;; ++page) {
        std::optional<qint64> next;
        bool hasMore = false;
        {
            http::HttpRequest request = collectionRequest(collection, kind, genre, limit, offset);
            http::HttpResponse response = co_await client->request(std::move(request));
            // Named, not a temporary of the co_await: g++ 12 mishandles those.
            auto decoding = decodeOffThread(response.body);
            const QVariant body = co_await decoding;

            // A bare array is a complete answer with no paging fields.
            if (const std::optional<QVariantList> list = json::asList(body)) {
                keepMaps(*list);
                co_return;
            }
            const std::optional<QVariantMap> map = json::asMap(body);
            const std::optional<QVariantList> items =
                map ? json::asList(map->value(QStringLiteral("items"))) : std::nullopt;
            // A body that is neither a list nor a map holding an "items" list is logged by shape
            // and the load fails.
            if (!items) {
                logResponseShape(response.status, body);
                throw CatalogException(QString::fromLatin1(kCatalogResponseInvalid));
            }
            keepMaps(*items);
            next = numberAsInteger(map->value(QStringLiteral("next_offset")));
            hasMore = isTrue(map->value(QStringLiteral("has_more")));
        }
        // Paging goes on only while next_offset is a number and has_more is exactly true.
        if (isMedia || !next || !hasMore) co_return;
        // A server that repeats an offset or goes back would otherwise be asked forever.
        if (*next <= offset) co_return;
        // With maxPages 200, the 200th page is kept and then the load stops.
        if (kept >= maxItems || page >= maxPages) {
            qDebug().noquote() << QStringLiteral("VPS catalog paging stopped at its bound (") + collection +
                                      QStringLiteral(")");
            co_return;
        }
        offset = *next;
    }
}

QCoro::Task<QList<QVariantMap>> fetchCollectionWith(Fetcher client, QString collection,
                                                    std::optional<media::MediaType> kind,
                                                    std::optional<QString> genre, int limit) {
    QList<QVariantMap> result;
    // result is captured by reference; it stays valid because reading is awaited before result is
    // returned.
    auto reading = forEachCollectionMap(std::move(client), std::move(collection), kind, std::move(genre),
                                        limit, [&result](const QVariantMap& map) { result.append(map); });
    co_await reading;
    co_return result;
}

// The first page of "media" (titles never page) read straight into titles, as fetchCollectionWith
// would read its maps.
QCoro::Task<QList<media::MediaItem>> fetchTitlesWith(Fetcher client, std::optional<media::MediaType> kind,
                                              std::optional<QString> genre, int limit) {
    // A single request at offset 0: title lists here never follow next_offset.
    http::HttpRequest request = collectionRequest(QStringLiteral("media"), kind, genre, limit, 0);
    const http::HttpResponse response = co_await client->request(std::move(request));
    auto reading = readTitlesOffThread(response.body, limit, media::kSkippedMediaItem);
    media::TitleReply reply = co_await reading;
    // An unusable body is logged by shape and thrown as an invalid response.
    if (!reply.valid) {
        logResponseShape(response.status, reply.body);
        throw CatalogException(QString::fromLatin1(kCatalogResponseInvalid));
    }
    // The reply is already limited to `limit` by the reader; this also caps it at the load's item
    // bound.
    if (reply.items.size() > client.maxItems) reply.items.resize(client.maxItems);
    co_return reply.items;
}

QCoro::Task<media::CatalogPage> searchWith(Fetcher client, int limit, qint64 offset, std::optional<media::MediaType> kind,
                                    std::optional<QString> genre, std::optional<QString> query) {
    const QString text = query ? query->trimmed() : QString();
    http::HttpRequest request = http::HttpRequest::get(QStringLiteral("catalog/media"));
    // A blank or whitespace-only query sends no "q", which lists every title of the kind and
    // genre.
    if (!text.isEmpty()) request.query.append({QStringLiteral("q"), text});
    if (kind) request.query.append({QStringLiteral("kind"), media::mediaTypeName(*kind)});
    if (genre) request.query.append({QStringLiteral("genre"), *genre});
    request.query.append({QStringLiteral("limit"), QString::number(limit)});
    request.query.append({QStringLiteral("offset"), QString::number(offset)});
    request.query.append({QStringLiteral("compact"), QStringLiteral("true")});
    const http::HttpResponse response = co_await client->request(std::move(request));
    auto reading = readTitlesOffThread(response.body, limit, "Skipping malformed VPS search result: ");
    const media::TitleReply reply = co_await reading;
    // Unlike collection loads, a bad search body is not logged.
    if (!reply.valid) throw CatalogException(QString::fromLatin1(kSearchResponseInvalid));

    media::CatalogPage page;
    page.items = reply.items;
    // A non-numeric next_offset leaves nextOffset empty, and cursorAfter then counts on from the
    // offset and the number of items.
    page.nextOffset = numberAsInteger(reply.nextOffset);
    page.hasMore = isTrue(reply.hasMore);
    co_return page;
}

// Stages: two pages of 15, two pages of 200, the genre list, then 15 titles per genre, four genres
// at a time. With a publisher each stage publishes the merge of everything read so far; without
// one the lists are merged once, at the end.
QCoro::Task<QList<media::MediaItem>> loadMediaListWith(Fetcher client, CatalogPublisher<QList<media::MediaItem>> publish) {
    // The last list published is the load's value too: the listener and the cache share one copy.
    QList<media::MediaItem> published;
    // Captures by reference; both variables live in this coroutine's frame for as long as it runs.
    const auto publishList = [&publish, &published](const QList<QList<media::MediaItem>>& lists) {
        if (!publish) return;
        published = media::mergeTitleLists(lists);
        publish(published);
    };

    // Two small pages first, so the home can draw before the large ones arrive.
    auto smallFilmsTask = fetchTitlesWith(client, media::MediaType::movie, {}, 15);
    auto smallSeriesTask = fetchTitlesWith(client, media::MediaType::series, {}, 15);
    const QList<media::MediaItem> smallFilms = co_await smallFilmsTask;
    const QList<media::MediaItem> smallSeries = co_await smallSeriesTask;
    publishList({smallFilms, smallSeries});

    auto filmsTask = fetchTitlesWith(client, media::MediaType::movie, {}, 200);
    auto seriesTask = fetchTitlesWith(client, media::MediaType::series, {}, 200);
    QList<QList<media::MediaItem>> working;
    working.append(co_await filmsTask);
    working.append(co_await seriesTask);
    // The larger pages come first, so their record of a title wins.
    working.append(smallFilms);
    working.append(smallSeries);
    publishList(working);

    QStringList genres;
    QSet<QString> seenGenres;
    // Only visible sections of kind genre are used, by their trimmed title; a blank title or one
    // already seen is skipped, and the first order is kept.
    auto sectionReading =
        forEachCollectionMap(client, QStringLiteral("genre_sections"), {}, {}, 500,
                             [&genres, &seenGenres](const QVariantMap& map) {
                                 const media::GenreSection section = media::GenreSection::fromCatalogMap(map);
                                 if (!section.visible || section.kind != media::GenreSectionKind::genre) return;
                                 const QString name = section.title.trimmed();
                                 if (name.isEmpty() || seenGenres.contains(name)) return;
                                 seenGenres.insert(name);
                                 genres.append(name);
                             });
    co_await sectionReading;

    // Example: 10 genres run as batches of 4, 4 and 2, with one publication after each batch.
    constexpr qsizetype kGenreBatch = 4;
    for (qsizetype first = 0; first < genres.size(); first += kGenreBatch) {
        std::vector<QCoro::Task<QList<media::MediaItem>>> batch;
        for (qsizetype i = first; i < std::min(first + kGenreBatch, genres.size()); ++i)
            batch.push_back(fetchTitlesWith(client, {}, genres.at(i), 15));
        // A failing genre request throws out of the whole load, and the lists published so far
        // stay as they were.
        for (auto& task : batch) working.append(co_await task);
        publishList(working);
    }
    // Every change to the lists was published, so with a publisher the merge is done already.
    QList<media::MediaItem> titles = publish ? std::move(published) : media::mergeTitleLists(std::move(working));
    // The load is done: the reader's kept buffers and the heap pages its replies left free go back.
    QThreadPool::globalInstance()->start([] {
        media::releaseReplyBuffers();
        system::returnFreeHeapPages();
    });
    co_return titles;
}

QCoro::Task<QList<media::PromoBanner>> loadPromoBannersWith(Fetcher client) {
    QList<media::PromoBanner> banners;
    auto reading = forEachCollectionMap(
        client, QStringLiteral("ads"), {}, {}, 200,
        [&banners](const QVariantMap& map) { banners.append(media::PromoBanner::fromMap(map)); });
    co_await reading;
    co_return banners;
}

QCoro::Task<QList<media::GenreSection>> loadGenreSectionsWith(Fetcher client) {
    QList<media::GenreSection> sections;
    auto reading = forEachCollectionMap(
        client, QStringLiteral("genre_sections"), {}, {}, 200,
        [&sections](const QVariantMap& map) { sections.append(media::GenreSection::fromCatalogMap(map)); });
    co_await reading;
    co_return sections;
}

QCoro::Task<std::optional<media::MediaItem>> loadMediaItemWith(Fetcher client, QString id) {
    // The id is checked before any request; a bad one fails as not found.
    if (!isUsableTitleId(id)) throw CatalogException(QString::fromLatin1(kCatalogItemNotFound));
    auto requesting =
        client->request(http::HttpRequest::get(QStringLiteral("catalog/media/") + pathSegment(id)));
    const http::HttpResponse response = co_await std::move(requesting);
    // The whole title is a plain JSON object; nothing lenient here. Read on the thread pool, like
    // the pages: a title at the body limit never stalls a frame.
    auto reading = async::onWorker<std::optional<media::MediaItem>>([id, body = response.body] {
        const std::optional<QVariant> value = json::parseJson(body);
        const std::optional<QVariantMap> map = value ? json::asMap(*value) : std::nullopt;
        return map ? std::optional<media::MediaItem>(media::MediaItem::fromMap(id, *map)) : std::nullopt;
    });
    std::optional<media::MediaItem> item = co_await std::move(reading);
    // A body that does not parse, or is not a JSON object, is reported as not found.
    if (!item) throw CatalogException(QString::fromLatin1(kCatalogItemNotFound));
    co_return item;
}

// ---- Firestore fallbacks ---------------------------------------------------------------------------

firebase::FirebaseFirestore& firestoreOf(const services::FirebaseAccess& access) {
    firebase::FirebaseFirestore* firestore = access.firestore();
    // Thrown from inside a fallback factory, this reaches refresh's fallback catch and goes to the
    // listener as an error.
    if (!firestore) {
        throw firebase::FirebaseException(QStringLiteral("failed-precondition"),
                                          QStringLiteral("Firebase is not initialised."));
    }
    return *firestore;
}

async::Stream<QList<media::MediaItem>> mediaListFallback(const services::FirebaseAccess& access) {
    // The 20 "media" documents first in createdAt order, converted to titles on each snapshot.
    return async::mapStream(firestoreOf(access)
                                .collection(QStringLiteral("media"))
                                .orderBy(QStringLiteral("createdAt"), true)
                                .limit(20)
                                .snapshots(),
                            [](const firebase::QuerySnapshot& snapshot) {
                                QList<media::MediaItem> items;
                                for (const firebase::DocumentSnapshot& document : snapshot.docs)
                                    items.append(media::MediaItem::fromMap(document.id, document.data));
                                return items;
                            });
}

async::Stream<QList<media::PromoBanner>> promoBannersFallback(const services::FirebaseAccess& access) {
    // Every ads document, with no limit, in createdAt order.
    return async::mapStream(firestoreOf(access)
                                .collection(QStringLiteral("ads"))
                                .orderBy(QStringLiteral("createdAt"), true)
                                .snapshots(),
                            [](const firebase::QuerySnapshot& snapshot) {
                                QList<media::PromoBanner> banners;
                                for (const firebase::DocumentSnapshot& document : snapshot.docs)
                                    banners.append(media::PromoBanner::fromMap(document.data));
                                return banners;
                            });
}

async::Stream<QList<media::GenreSection>> genreSectionsFallback(const services::FirebaseAccess& access) {
    // Ordered by the documents' "order" field; each document id is passed to the section.
    return async::mapStream(firestoreOf(access)
                                .collection(QStringLiteral("genre_sections"))
                                .orderBy(QStringLiteral("order"))
                                .snapshots(),
                            [](const firebase::QuerySnapshot& snapshot) {
                                QList<media::GenreSection> sections;
                                for (const firebase::DocumentSnapshot& document : snapshot.docs)
                                    sections.append(media::GenreSection::fromMap(document.id, document.data));
                                return sections;
                            });
}

async::Stream<std::optional<media::MediaItem>> mediaItemFallback(const services::FirebaseAccess& access,
                                                          const QString& id) {
    // Thrown when the factory is called, so refresh reports it like any other fallback failure.
    if (!isUsableTitleId(id)) throw CatalogException(QString::fromLatin1(kCatalogItemNotFound));
    return async::mapStream(firestoreOf(access).collection(QStringLiteral("media")).doc(id).snapshots(),
                            [](const firebase::DocumentSnapshot& document) -> std::optional<media::MediaItem> {
                                // A missing document is a value, an empty title, not an error, so
                                // listeners see the title vanish.
                                if (!document.exists) return std::nullopt;
                                return media::MediaItem::fromMap(document.id, document.data);
                            });
}

}  // namespace

// ---- public ----------------------------------------------------------------------------------------

QString catalogErrorText(const std::exception_ptr& error) {
    // A null pointer gives an empty text. The known exception types are tried in order, and
    // anything else gives "Unknown error."
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const CatalogException& e) {
        return e.message();
    } catch (const http::HttpException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

// ---- CatalogRepository -----------------------------------------------------------------------------

CatalogRepository::CatalogRepository(services::FirebaseAccess firebase, std::shared_ptr<CatalogCache> cache)
    : firebase_(std::move(firebase)),
      cache_(std::move(cache)),
      client_(std::make_shared<const http::HttpClient>(services::catalogStudioClientOptions())) {}

CatalogCache& CatalogRepository::cache() const {
    // A repository made for searches alone has none; a stream without one is a wiring fault.
    if (!cache_) throw CatalogException(QStringLiteral("The catalogue cache is missing."));
    return *cache_;
}

async::Stream<QList<media::MediaItem>> CatalogRepository::watchMediaList() const {
    // Both loaders capture this Fetcher by value. Because a progressive loader is given, partial
    // lists can reach a listener that had nothing cached.
    const Fetcher client = fetcherOf(client_, cache_.get());
    return cache().stream<QList<media::MediaItem>>(
        QStringLiteral("media"), [firebase = firebase_] { return mediaListFallback(firebase); },
        [client] { return loadMediaListWith(client, {}); },
        [client](CatalogPublisher<QList<media::MediaItem>> publish) {
            return loadMediaListWith(client, std::move(publish));
        });
}

async::Stream<QList<media::PromoBanner>> CatalogRepository::watchPromoBanners() const {
    // No progressive loader: banners arrive only when the whole load ends.
    const Fetcher client = fetcherOf(client_, cache_.get());
    return cache().stream<QList<media::PromoBanner>>(
        QStringLiteral("ads"), [firebase = firebase_] { return promoBannersFallback(firebase); },
        [client] { return loadPromoBannersWith(client); });
}

async::Stream<QList<media::GenreSection>> CatalogRepository::watchGenreSections() const {
    const Fetcher client = fetcherOf(client_, cache_.get());
    return cache().stream<QList<media::GenreSection>>(
        QStringLiteral("genre_sections"), [firebase = firebase_] { return genreSectionsFallback(firebase); },
        [client] { return loadGenreSectionsWith(client); });
}

async::Stream<std::optional<media::MediaItem>> CatalogRepository::watchMediaItem(const QString& id) const {
    // Each title is cached under its own key. The id is not checked here; the loader and the
    // fallback reject unusable ones.
    const Fetcher client = fetcherOf(client_, cache_.get());
    return cache().stream<std::optional<media::MediaItem>>(
        QStringLiteral("media:") + id, [firebase = firebase_, id] { return mediaItemFallback(firebase, id); },
        [client, id] { return loadMediaItemWith(client, id); });
}

QCoro::Task<media::CatalogPage> CatalogRepository::search(int limit, qint64 offset, std::optional<media::MediaType> kind,
                                                   std::optional<QString> genre,
                                                   std::optional<QString> query) const {
    // Each search gets a new Fetcher, so it uses the bounds of the current settings.
    return searchWith(fetcherOf(client_, cache_.get()), limit, offset, kind, std::move(genre),
                      std::move(query));
}

QCoro::Task<QList<QVariantMap>> CatalogRepository::fetchCollection(QString collection,
                                                                   std::optional<media::MediaType> kind,
                                                                   std::optional<QString> genre,
                                                                   int limit) const {
    // A bare array answer ends after its first page; a paged answer follows next_offset within the
    // bounds.
    return fetchCollectionWith(fetcherOf(client_, cache_.get()), std::move(collection), kind,
                               std::move(genre), limit);
}

QCoro::Task<QList<media::MediaItem>> CatalogRepository::loadMediaList(
    CatalogPublisher<QList<media::MediaItem>> publish) const {
    // With an empty publisher only the final merged list is built.
    return loadMediaListWith(fetcherOf(client_, cache_.get()), std::move(publish));
}

QCoro::Task<QList<media::PromoBanner>> CatalogRepository::loadPromoBanners() const {
    return loadPromoBannersWith(fetcherOf(client_, cache_.get()));
}

QCoro::Task<QList<media::GenreSection>> CatalogRepository::loadGenreSections() const {
    return loadGenreSectionsWith(fetcherOf(client_, cache_.get()));
}

QCoro::Task<std::optional<media::MediaItem>> CatalogRepository::loadMediaItem(QString id) const {
    return loadMediaItemWith(fetcherOf(client_, cache_.get()), std::move(id));
}

}  // namespace solv::catalogue
