#include "app/media/catalog_json.h"

#include "platform/json/json_value.h"
#include "platform/json/lenient.h"

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <exception>

namespace solv::catalogue {

using namespace solv::json;

QVariant decodeLenientJson(const QVariant& body) {
    QVariant value = body;
    for (int round = 0; round < 2; ++round) {
        QString text;
        if (value.typeId() == QMetaType::QString) {
            text = value.toString();
        } else if (value.typeId() == QMetaType::QByteArray) {
            text = QString::fromUtf8(value.toByteArray());
        } else {
            break;
        }
        text.remove(QChar(0xFEFF));
        text = text.trimmed();
        const std::optional<QVariant> decoded = json::parseJson(text.toUtf8());
        if (!decoded) return text;
        value = *decoded;
    }
    return value;
}

QList<MediaItem> parseMediaList(const QList<QList<QVariantMap>>& lists) {
    QList<MediaItem> items;
    QSet<QString> seen;
    for (const QList<QVariantMap>& list : lists) {
        for (const QVariantMap& map : list) {
            const QString id = textOf(map, QStringLiteral("id"));
            if (seen.contains(id)) continue;
            seen.insert(id);
            try {
                items.append(MediaItem::fromMap(id, map));
            } catch (const std::exception& error) {
                qDebug().noquote() << QStringLiteral("Skipping malformed VPS media item: ") +
                                          QString::fromUtf8(error.what());
            }
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const MediaItem& a, const MediaItem& b) {
        if (!a.createdAt) return false;
        if (!b.createdAt) return true;
        return *a.createdAt > *b.createdAt;
    });
    return items;
}

}  // namespace solv::catalogue
