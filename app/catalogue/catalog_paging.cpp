/*
 * Pure helpers for paged catalogue lists, with no state of their own. cursorAfter works out where
 * the next request starts and whether to make it, appendNewTitles merges a page into a list by id,
 * and localTitleMatches filters titles already held in memory.
 */
#include "app/catalogue/catalog_paging.h"

#include <QSet>

namespace solv::catalogue {

CatalogCursor cursorAfter(const CatalogCursor& before, const media::CatalogPage& page, qint64 offset,
                          bool continuation) {
    CatalogCursor after;
    // Example: at offset 200 a reply of 100 titles with no next offset gives 300; a server
    // reporting 200 again fails the > offset test, so hasMore is false.
    after.nextOffset = page.nextOffset.value_or(offset + page.items.size());
    after.continuations = continuation ? before.continuations + 1 : 0;
    after.hasMore =
        page.hasMore && after.nextOffset > offset && after.continuations < kMaxCatalogContinuations;
    return after;
}

qsizetype appendNewTitles(QList<media::MediaItem>& items, const QList<media::MediaItem>& page) {
    QSet<QString> ids;
    // The set starts with the ids already held and grows with each appended title, so a title
    // repeated within the page is dropped as well.
    ids.reserve(items.size() + page.size());
    for (const media::MediaItem& item : items) ids.insert(item.id);
    const qsizetype before = items.size();
    for (const media::MediaItem& item : page) {
        if (ids.contains(item.id)) continue;
        ids.insert(item.id);
        items.append(item);
    }
    return items.size() - before;
}

QList<media::MediaItem> localTitleMatches(const QList<media::MediaItem>& titles, const QString& query) {
    // Both sides are lowercased, so "  Star " matches "The STAR".
    const QString needle = query.trimmed().toLower();
    QList<media::MediaItem> matches;
    if (needle.isEmpty()) return matches;
    QSet<QString> seen;
    for (const media::MediaItem& item : titles) {
        if (seen.contains(item.id)) continue;
        seen.insert(item.id);
        if (item.title.toLower().contains(needle)) matches.append(item);
    }
    return matches;
}

}  // namespace solv::catalogue
