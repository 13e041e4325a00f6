// The poster pipeline for view tests of pages that draw thumbnails: a memory cache, a resolver
// over settings the test gives (no document read), and a disk cache in a folder of its own.
#pragma once

#include <QDir>
#include <QQmlEngine>
#include <QUuid>
#include <QVariantMap>

#include <chrono>

#include "app/media/poster_images.h"
#include "app/media/poster_url_resolver.h"
#include "app/media/poster_view_services.h"
#include "app/ui/view_services.h"
#include "platform/imagecache/image_cache.h"

namespace solv::testing {

struct PosterStandIns {
    // `settings`: the fields of the settings document that publishes the media cache base.
    explicit PosterStandIns(QVariantMap settings = {})
        : urls([settings]() -> QCoro::Task<QVariantMap> { co_return settings; }) {}
    ~PosterStandIns() { QDir(cache.folder()).removeRecursively(); }
    PosterStandIns(const PosterStandIns&) = delete;
    PosterStandIns& operator=(const PosterStandIns&) = delete;

    void provideTo(QQmlEngine& engine) { ui::provideViewServices(engine, services); }

    media::PosterMemoryCache memory;
    media::PosterUrlResolver urls;
    imagecache::CacheManager cache{imagecache::CacheConfig{
        QStringLiteral("posterTest-") + QUuid::createUuid().toString(QUuid::Id128), std::chrono::hours(1), 100}};
    media::PosterViewServices services{memory, urls, cache};
};

}  // namespace solv::testing
