#include "app/media/catalog_json.h"
#include "platform/json/json_value.h"

#include <QTest>


using namespace solv::catalogue;
using namespace solv::json;

namespace {

QVariantMap titleMap(const QString& id, const QString& title, const QVariant& createdAt = {}) {
    QVariantMap map{{"title", title}};
    if (!id.isNull()) map.insert("id", id);
    if (createdAt.isValid()) map.insert("createdAt", createdAt);
    return map;
}

QStringList titles(const QList<MediaItem>& items) {
    QStringList list;
    for (const MediaItem& item : items) list << item.title;
    return list;
}

}  // namespace

class CatalogJsonTest : public QObject {
    Q_OBJECT

private slots:
    void decodeLenientJson_data() {
        QTest::addColumn<QVariant>("body");
        QTest::addColumn<QVariant>("expected");

        const QVariant list = QVariantList{qint64(1), "a"};
        QTest::newRow("bytes") << QVariant(QByteArray(R"([1,"a"])")) << list;
        QTest::newRow("JSON in a JSON string with a byte-order mark")
            << QVariant(QString::fromUtf8("\xef\xbb\xbf \"[1,\\\"a\\\"]\" ")) << list;
        QTest::newRow("byte-order marks inside")
            << QVariant(QString::fromUtf8("[1,\xef\xbb\xbf\"a\"]")) << list;
        QTest::newRow("three layers stop after two")
            << QVariant(QByteArray("\"\\\"[1]\\\"\"")) << QVariant(QString("[1]"));
        QTest::newRow("not JSON gives the cleaned text")
            << QVariant(QString::fromUtf8("\xef\xbb\xbf  <html>  ")) << QVariant(QString("<html>"));
        QTest::newRow("empty") << QVariant(QByteArray()) << QVariant(QString(""));
        QTest::newRow("number text") << QVariant(QString(" 42 ")) << QVariant(qint64(42));
        QTest::newRow("already decoded")
            << QVariant(QVariantMap{{"items", list}}) << QVariant(QVariantMap{{"items", list}});
    }

    void decodeLenientJson() {
        QFETCH(QVariant, body);
        QFETCH(QVariant, expected);
        const QVariant decoded = solv::catalogue::decodeLenientJson(body);
        QCOMPARE(decoded.typeId(), expected.typeId());
        QCOMPARE(decoded, expected);
    }

    void parseMediaListKeepsTheFirstOfEachId() {
        const QList<QVariantMap> big{titleMap("a", "A from the large list"), titleMap(QString(), "no id 1"),
                                     titleMap("b", "B")};
        const QList<QVariantMap> small{titleMap("a", "A from the small list"), titleMap(QString(), "no id 2"),
                                       titleMap("", "empty id"), titleMap("c", "C")};
        const QList<MediaItem> items = parseMediaList({big, small});
        QCOMPARE(titles(items), (QStringList{"A from the large list", "no id 1", "B", "C"}));
        QCOMPARE(items.at(1).id, "");
    }

    void parseMediaListSortsNewestFirst() {
        const QList<QVariantMap> list{
            titleMap("1", "undated"),
            titleMap("2", "old", "2020-01-01T00:00:00Z"),
            titleMap("3", "new", "2024-06-01T00:00:00Z"),
            titleMap("4", "unreadable date", "soon"),
            titleMap("5", "middle, other zone", "2022-01-01T05:00:00+05:00"),
        };
        const QStringList sorted = titles(parseMediaList({list}));
        QCOMPARE(sorted.mid(0, 3), (QStringList{"new", "middle, other zone", "old"}));
        QCOMPARE(QSet<QString>(sorted.begin() + 3, sorted.end()),
                 (QSet<QString>{"undated", "unreadable date"}));
    }

    // A number no double holds spoils only its field: the page and the rest of each title stay.
    void numbersTooLargeSpoilOnlyTheirField() {
        const QByteArray body = R"({"items":[
            {"id":"a","title":1e400,"quality":-1e400,"telegramMessageId":99999999999999999999999,
             "episodes":[{"label":"One","seasonNumber":-1e400},{"label":"Two","seasonNumber":2}]},
            {"id":"b","title":"B","telegramMessageId":1e400,"extra":-1e400,"genres":["Drama",1e400]},
            {"id":"c","title":"C","telegramMessageId":7,"description":123456789012345678901234567890e300}
        ]})";
        const QVariantMap page = solv::catalogue::decodeLenientJson(QVariant(body)).toMap();
        QList<QVariantMap> maps;
        for (const QVariant& element : page.value("items").toList()) maps.append(element.toMap());
        QCOMPARE(maps.size(), 3);
        const QList<MediaItem> items = parseMediaList({maps});
        QCOMPARE(titles(items), (QStringList{"Untitled", "B", "C"}));
        QCOMPARE(items.at(0).quality, "HD");
        QCOMPARE(items.at(0).telegramMessageId, std::nullopt);
        QCOMPARE(items.at(0).episodes.size(), 2);
        QCOMPARE(items.at(0).episodes.at(0).seasonNumber, 1);
        QCOMPARE(items.at(0).episodes.at(1).seasonNumber, 2);
        QCOMPARE(items.at(1).telegramMessageId, std::nullopt);
        QCOMPARE(items.at(1).genres, QStringList{"Drama"});
        QCOMPARE(items.at(2).telegramMessageId, std::optional<qint64>(7));
        QCOMPARE(items.at(2).description, "");
    }

    void parseMediaListOfNothing() {
        QVERIFY(parseMediaList({}).isEmpty());
        QVERIFY(parseMediaList({{}, {}}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(CatalogJsonTest)
#include "catalog_json_test.moc"
