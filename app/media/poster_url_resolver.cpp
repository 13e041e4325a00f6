/*
 * Resolves each poster URL once: non-web URLs answer as themselves, and web URLs wait for the
 * media cache base and are rewritten to its proxy unless they already start with it. The base
 * comes from the settings reader, started by the first URL that needs it through a promise that
 * later callers wait on; a failed read leaves an empty base. Concurrent requests for one URL share
 * a single flight, and every answer is kept in a map that resolveNow reads without waiting.
 */
#include "app/media/poster_url_resolver.h"

#include <stdexcept>

#include "app/media/poster_images.h"
#include "app/services/vps_document_mirror.h"
#include "platform/async/promise.h"
#include "platform/async/single_flight.h"
#include "platform/firebase/firestore.h"

namespace solv::media {

struct PosterUrlResolver::State {
    SettingsReader reader;
    // Read once, by the first URL that needs it, and kept.
    std::optional<async::Promise<QString>> base;
    std::optional<QString> baseValue;
    async::KeyedSingleFlight<QString, QString> pending;
    // Answers keyed by the trimmed URL, kept as long as the state lives.
    QHash<QString, QString> settled;
};

namespace {

using State = PosterUrlResolver::State;

QCoro::Task<QString> readBase(std::shared_ptr<State> state) {
    QString base;
    try {
        const QVariantMap fields = co_await state->reader();
        base = mediaCacheBaseFromSettings(fields);
    } catch (...) {
        // Without the settings posters load from their own URLs for the rest of the process.
    }
    // Stored before returning so that resolveNow can rewrite later URLs without waiting.
    state->baseValue = base;
    co_return base;
}

QCoro::Task<QString> answer(QString url) {
    co_return url;
}

QString rewriteWithBase(const QString& url, const QString& base) {
    // The prefix test keeps a URL that already points at the proxy from being wrapped again.
    if (base.isEmpty() || url.startsWith(base)) return url;
    return buildPosterProxyUrl(base, url);
}

QCoro::Task<QString> settle(std::shared_ptr<State> state, QString url) {
    // Only the first settle creates the promise and starts the read; later ones wait on that same
    // promise.
    if (!state->base) {
        state->base.emplace();
        state->base->settleFrom(readBase(state));
    }
    const QString base = co_await state->base->wait();
    const QString resolved = rewriteWithBase(url, base);
    state->settled.insert(url, resolved);
    co_return resolved;
}

}  // namespace

PosterUrlResolver::PosterUrlResolver(SettingsReader reader) : d(std::make_shared<State>()) {
    d->reader = std::move(reader);
}

std::optional<QString> PosterUrlResolver::resolveNow(const QString& url) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) return QString();
    if (const auto found = d->settled.constFind(trimmed); found != d->settled.constEnd()) return *found;
    // A flight for this URL is under way, so the caller has to wait through resolve.
    if (d->pending.isRunning(trimmed)) return std::nullopt;
    QString resolved;
    if (!isWebPosterUrl(trimmed)) {
        resolved = trimmed;
    } else if (d->baseValue) {
        resolved = rewriteWithBase(trimmed, *d->baseValue);
    } else {
        // A web URL cannot be answered before the base is known.
        return std::nullopt;
    }
    d->settled.insert(trimmed, resolved);
    return resolved;
}

QCoro::Task<QString> PosterUrlResolver::resolve(QString url) {
    if (auto known = resolveNow(url)) return answer(*known);
    const QString trimmed = url.trimmed();
    // The lambda holds the state by shared pointer, which keeps it alive while settle runs.
    const std::shared_ptr<State> state = d;
    return d->pending.run(trimmed, [state, trimmed] { return settle(state, trimmed); });
}

std::optional<QString> PosterUrlResolver::mediaCacheBase() const {
    return d->baseValue;
}

namespace {

QCoro::Task<QVariantMap> readSettingsFromFirestore(services::FirebaseAccess firebase) {
    firebase::FirebaseFirestore* firestore = firebase.firestore();
    // The exception reaches readBase, which treats it as no proxy.
    if (!firestore) throw std::runtime_error("Firestore is not available");
    const firebase::DocumentSnapshot snapshot =
        co_await firestore->doc(QString::fromLatin1(kPosterSettingsDocument)).get();
    co_return QVariantMap(snapshot.data);
}

QCoro::Task<QVariantMap> readPosterSettings(services::VpsDocumentMirror& mirror,
                                            services::FirebaseAccess firebase) {
    // Named first: g++ 12 miscompiles a capturing lambda made inside a co_await expression.
    services::VpsDocumentMirror::FirestoreFallback fallback = [firebase] {
        return readSettingsFromFirestore(firebase);
    };
    co_return co_await mirror.readDocument(QString::fromLatin1(kPosterSettingsDocument), std::move(fallback));
}

}  // namespace

PosterUrlResolver::SettingsReader posterSettingsReader(services::VpsDocumentMirror& mirror,
                                                       services::FirebaseAccess firebase) {
    // The mirror is captured by reference and the Firebase access by copy.
    return [&mirror, firebase] { return readPosterSettings(mirror, firebase); };
}

}  // namespace solv::media
