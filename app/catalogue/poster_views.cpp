#include "app/catalogue/poster_views.h"

#include <QPainter>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/catalogue/catalogue_services.h"
#include "app/catalogue/poster_images.h"
#include "app/catalogue/poster_url_resolver.h"
#include "app/ui/rounded_shapes.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/async/worker.h"

namespace solv::catalogue {

namespace {

// Decoding runs on the thread pool so that rows of posters do not stall the UI thread; the
// result is handed back on the UI thread.
QCoro::Task<QImage> decodeOffThread(std::function<QImage()> decode) {
    return async::onWorker(std::move(decode));
}

}  // namespace

PosterPicture::PosterPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PosterPicture::setBase64(const QString& base64) {
    if (base64 == base64_) return;
    base64_ = base64;
    emit base64Changed();
    scheduleRestart();
}

void PosterPicture::setUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    emit urlChanged();
    scheduleRestart();
}

void PosterPicture::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

void PosterPicture::paint(QPainter* painter) {
    if (image_.isNull()) return;
    shell::paintCoverImage(*painter, boundingRect(), image_, radius_);
}

void PosterPicture::classBegin() {
    QQuickPaintedItem::classBegin();
    services_ = &shell::viewServices<CatalogueViewServices>(this);
}

void PosterPicture::componentComplete() {
    QQuickPaintedItem::componentComplete();
    restart();
}

// The text and the URL usually change together; one restart serves both.
void PosterPicture::scheduleRestart() {
    if (!isComponentComplete() || restartQueued_) return;
    restartQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        restartQueued_ = false;
        restart();
    });
}

void PosterPicture::restart() {
    ++request_;
    ++attempt_;
    decoding_ = loading_ = resolving_ = false;
    ownUrlFailed_ = false;
    currentUrl_.clear();
    ownUrl_ = url_.trimmed();
    image_ = QImage();
    origin_ = None;
    update();

    if (auto bytes = decodeBase64Poster(base64_, services_->posterMemory)) {
        decoding_ = true;
        emit stateChanged();
        async::detach(decodeMemory(this, request_, std::move(*bytes)), "Poster decoding");
        return;
    }
    continueWithUrl();
}

QCoro::Task<void> PosterPicture::decodeMemory(QPointer<PosterPicture> self, quint64 request,
                                              QByteArray bytes) {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    std::function<QImage()> decode = [bytes] { return decodePosterImage(bytes); };
    QImage image = co_await decodeOffThread(std::move(decode));
    if (!self || self->request_ != request) co_return;
    self->memoryDecoded(std::move(image));
}

void PosterPicture::memoryDecoded(QImage image) {
    decoding_ = false;
    if (!image.isNull()) {
        show(std::move(image), Memory);
        return;
    }
    // Bytes that are no picture count as no base64 poster at all.
    continueWithUrl();
}

void PosterPicture::continueWithUrl() {
    // Only web posters are fetched: a file path, a network path or another scheme would make the
    // cache read local files or reach other servers.
    if (!isWebPosterUrl(ownUrl_)) {
        emit stateChanged();
        return;
    }
    if (const auto known = services_->posterUrls.resolveNow(ownUrl_)) {
        startAttempt(known->trimmed().isEmpty() ? ownUrl_ : *known);
        return;
    }
    // Until the resolver answers, the poster's own URL is loaded.
    resolving_ = true;
    async::detach(followResolver(this, request_, ownUrl_), "Poster URL resolution");
    startAttempt(ownUrl_);
}

QCoro::Task<void> PosterPicture::followResolver(QPointer<PosterPicture> self, quint64 request, QString url) {
    const QString resolved = co_await self->services_->posterUrls.resolve(url);
    if (!self || self->request_ != request) co_return;
    self->resolved(resolved);
}

void PosterPicture::resolved(const QString& url) {
    resolving_ = false;
    // A blank answer, or the URL already chosen, changes nothing.
    if (url.trimmed().isEmpty() || url == currentUrl_ || (url == ownUrl_ && ownUrlFailed_)) {
        emit stateChanged();
        return;
    }
    // The answer wins over the poster's own URL, also when that one is drawn already: posters go
    // through the media cache. The placeholder shows while the answer loads.
    image_ = QImage();
    origin_ = None;
    update();
    startAttempt(url);
}

void PosterPicture::startAttempt(const QString& url) {
    ++attempt_;
    currentUrl_ = url;
    if (!isWebPosterUrl(url)) {
        attemptFinished(url, QImage());
        return;
    }
    loading_ = true;
    emit stateChanged();
    async::detach(loadWeb(this, attempt_, url), "Poster loading");
}

QCoro::Task<void> PosterPicture::loadWeb(QPointer<PosterPicture> self, quint64 attempt, QString url) {
    QImage image;
    // Owned by the start-up, it outlives every poster.
    imagecache::CacheManager& cache = self->services_->posterCache;
    try {
        const QString path = co_await cache.getFile(url);
        if (!self || self->attempt_ != attempt) co_return;
        std::function<QImage()> decode = [path] { return readPosterImageFile(path); };
        image = co_await decodeOffThread(std::move(decode));
        // A stored file that is no picture would fail the same way for 30 days.
        if (image.isNull()) cache.removeFile(url);
    } catch (...) {
        // A failed download: the retry rule below decides what comes next.
    }
    if (!self || self->attempt_ != attempt) co_return;
    self->attemptFinished(url, std::move(image));
}

void PosterPicture::attemptFinished(const QString& url, QImage image) {
    loading_ = false;
    if (!image.isNull()) {
        show(std::move(image), Web);
        return;
    }
    if (url == ownUrl_) ownUrlFailed_ = true;
    const auto retry = ownUrlFailed_ ? std::nullopt : posterRetryUrl(url, ownUrl_);
    if (retry) {
        startAttempt(*retry);
        return;
    }
    emit stateChanged();
}

void PosterPicture::show(QImage image, Origin origin) {
    image_ = std::move(image);
    origin_ = origin;
    update();
    emit stateChanged();
}

}  // namespace solv::catalogue
