#include "app/catalogue/catalog_repository.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <any>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "app/media/catalog_json.h"
#include "app/services/studio_clients.h"
#include "platform/async/detach.h"
#include "platform/async/single_flight.h"
#include "platform/async/timeout.h"
#include "platform/async/worker.h"
#include "platform/firebase/firestore.h"
#include "platform/http/http_client.h"
#include "platform/json/json_value.h"
#include "platform/json/lenient.h"
#include "solvantine/build_config.h"

namespace solv::catalogue {

using Clock = std::chrono::steady_clock;
using ClientPtr = std::shared_ptr<const http::HttpClient>;

namespace {

// ---- the process-wide cache ------------------------------------------------------------------------

CatalogCacheSettings& settingsStore() {
    static CatalogCacheSettings settings;
    return settings;
}

Clock::time_point now() {
    const CatalogCacheSettings& settings = settingsStore();
    return settings.clock ? settings.clock() : Clock::now();
}

struct CatalogCache {
    QHash<QString, std::any> lastValue;
    QHash<QString, Clock::time_point> loadTime;
    // The number of the load whose value is cached.
    QHash<QString, quint64> storedLoad;
    // Per key a std::shared_ptr<async::SingleFlight<T>>: the load new callers join, if any.
    QHash<QString, std::any> loads;
};

CatalogCache& cache() {
    static CatalogCache instance;
    return instance;
}

// Numbers loads in the order they start; outside the cache, so a cleared cache never reuses one.
quint64 nextLoadNumber() {
    static quint64 last = 0;
    return ++last;
}

template <typename T>
using Flight = std::shared_ptr<async::SingleFlight<T>>;

template <typename T>
Flight<T> flightFor(const QString& key) {
    std::any& slot = cache().loads[key];
    if (!std::any_cast<Flight<T>>(&slot)) slot = std::make_shared<async::SingleFlight<T>>();
    return *std::any_cast<Flight<T>>(&slot);
}

// A load a wait gave up on takes no new callers: the next refresh starts its own instead of
// joining one that a trickling server may hold until its deadline. The old one runs on.
template <typename T>
void abandonLoad(const QString& key, const Flight<T>& flight) {
    const auto it = cache().loads.find(key);
    if (it == cache().loads.end()) return;
    if (const Flight<T>* current = std::any_cast<Flight<T>>(&*it); current && *current == flight)
        cache().loads.erase(it);
}

template <typename T>
std::optional<T> cachedValue(const QString& key) {
    const auto it = cache().lastValue.constFind(key);
    if (it == cache().lastValue.constEnd()) return std::nullopt;
    if (const T* value = std::any_cast<T>(&*it)) return *value;
    return std::nullopt;
}

std::optional<Clock::time_point> cachedLoadTime(const QString& key) {
    const auto it = cache().loadTime.constFind(key);
    if (it == cache().loadTime.constEnd()) return std::nullopt;
    return *it;
}

template <typename T>
QCoro::Task<T> loadAndStore(QString key, CatalogLoader<T> loader, quint64 number) {
    auto loading = loader();
    T value = co_await std::move(loading);
    // An abandoned load that ends after a newer one has stored its value does not replace it.
    if (number > cache().storedLoad.value(key)) {
        cache().lastValue.insert(key, std::any(value));
        cache().loadTime.insert(key, now());
        cache().storedLoad.insert(key, number);
    }
    co_return value;
}

template <typename T>
QCoro::Task<T> joinLoad(const Flight<T>& flight, QString key, CatalogLoader<T> loader) {
    // The load stores its value itself, so it lands in the cache even when every waiter gave up.
    return flight->run([key, loader] { return loadAndStore<T>(key, loader, nextLoadNumber()); });
}

// ---- streams ---------------------------------------------------------------------------------------

template <typename T>
struct CatalogSubscription : std::enable_shared_from_this<CatalogSubscription<T>> {
    QString key;
    FallbackStreamFactory<T> fallbackFactory;
    CatalogLoader<T> loader;
    ProgressiveCatalogLoader<T> progressiveLoader;

    // Held while listened to, so the listener's handle alone keeps the stream going.
    async::StreamSink<T> sink;
    bool refreshing = false;
    bool closed = false;
    // Raised by every new timer and by the cancel, so a pending timer of an older round is a no-op.
    quint64 timerGeneration = 0;
    async::Stream<T> fallbackStream;
    async::Subscription fallback;

