#include "app/media/poster_views.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTimer>

#include <atomic>

#include <functional>
#include <memory>

#include "app/media/poster_images.h"
#include "app/media/poster_url_resolver.h"
#include "app/media/poster_view_services.h"
#include "app/ui/rounded_shapes.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/async/worker.h"
#include "platform/system/heap.h"

namespace solv::media {

namespace {

std::atomic<qint64> livePictureBytes{0};

}  // namespace

PosterPicture::PosterPicture(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

PosterPicture::~PosterPicture() {
    livePictureBytes -= shownBytes_;
}

qint64 PosterPicture::pictureBytes() {
    return livePictureBytes;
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
    scheduleRefit();
}

void PosterPicture::setCapBase64(bool cap) {
    if (cap == capBase64_) return;
    capBase64_ = cap;
    emit capBase64Changed();
    scheduleRestart();
}

void PosterPicture::classBegin() {
    QQuickItem::classBegin();
    services_ = &ui::viewServices<PosterViewServices>(this);
}

void PosterPicture::componentComplete() {
    QQuickItem::componentComplete();
    restart();
}

PosterPicture::Box PosterPicture::box() const {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : qApp->devicePixelRatio();
    return {(size() * ratio).toSize(), radius_ * ratio};
}

QSGNode* PosterPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (pictureChanged_) {
        pictureChanged_ = false;
        // A fresh node owns the new texture; the old one goes with its node.
        delete node;
        node = nullptr;
        if (!picture_.isNull()) {
            node = window()->createImageNode();
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
            node->setTexture(window()->createTextureFromImage(picture_, QQuickWindow::TextureHasAlphaChannel));
            node->setSourceRect(QRectF(QPointF(0, 0), picture_.size()));
            picture_ = QImage();
        }
    } else if (!node && origin_ != None) {
        // The scene graph dropped the texture: the picture is made again from its source.
        QMetaObject::invokeMethod(this, &PosterPicture::scheduleRefit, Qt::QueuedConnection);
    }
    if (node) node->setRect(boundingRect());
    return node;
}

void PosterPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size()) return;
    update();
    scheduleRefit();
}

void PosterPicture::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if ((change == ItemSceneChange && value.window) || change == ItemDevicePixelRatioHasChanged)
        scheduleRefit();
}

// Called when the item leaves its window: the texture goes with the node.
void PosterPicture::releaseResources() {
    QQuickItem::releaseResources();
    if (pictureChanged_) return;
    livePictureBytes -= shownBytes_;
    shownBytes_ = 0;
    shownBox_ = Box{};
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
    decoding_ = loading_ = resolving_ = refitting_ = false;
    ownUrlFailed_ = false;
    currentUrl_.clear();
    ownUrl_ = url_.trimmed();
    origin_ = None;
    clearPicture();

    const bool base64Allowed = !capBase64_ || base64PosterFits(base64_, services_->posterMemory.limitBytes());
    if (auto bytes = base64Allowed ? decodeBase64Poster(base64_, services_->posterMemory) : std::nullopt) {
        decoding_ = true;
        emit stateChanged();
        async::detach(decodeMemory(this, request_, std::move(*bytes), box()), "Poster decoding");
        return;
    }
    continueWithUrl();
}

// Decoding and cutting to the box run on the thread pool so that rows of posters do not stall
// the UI thread; the result is handed back on the UI thread.
QCoro::Task<PosterPicture::Decoded> PosterPicture::decodeOffThread(std::function<QImage(QSize)> read,
                                                                   Box box) {
    std::function<Decoded()> work = [read = std::move(read), box] {
        // An item not laid out yet still learns whether its source is a picture, cheaply.
        const QImage image = read(box.pixels.isEmpty() ? QSize(1, 1) : box.pixels);
        if (image.isNull()) return Decoded{};
        return Decoded{true, ui::coverPicture(image, box.pixels, box.radius)};
    };
    Decoded decoded = co_await async::onWorker(std::move(work));
    // Reading and cutting leave freed blocks among the pictures kept; once the posters settle,
    // those pages go back.
    system::returnFreeHeapPagesWhenQuiet();
    co_return decoded;
}

QCoro::Task<void> PosterPicture::decodeMemory(QPointer<PosterPicture> self, quint64 request,
                                              QByteArray bytes, Box box) {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    std::function<QImage(QSize)> read = [bytes](QSize pixels) { return decodePosterImage(bytes, pixels); };
    Decoded decoded = co_await decodeOffThread(std::move(read), box);
    if (!self || self->request_ != request) co_return;
    self->memoryDecoded(std::move(decoded), box);
}

