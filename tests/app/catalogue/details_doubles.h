// Test doubles and records shared by the details model's and the episodes panel's tests: a
// saved-copy finder that can fail or hold its answer, and a media action that records requests.
#pragma once

#include <QList>
#include <QString>

#include <stdexcept>

#include "app/catalogue/title_details.h"
#include "platform/async/promise.h"

namespace solv::testing {

using namespace solv::catalogue;
using namespace solv::media;
using solv::async::Promise;

// Brace-initialises the pair, so the label goes to the first field of MediaLink and the URL to the
// second.
inline MediaLink link(const QString& label, const QString& url) {
    return {label, url};
}

// The media-action tests check that the ingest base URL, chat "chan" and message id 42 set here
// reach the request. The link lists are moved in, so callers pass temporaries.
inline MediaItem film(QList<MediaLink> watch = {}, QList<MediaLink> download = {}) {
    MediaItem item;
    item.id = QStringLiteral("film-1");
    item.title = QStringLiteral("Quiet Tide");
    item.watchLinks = std::move(watch);
    item.downloadLinks = std::move(download);
    item.ingestBaseUrl = QStringLiteral("https://ingest.example");
    item.telegramChat = QStringLiteral("chan");
    item.telegramMessageId = 42;
    return item;
}

// Only the season, label and links are set; every other episode field keeps its default.
inline MediaEpisode episode(int season, const QString& label, QList<MediaLink> watch, QList<MediaLink> download = {}) {
    MediaEpisode e;
    e.seasonNumber = season;
    e.label = label;
    e.watchLinks = std::move(watch);
    e.downloadLinks = std::move(download);
    return e;
}

// Built on film(), so a series keeps film's ingest URL, chat and message id. Only id, title, type
// and episodes change. The panel's tile keys such as "episode-series-1-1-0" start from the id
// "series-1".
inline MediaItem series(QList<MediaEpisode> episodes) {
    MediaItem item = film();
    item.id = QStringLiteral("series-1");
    item.title = QStringLiteral("Neon Harbor");
    item.type = MediaType::series;
    item.episodes = std::move(episodes);
    return item;
}

inline const QString kW1 = QStringLiteral("https://w1.example/v");
inline const QString kW2 = QStringLiteral("https://w2.example/v");
inline const QString kW3 = QStringLiteral("https://w3.example/v");
inline const QString kD1 = QStringLiteral("https://d1.example/v");

// Matches a request only by its url, so any request whose URL is in savedUrls counts as saved,
// whatever its other fields.
struct FakeFinder : SavedCopyFinder {
    QList<QString> savedUrls;  // saved whatever the rest of the request
    bool fail = false;
    bool hold = false;
    QList<QList<SourceRequest>> asked;
    QList<Promise<QList<SourceRequest>>> pending;

    QCoro::Task<QList<SourceRequest>> findSavedCopies(QList<SourceRequest> requests) override {
        // Recorded before the fail check, so a failing call still shows up in asked.
        asked.append(requests);
        if (fail) throw std::runtime_error("index unreadable");
        QList<SourceRequest> answer;
        for (const auto& request : requests)
            if (savedUrls.contains(request.url)) answer.append(request);
        // With hold set, the filtered answer is dropped: the coroutine waits on a promise kept in
        // pending and returns whatever the test resolves it with.
        if (!hold) co_return answer;
        Promise<QList<SourceRequest>> promise;
        pending.append(promise);
        co_return co_await promise.wait();
    }
};

struct FakeStarter : MediaActionStarter {
    QList<MediaActionRequest> started;
    QCoro::Task<void> startMediaAction(MediaActionRequest request) override {
        // Each request is kept in call order and the task finishes at once, so tests read started
        // right after a press settles.
        started.append(std::move(request));
        co_return;
    }
};

}  // namespace solv::testing