    void add(const T& value) {
        if (!closed) sink.add(value);
    }
    void addError(const std::exception_ptr& error) {
        if (!closed) sink.addError(error);
    }
    void close() {
        closed = true;
        ++timerGeneration;
        fallback.cancel();
        fallbackStream = {};
        sink = {};
    }
};

template <typename T>
QCoro::Task<void> refresh(std::shared_ptr<CatalogSubscription<T>> subscription);

template <typename T>
void scheduleRefresh(const std::shared_ptr<CatalogSubscription<T>>& subscription,
                     std::chrono::milliseconds after) {
    if (subscription->closed) return;
    const quint64 generation = ++subscription->timerGeneration;
    std::weak_ptr<CatalogSubscription<T>> weak = subscription;
    QTimer::singleShot(after, [weak, generation] {
        auto target = weak.lock();
        if (target && !target->closed && target->timerGeneration == generation)
            async::detach(refresh<T>(target), "Catalog refresh");
    });
}

template <typename T>
CatalogLoader<T> loaderFor(const std::shared_ptr<CatalogSubscription<T>>& subscription,
                           bool partialsAllowed) {
    if (!subscription->progressiveLoader) return subscription->loader;
    std::weak_ptr<CatalogSubscription<T>> weak = subscription;
    CatalogPublisher<T> publish = [weak, partialsAllowed](const T& value) {
        auto target = weak.lock();
        if (target && partialsAllowed) target->add(value);
    };
    ProgressiveCatalogLoader<T> progressive = subscription->progressiveLoader;
    return [progressive, publish] { return progressive(publish); };
}

template <typename T>
QCoro::Task<void> refresh(std::shared_ptr<CatalogSubscription<T>> subscription) {
    if (subscription->refreshing || subscription->closed) co_return;
    subscription->refreshing = true;
    struct ClearRefreshing {
        CatalogSubscription<T>* target;
        ~ClearRefreshing() { target->refreshing = false; }
    } clearRefreshing{subscription.get()};

    const CatalogCacheSettings settings = catalogCacheSettings();
    const QString key = subscription->key;
    const std::optional<T> last = cachedValue<T>(key);
    const std::optional<Clock::time_point> loadedAt = cachedLoadTime(key);

    std::optional<T> value;
    std::exception_ptr loadError;
    if (last && loadedAt && now() - *loadedAt < settings.freshFor) {
        value = last;
    } else {
        const Flight<T> flight = flightFor<T>(key);
        try {
            auto waiting = async::withTimeout(
                joinLoad<T>(flight, key, loaderFor(subscription, !last.has_value())), settings.loadLimit);
            value = co_await std::move(waiting);
        } catch (const async::TimeoutException&) {
            abandonLoad<T>(key, flight);
            loadError = std::current_exception();
        } catch (...) {
            loadError = std::current_exception();
        }
    }

    if (value) {
        if (subscription->closed) co_return;
        subscription->fallback.cancel();
        subscription->fallbackStream = {};
        subscription->add(*value);
        scheduleRefresh(subscription, settings.refreshAfter);
        co_return;
    }

    qDebug().noquote() << QStringLiteral("VPS catalog load failed (") + key + QStringLiteral("): ") +
                              catalogErrorText(loadError);
    if (subscription->closed) co_return;
    if (const std::optional<T> cached = cachedValue<T>(key)) {
        subscription->add(*cached);
    } else if (!subscription->fallback.isActive()) {
        try {
            if (!subscription->fallbackFactory) throw CatalogException(QStringLiteral("No fallback."));
            async::Stream<T> stream = subscription->fallbackFactory();
            std::weak_ptr<CatalogSubscription<T>> weak = subscription;
            subscription->fallbackStream = stream;
            subscription->fallback = stream.listen(
                [weak](const T& fallbackValue) {
                    if (auto target = weak.lock()) target->add(fallbackValue);
                },
                [weak](std::exception_ptr error) {
                    if (auto target = weak.lock()) target->addError(error);
                });
        } catch (...) {
            const std::exception_ptr fallbackError = std::current_exception();
            qDebug().noquote() << QStringLiteral("Catalog fallback failed (") + key + QStringLiteral("): ") +
                                      catalogErrorText(fallbackError);
            subscription->fallbackStream = {};
            subscription->addError(loadError);
            subscription->addError(fallbackError);
        }
    }
    scheduleRefresh(subscription, settings.retryAfter);
    if (!cachedValue<T>(key) && !subscription->fallback.isActive()) subscription->addError(loadError);
}

// ---- reading replies -------------------------------------------------------------------------------

// A JSON number as an integer (reals cut toward zero); none for anything else.
std::optional<qint64> numberAsInteger(const QVariant& value) {
    if (json::isIntegerValue(value)) return json::integerValue(value);
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::abs(number) < 9.2e18) return static_cast<qint64>(number);
    }
    return std::nullopt;
}