void PosterPicture::memoryDecoded(Decoded decoded, Box box) {
    decoding_ = false;
    if (decoded.valid) {
        show(std::move(decoded.picture), box, Memory);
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
    origin_ = None;
    clearPicture();
    startAttempt(url);
}

void PosterPicture::startAttempt(const QString& url) {
    ++attempt_;
    refitting_ = false;
    currentUrl_ = url;
    if (!isWebPosterUrl(url)) {
        attemptFinished(url, Decoded{}, Box{});
        return;
    }
    loading_ = true;
    emit stateChanged();
    async::detach(loadWeb(this, attempt_, url), "Poster loading");
}

QCoro::Task<void> PosterPicture::loadWeb(QPointer<PosterPicture> self, quint64 attempt, QString url) {
    Decoded decoded;
    Box box;
    // Owned by the start-up, it outlives every poster.
    imagecache::CacheManager& cache = self->services_->posterCache;
    try {
        const QString path = co_await cache.getFile(url);
        if (!self || self->attempt_ != attempt) co_return;
        box = self->box();
        std::function<QImage(QSize)> read = [path](QSize pixels) { return readPosterImageFile(path, pixels); };
        decoded = co_await decodeOffThread(std::move(read), box);
        // A stored file that is no picture would fail the same way for 30 days.
        if (!decoded.valid) cache.removeFile(url);
    } catch (...) {
        // A failed download: the retry rule below decides what comes next.
    }
    if (!self || self->attempt_ != attempt) co_return;
    self->attemptFinished(url, std::move(decoded), box);
}

void PosterPicture::attemptFinished(const QString& url, Decoded decoded, Box box) {
    loading_ = false;
    if (decoded.valid) {
        show(std::move(decoded.picture), box, Web);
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

void PosterPicture::show(QImage picture, Box box, Origin origin) {
    origin_ = origin;
    setPicture(std::move(picture), box);
    emit stateChanged();
    // The item may have changed its size while the picture was made.
    scheduleRefit();
}

void PosterPicture::setPicture(QImage picture, Box box) {
    const qint64 bytes = picture.sizeInBytes();
    livePictureBytes += bytes - shownBytes_;
    shownBytes_ = bytes;
    picture_ = std::move(picture);
    shownBox_ = box;
    pictureChanged_ = true;
    update();
}

void PosterPicture::clearPicture() {
    setPicture(QImage(), Box{});
}

// A picture shown at another size than the item's is made again from its source, one at a time:
// the base64 text (through the memory cache) or the disk cache's file of the URL it came from.
void PosterPicture::scheduleRefit() {
    if (origin_ == None || refitting_ || !isComponentComplete() || box() == shownBox_) return;
    refitting_ = true;
    emit stateChanged();
    async::detach(refit(this, request_, box()), "Poster refitting");
}

QCoro::Task<void> PosterPicture::refit(QPointer<PosterPicture> self, quint64 request, Box box) {
    const quint64 attempt = self->attempt_;
    Decoded decoded;
    try {
        if (self->origin_ == Memory) {
            if (auto bytes = decodeBase64Poster(self->base64_, self->services_->posterMemory)) {
                std::function<QImage(QSize)> read = [bytes = std::move(*bytes)](QSize pixels) {
                    return decodePosterImage(bytes, pixels);
                };
                decoded = co_await decodeOffThread(std::move(read), box);
            }
        } else {
            const QString url = self->currentUrl_;
            imagecache::CacheManager& cache = self->services_->posterCache;
            const QString path = co_await cache.getFile(url);
            if (!self || self->request_ != request || self->attempt_ != attempt) co_return;
            std::function<QImage(QSize)> read = [path](QSize pixels) { return readPosterImageFile(path, pixels); };
            decoded = co_await decodeOffThread(std::move(read), box);
        }
    } catch (...) {
        // The picture shown stays, stretched.
    }
    if (!self || self->request_ != request || self->attempt_ != attempt) co_return;
    self->refitting_ = false;
    if (decoded.valid)
        self->setPicture(std::move(decoded.picture), box);
    else
        self->shownBox_ = box;  // nothing better to show for this box: no retry until it changes
    emit self->stateChanged();
    self->scheduleRefit();
}

}  // namespace solv::media
