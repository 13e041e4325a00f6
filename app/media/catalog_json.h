// Reading catalogue replies: bodies that may be JSON wrapped in a JSON string, and lists of title
// maps that may repeat a title.
#pragma once

#include "app/media/media_records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QVariant>
#include <QVariantMap>

namespace solv::media {

// While the value is a text (QString, or QByteArray as UTF-8), at most twice: drop every U+FEFF,
// trim, and decode it as JSON; a text that does not decode is returned cleaned. Anything already
// decoded is returned unchanged.
[[nodiscard]] QVariant decodeLenientJson(const QVariant& body);

// Titles from all maps of all lists, the first map of each id winning (the empty id included),
// newest createdAt first and undated titles last.
[[nodiscard]] QList<MediaItem> parseMediaList(const QList<QList<QVariantMap>>& lists);

// The same from titles already read, each title's id being the text of its map's "id".
[[nodiscard]] QList<MediaItem> mergeTitleLists(const QList<QList<MediaItem>>& lists);
// The same, moving the titles out of lists no one else holds.
[[nodiscard]] QList<MediaItem> mergeTitleLists(QList<QList<MediaItem>>&& lists);
// The same for one list, which `mergeTitleLists({std::move(list)})` picks: a braced list of lists
// would hold a copy of it, and its titles could not be moved.
[[nodiscard]] QList<MediaItem> mergeTitleLists(QList<MediaItem>&& items);

// A reply carrying titles: a list, or a map whose "items" is a list.
struct TitleReply {
    bool valid = false;
    // The map elements among the first `limit` of the list, as titles with the text of their "id".
    QList<MediaItem> items;
    // "next_offset" and "has_more" of a map reply, as decoded; invalid otherwise.
    QVariant nextOffset;
    QVariant hasMore;
    // The decoded body of a reply that is not valid, for the log.
    QVariant body;

    friend bool operator==(const TitleReply&, const TitleReply&) = default;
};

// The start of the debug line written for a title that cannot be read.
inline constexpr char kSkippedMediaItem[] = "Skipping malformed VPS media item: ";

// A reply body read with the rules of decodeLenientJson. Plain JSON is read straight into titles;
// anything the fast reader is unsure of goes through decodeLenientJson.
[[nodiscard]] TitleReply readTitleReply(const QByteArray& body, qsizetype limit,
                                        const char* skipNotice = kSkippedMediaItem);

// The fast reader alone: none when it is unsure, and readTitleReply then decodes the body.
[[nodiscard]] std::optional<TitleReply> readPlainTitleReply(QByteArrayView body, qsizetype limit,
                                                            const char* skipNotice = kSkippedMediaItem);

// Frees the parser and copy kept for the next reply read by readPlainTitleReply (several times the
// largest reply read since); the next reply then makes new ones. For when a load is done.
void releaseReplyBuffers();

// The reply of a body already decoded.
[[nodiscard]] TitleReply titleReplyOf(const QVariant& decoded, qsizetype limit,
                                      const char* skipNotice = kSkippedMediaItem);

}  // namespace solv::media