// A reply body decoded on the thread pool: a large page never stalls a frame.
QCoro::Task<QVariant> decodeOffThread(QByteArray body) {
    return async::onWorker<QVariant>([body = std::move(body)] { return decodeLenientJson(QVariant(body)); });
}

// A reply of titles read on the thread pool, once: later publications reuse its titles.
QCoro::Task<TitleReply> readTitlesOffThread(QByteArray body, int limit, const char* skipNotice) {
    return async::onWorker<TitleReply>(
        [body = std::move(body), limit, skipNotice] { return readTitleReply(body, limit, skipNotice); });
}

bool isTrue(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && value.toBool();
}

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
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A title id names one path segment of the studio API and one Firestore document: no empty id,
// no "/" inside and no dot segment, which the server would resolve to another path.
bool isUsableTitleId(const QString& id) {
    return !id.isEmpty() && !id.contains(u'/') && id != QLatin1String(".") && id != QLatin1String("..");
}

// ---- requests --------------------------------------------------------------------------------------

http::HttpRequest collectionRequest(const QString& collection, std::optional<MediaType> kind,
                                    const std::optional<QString>& genre, int limit, qint64 offset) {
    http::HttpRequest request = http::HttpRequest::get(QStringLiteral("catalog/") + pathSegment(collection));
    request.query = {{QStringLiteral("limit"), QString::number(limit)},
                     {QStringLiteral("offset"), QString::number(offset)}};
    if (kind) request.query.append({QStringLiteral("kind"), mediaTypeName(*kind)});
    if (genre) request.query.append({QStringLiteral("genre"), *genre});
    if (collection == QLatin1String("media"))
        request.query.append({QStringLiteral("compact"), QStringLiteral("true")});
    return request;
}

// Hands each map element of a collection's pages to `keep` as its page arrives, at most `limit`
// of a page (a server sending more is not trusted with them) and the load's bound in all. Callers
// keep records, not maps, and each page is released once read: a server paging without end then
// costs the records and one page, not every page it sent.
QCoro::Task<void> forEachCollectionMap(ClientPtr client, QString collection, std::optional<MediaType> kind,
                                       std::optional<QString> genre, int limit,
                                       std::function<void(const QVariantMap&)> keep) {
    const bool isMedia = collection == QLatin1String("media");
    const int maxPages = catalogCacheSettings().maxPagesPerLoad;
    const qsizetype maxItems = catalogCacheSettings().maxItemsPerLoad;
    qsizetype kept = 0;
    const auto keepMaps = [&](const QVariantList& elements) {
        const qsizetype count = std::min<qsizetype>(elements.size(), std::max(limit, 0));
        for (qsizetype i = 0; i < count && kept < maxItems; ++i) {
            if (const auto map = json::asMap(elements.at(i))) {
                keep(*map);
                ++kept;
            }
        }
    };
    qint64 offset = 0;
    for (int page = 1;; ++page) {
        std::optional<qint64> next;
        bool hasMore = false;
        {
            http::HttpRequest request = collectionRequest(collection, kind, genre, limit, offset);
            http::HttpResponse response = co_await client->request(std::move(request));
            // Named, not a temporary of the co_await: g++ 12 mishandles those.
            auto decoding = decodeOffThread(response.body);
            const QVariant body = co_await decoding;

            if (const std::optional<QVariantList> list = json::asList(body)) {
                keepMaps(*list);
                co_return;
            }
            const std::optional<QVariantMap> map = json::asMap(body);
            const std::optional<QVariantList> items =
                map ? json::asList(map->value(QStringLiteral("items"))) : std::nullopt;
            if (!items) {
                logResponseShape(response.status, body);
                throw CatalogException(QString::fromLatin1(kCatalogResponseInvalid));
            }
            keepMaps(*items);
            next = numberAsInteger(map->value(QStringLiteral("next_offset")));
            hasMore = isTrue(map->value(QStringLiteral("has_more")));
        }
        if (isMedia || !next || !hasMore) co_return;
        // A server that repeats an offset or goes back would otherwise be asked forever.
        if (*next <= offset) co_return;
        if (kept >= maxItems || page >= maxPages) {
            qDebug().noquote() << QStringLiteral("VPS catalog paging stopped at its bound (") + collection +
                                      QStringLiteral(")");
            co_return;
        }
        offset = *next;
    }
}

