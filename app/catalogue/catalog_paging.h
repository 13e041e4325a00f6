// Offset paging of catalogue lists on screen, shared by the listing grids and the search results:
// a first request of 200 titles, then 100 at a time from the offset the server reports.
#pragma once

#include <QList>
#include <QString>

#include "app/media/media_records.h"

namespace solv::catalogue {

inline constexpr int kFirstCatalogPageLimit = 200;
inline constexpr int kNextCatalogPageLimit = 100;
// Continuation requests one list makes at most; a server that always reports more cannot keep the
// app loading without end.
inline constexpr int kMaxCatalogContinuations = 500;

// Where a list stands after its latest answer.
struct CatalogCursor {
    qint64 nextOffset = 0;
    bool hasMore = false;
    int continuations = 0;

    friend bool operator==(const CatalogCursor&, const CatalogCursor&) = default;
};

// The cursor after `page` answered a request at `offset`: the server's next offset, else `offset`
// plus the answer's size (duplicates included). More is followed only while that offset moves
// past `offset` and while the continuations stay within their bound.
[[nodiscard]] CatalogCursor cursorAfter(const CatalogCursor& before, const media::CatalogPage& page, qint64 offset,
                                        bool continuation);

// Appends the titles of `page` whose id is neither in `items` nor earlier in `page`; returns how
// many it appended.
qsizetype appendNewTitles(QList<media::MediaItem>& items, const QList<media::MediaItem>& page);

// The titles whose name contains the trimmed query in any letter case, in order; of titles that
// share an id only the first is considered. Empty for a blank query.
[[nodiscard]] QList<media::MediaItem> localTitleMatches(const QList<media::MediaItem>& titles, const QString& query);

}  // namespace solv::catalogue
