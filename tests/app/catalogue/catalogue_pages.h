// Catalogue pages answered by the test: every request is recorded, and the test settles each
// answer when it chooses, so stale and overlapping answers can be staged without timing.
#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <stdexcept>
#include <vector>

#include "app/media/media_records.h"
#include "platform/async/promise.h"

namespace solv::testing {

// Titles "<prefix><first>" .. "<prefix><first + count - 1>".
inline QList<media::MediaItem> numberedTitles(int first, int count, const QString& prefix = QStringLiteral("t")) {
    QList<media::MediaItem> items;
    for (int i = first; i < first + count; ++i) {
        media::MediaItem item;
        item.id = prefix + QString::number(i);
        item.title = QStringLiteral("Title %1").arg(i);
        items.append(item);
    }
    return items;
}

inline media::CatalogPage catalogPage(QList<media::MediaItem> items, std::optional<qint64> next,
                                          bool more) {
    return {std::move(items), next, more};
}

class ScriptedPages {
public:
    struct Call {
        QString query;
        qint64 offset = 0;
        int limit = 0;
        async::Promise<media::CatalogPage> answer;
    };

    std::vector<Call> calls;

    // A listing loader.
    auto loader() {
        return [this](qint64 offset, int limit) { return record({}, offset, limit); };
    }
    // A search function.
    auto search() {
        return [this](QString query, qint64 offset, int limit) { return record(query, offset, limit); };
    }

    void answer(std::size_t call, media::CatalogPage page) { calls.at(call).answer.setValue(std::move(page)); }
    void fail(std::size_t call) {
        calls.at(call).answer.setException(std::make_exception_ptr(std::runtime_error("no catalogue")));
    }
    // "offset/limit" of every call, in order.
    [[nodiscard]] QStringList requests() const {
        QStringList list;
        for (const Call& call : calls) list.append(QStringLiteral("%1/%2").arg(call.offset).arg(call.limit));
        return list;
    }

private:
    QCoro::Task<media::CatalogPage> record(QString query, qint64 offset, int limit) {
        calls.push_back({std::move(query), offset, limit, {}});
        return calls.back().answer.wait();
    }
};

}  // namespace solv::testing