QCoro::Task<QList<QVariantMap>> fetchCollectionWith(ClientPtr client, QString collection,
                                                    std::optional<MediaType> kind,
                                                    std::optional<QString> genre, int limit) {
    QList<QVariantMap> result;
    auto reading = forEachCollectionMap(std::move(client), std::move(collection), kind, std::move(genre),
                                        limit, [&result](const QVariantMap& map) { result.append(map); });
    co_await reading;
    co_return result;
}

// The first page of "media" (titles never page) read straight into titles, as fetchCollectionWith
// would read its maps.
QCoro::Task<QList<MediaItem>> fetchTitlesWith(ClientPtr client, std::optional<MediaType> kind,
                                              std::optional<QString> genre, int limit) {
    http::HttpRequest request = collectionRequest(QStringLiteral("media"), kind, genre, limit, 0);
    const http::HttpResponse response = co_await client->request(std::move(request));
    auto reading = readTitlesOffThread(response.body, limit, kSkippedMediaItem);
    TitleReply reply = co_await reading;
    if (!reply.valid) {
        logResponseShape(response.status, reply.body);
        throw CatalogException(QString::fromLatin1(kCatalogResponseInvalid));
    }
    if (reply.items.size() > catalogCacheSettings().maxItemsPerLoad)
        reply.items.resize(catalogCacheSettings().maxItemsPerLoad);
    co_return reply.items;
}

QCoro::Task<CatalogPage> searchWith(ClientPtr client, int limit, qint64 offset, std::optional<MediaType> kind,
                                    std::optional<QString> genre, std::optional<QString> query) {
    const QString text = query ? query->trimmed() : QString();
    http::HttpRequest request = http::HttpRequest::get(QStringLiteral("catalog/media"));
    if (!text.isEmpty()) request.query.append({QStringLiteral("q"), text});
    if (kind) request.query.append({QStringLiteral("kind"), mediaTypeName(*kind)});
    if (genre) request.query.append({QStringLiteral("genre"), *genre});
    request.query.append({QStringLiteral("limit"), QString::number(limit)});
    request.query.append({QStringLiteral("offset"), QString::number(offset)});
    request.query.append({QStringLiteral("compact"), QStringLiteral("true")});
    const http::HttpResponse response = co_await client->request(std::move(request));
    auto reading = readTitlesOffThread(response.body, limit, "Skipping malformed VPS search result: ");
    const TitleReply reply = co_await reading;
    if (!reply.valid) throw CatalogException(QString::fromLatin1(kSearchResponseInvalid));

    CatalogPage page;
    page.items = reply.items;
    page.nextOffset = numberAsInteger(reply.nextOffset);
    page.hasMore = isTrue(reply.hasMore);
    co_return page;
}

QCoro::Task<QList<MediaItem>> loadMediaListWith(ClientPtr client,
                                                CatalogPublisher<QList<MediaItem>> publish) {
    const auto publishList = [&publish](const QList<QList<MediaItem>>& lists) {
        if (publish) publish(mergeTitleLists(lists));
    };

    // Two small pages first, so the home can draw before the large ones arrive.
    auto smallFilmsTask = fetchTitlesWith(client, MediaType::movie, {}, 15);
    auto smallSeriesTask = fetchTitlesWith(client, MediaType::series, {}, 15);
    const QList<MediaItem> smallFilms = co_await smallFilmsTask;
    const QList<MediaItem> smallSeries = co_await smallSeriesTask;
    publishList({smallFilms, smallSeries});

    auto filmsTask = fetchTitlesWith(client, MediaType::movie, {}, 200);
    auto seriesTask = fetchTitlesWith(client, MediaType::series, {}, 200);
    QList<QList<MediaItem>> working;
    working.append(co_await filmsTask);
    working.append(co_await seriesTask);
    // The larger pages come first, so their record of a title wins.
    working.append(smallFilms);
    working.append(smallSeries);
    publishList(working);

    QStringList genres;
    QSet<QString> seenGenres;
    auto sectionReading =
        forEachCollectionMap(client, QStringLiteral("genre_sections"), {}, {}, 500,
                             [&genres, &seenGenres](const QVariantMap& map) {
                                 const GenreSection section = GenreSection::fromCatalogMap(map);
                                 if (!section.visible || section.kind != GenreSectionKind::genre) return;
                                 const QString name = section.title.trimmed();
                                 if (name.isEmpty() || seenGenres.contains(name)) return;
                                 seenGenres.insert(name);
                                 genres.append(name);
                             });
    co_await sectionReading;

    constexpr qsizetype kGenreBatch = 4;
    for (qsizetype first = 0; first < genres.size(); first += kGenreBatch) {
        std::vector<QCoro::Task<QList<MediaItem>>> batch;
        for (qsizetype i = first; i < std::min(first + kGenreBatch, genres.size()); ++i)
            batch.push_back(fetchTitlesWith(client, {}, genres.at(i), 15));
        for (auto& task : batch) working.append(co_await task);
        publishList(working);
    }
    co_return mergeTitleLists(std::move(working));
}

QCoro::Task<QList<PromoBanner>> loadPromoBannersWith(ClientPtr client) {
    QList<PromoBanner> banners;
    auto reading = forEachCollectionMap(
        client, QStringLiteral("ads"), {}, {}, 200,
        [&banners](const QVariantMap& map) { banners.append(PromoBanner::fromMap(map)); });
    co_await reading;
    co_return banners;
}

QCoro::Task<QList<GenreSection>> loadGenreSectionsWith(ClientPtr client) {
    QList<GenreSection> sections;
    auto reading = forEachCollectionMap(
        client, QStringLiteral("genre_sections"), {}, {}, 200,
        [&sections](const QVariantMap& map) { sections.append(GenreSection::fromCatalogMap(map)); });
    co_await reading;
    co_return sections;
}

QCoro::Task<std::optional<MediaItem>> loadMediaItemWith(ClientPtr client, QString id) {
    if (!isUsableTitleId(id)) throw CatalogException(QString::fromLatin1(kCatalogItemNotFound));
    auto requesting =
        client->request(http::HttpRequest::get(QStringLiteral("catalog/media/") + pathSegment(id)));
    const http::HttpResponse response = co_await std::move(requesting);
    // The whole title is a plain JSON object; nothing lenient here. Read on the thread pool, like
    // the pages: a title at the body limit never stalls a frame.
    auto reading = async::onWorker<std::optional<MediaItem>>([id, body = response.body] {
        const std::optional<QVariant> value = json::parseJson(body);
        const std::optional<QVariantMap> map = value ? json::asMap(*value) : std::nullopt;
        return map ? std::optional<MediaItem>(MediaItem::fromMap(id, *map)) : std::nullopt;
    });
    std::optional<MediaItem> item = co_await std::move(reading);
    if (!item) throw CatalogException(QString::fromLatin1(kCatalogItemNotFound));
    co_return item;
}

// ---- Firestore fallbacks ---------------------------------------------------------------------------

firebase::FirebaseFirestore& firestoreOf(const services::FirebaseAccess& access) {
    firebase::FirebaseFirestore* firestore = access.firestore();
    if (!firestore) {
        throw firebase::FirebaseException(QStringLiteral("failed-precondition"),
                                          QStringLiteral("Firebase is not initialised."));
    }
    return *firestore;
}

async::Stream<QList<MediaItem>> mediaListFallback(const services::FirebaseAccess& access) {
    return async::mapStream(
        firestoreOf(access)
            .collection(QStringLiteral("media"))
            .orderBy(QStringLiteral("createdAt"), true)
            .limit(20)
            .snapshots(),
        [](const firebase::QuerySnapshot& snapshot) {
            QList<MediaItem> items;
            for (const firebase::DocumentSnapshot& document : snapshot.docs)
                items.append(MediaItem::fromMap(document.id, document.data));
            return items;
        });
}

async::Stream<QList<PromoBanner>> promoBannersFallback(const services::FirebaseAccess& access) {
    return async::mapStream(
        firestoreOf(access)
            .collection(QStringLiteral("ads"))
            .orderBy(QStringLiteral("createdAt"), true)
            .snapshots(),
        [](const firebase::QuerySnapshot& snapshot) {
            QList<PromoBanner> banners;
            for (const firebase::DocumentSnapshot& document : snapshot.docs)
                banners.append(PromoBanner::fromMap(document.data));
            return banners;
        });
}

async::Stream<QList<GenreSection>> genreSectionsFallback(const services::FirebaseAccess& access) {
    return async::mapStream(
        firestoreOf(access)
            .collection(QStringLiteral("genre_sections"))
            .orderBy(QStringLiteral("order"))
            .snapshots(),
        [](const firebase::QuerySnapshot& snapshot) {
            QList<GenreSection> sections;
            for (const firebase::DocumentSnapshot& document : snapshot.docs)
                sections.append(GenreSection::fromMap(document.id, document.data));
            return sections;
        });
}

async::Stream<std::optional<MediaItem>> mediaItemFallback(const services::FirebaseAccess& access,
                                                          const QString& id) {
    if (!isUsableTitleId(id)) throw CatalogException(QString::fromLatin1(kCatalogItemNotFound));
    return async::mapStream(
        firestoreOf(access).collection(QStringLiteral("media")).doc(id).snapshots(),
        [](const firebase::DocumentSnapshot& document) -> std::optional<MediaItem> {
            if (!document.exists) return std::nullopt;
            return MediaItem::fromMap(document.id, document.data);
        });
}

// The first Telegram link host of the deployment settings.
QString primaryTelegramLinkHost() {
    for (const QString& part : QString::fromUtf8(build::deployment::kTelegramLinkHosts).split(u';')) {
        const QString host = part.trimmed().toLower();
        if (!host.isEmpty()) return host;
    }
    return {};
}

MediaItem demoTitle(const QString& id, const QString& title, MediaType type, const QString& genre,
                    const QString& quality, const QString& description, qint64 messageId) {
    MediaItem item;
    item.id = id;
    item.title = title;
    item.type = type;
    item.genres = {genre};
    item.quality = quality;
    item.description = description;
    item.telegramChat = QStringLiteral("@your_channel");
    item.telegramMessageId = messageId;
    return item;
}

}  // namespace

// ---- public ----------------------------------------------------------------------------------------

QString catalogErrorText(const std::exception_ptr& error) {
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

const CatalogCacheSettings& catalogCacheSettings() {
    return settingsStore();
}

void setCatalogCacheSettings(CatalogCacheSettings settings) {
    settingsStore() = std::move(settings);
}

void clearCatalogCacheForTesting() {
    cache() = CatalogCache();
}

template <typename T>
QCoro::Task<T> loadDeduplicated(QString cacheKey, CatalogLoader<T> loader) {
    return joinLoad<T>(flightFor<T>(cacheKey), cacheKey, std::move(loader));
}

template <typename T>
async::Stream<T> cachedCatalogStream(QString cacheKey, FallbackStreamFactory<T> fallbackFactory,
                                     CatalogLoader<T> loader, ProgressiveCatalogLoader<T> progressiveLoader) {
    auto subscription = std::make_shared<CatalogSubscription<T>>();
    subscription->key = std::move(cacheKey);
    subscription->fallbackFactory = std::move(fallbackFactory);
    subscription->loader = std::move(loader);
    subscription->progressiveLoader = std::move(progressiveLoader);
    return async::makeStream<T>(
        [subscription](async::StreamSink<T> sink) {
            if (subscription->closed) return;
            subscription->sink = std::move(sink);
            // The first refresh runs from the event loop, after listen() has handed out its handle.
            scheduleRefresh(subscription, std::chrono::milliseconds(0));
        },
        [subscription] { subscription->close(); });
}

#define SOLV_CATALOG_VALUE_TYPE(T)                                                                        \
    template QCoro::Task<T> loadDeduplicated<T>(QString, CatalogLoader<T>);                               \
    template async::Stream<T> cachedCatalogStream<T>(QString, FallbackStreamFactory<T>, CatalogLoader<T>, \
                                                     ProgressiveCatalogLoader<T>);
SOLV_CATALOG_VALUE_TYPE(QList<MediaItem>)
SOLV_CATALOG_VALUE_TYPE(QList<PromoBanner>)
SOLV_CATALOG_VALUE_TYPE(QList<GenreSection>)
SOLV_CATALOG_VALUE_TYPE(std::optional<MediaItem>)
#undef SOLV_CATALOG_VALUE_TYPE

QList<MediaItem> demoCatalog() {
    const QString host = primaryTelegramLinkHost();
    const QString link = host.isEmpty() ? QString() : QStringLiteral("https://%1/your_channel/101").arg(host);

    MediaItem first =
        demoTitle(QStringLiteral("demo-1"), QStringLiteral("Silent Horizon"), MediaType::movie,
                  QStringLiteral("Drama"), QStringLiteral("4K"),
                  QStringLiteral("A calm featured movie card used before Firebase is set up."), 101);
    first.telegramUrl = link;
    first.watchLinks = {MediaLink{QStringLiteral("Server 1"), link}};
    first.downloadLinks = {MediaLink{QStringLiteral("Server 1"), link},
                           MediaLink{QStringLiteral("Server 2"), link}};

    return {first,
            demoTitle(QStringLiteral("demo-2"), QStringLiteral("Neon Harbor"), MediaType::series,
                      QStringLiteral("Sci-Fi"), QStringLiteral("1080p"),
                      QStringLiteral("A series placeholder showing the Firestore schema."), 102),
            demoTitle(QStringLiteral("demo-3"), QStringLiteral("Crimson Alley"), MediaType::movie,
                      QStringLiteral("Action"), QStringLiteral("1080p"),
                      QStringLiteral("A sharp action demo card for dynamic genre sections."), 103)};
}

// ---- CatalogRepository -----------------------------------------------------------------------------

CatalogRepository::CatalogRepository(services::FirebaseAccess firebase)
    : firebase_(std::move(firebase)),
      client_(std::make_shared<const http::HttpClient>(services::catalogStudioClientOptions())) {}

async::Stream<QList<MediaItem>> CatalogRepository::watchMediaList() const {
    const ClientPtr client = client_;
    return cachedCatalogStream<QList<MediaItem>>(
        QStringLiteral("media"), [firebase = firebase_] { return mediaListFallback(firebase); }, [client] { return loadMediaListWith(client, {}); },
        [client](CatalogPublisher<QList<MediaItem>> publish) {
            return loadMediaListWith(client, std::move(publish));
        });
}

async::Stream<QList<PromoBanner>> CatalogRepository::watchPromoBanners() const {
    const ClientPtr client = client_;
    return cachedCatalogStream<QList<PromoBanner>>(QStringLiteral("ads"),
                                                   [firebase = firebase_] { return promoBannersFallback(firebase); },
                                                   [client] { return loadPromoBannersWith(client); });
}

async::Stream<QList<GenreSection>> CatalogRepository::watchGenreSections() const {
    const ClientPtr client = client_;
    return cachedCatalogStream<QList<GenreSection>>(
        QStringLiteral("genre_sections"), [firebase = firebase_] { return genreSectionsFallback(firebase); },
        [client] { return loadGenreSectionsWith(client); });
}

async::Stream<std::optional<MediaItem>> CatalogRepository::watchMediaItem(const QString& id) const {
    const ClientPtr client = client_;
    return cachedCatalogStream<std::optional<MediaItem>>(
        QStringLiteral("media:") + id, [firebase = firebase_, id] { return mediaItemFallback(firebase, id); },
        [client, id] { return loadMediaItemWith(client, id); });
}

QCoro::Task<CatalogPage> CatalogRepository::search(int limit, qint64 offset, std::optional<MediaType> kind,
                                                   std::optional<QString> genre,
                                                   std::optional<QString> query) const {
    return searchWith(client_, limit, offset, kind, std::move(genre), std::move(query));
}

QCoro::Task<QList<QVariantMap>> CatalogRepository::fetchCollection(QString collection,
                                                                   std::optional<MediaType> kind,
                                                                   std::optional<QString> genre,
                                                                   int limit) const {
    return fetchCollectionWith(client_, std::move(collection), kind, std::move(genre), limit);
}

QCoro::Task<QList<MediaItem>> CatalogRepository::loadMediaList(
    CatalogPublisher<QList<MediaItem>> publish) const {
    return loadMediaListWith(client_, std::move(publish));
}

QCoro::Task<QList<PromoBanner>> CatalogRepository::loadPromoBanners() const {
    return loadPromoBannersWith(client_);
}

QCoro::Task<QList<GenreSection>> CatalogRepository::loadGenreSections() const {
    return loadGenreSectionsWith(client_);
}

QCoro::Task<std::optional<MediaItem>> CatalogRepository::loadMediaItem(QString id) const {
    return loadMediaItemWith(client_, std::move(id));
}

}  // namespace solv::catalogue
