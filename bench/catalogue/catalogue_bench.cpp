// Time to turn one catalogue reply of 10,000 compact titles into the sorted title list
// (readTitleReply, then mergeTitleLists) and free it, against QJsonDocument::fromJson of the same
// bytes and freeing that document, measured in the same run. Freeing is timed on both sides: left
// out, it would land in the other side's next run.
//
//   catalogue_bench [--runs N] [--titles N]
#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/media/catalog_json.h"

namespace {

using Clock = std::chrono::steady_clock;

// A reply as the studio API sends it for compact titles: every list field a title may carry,
// no episodes.
QByteArray compactReply(int titles) {
    QByteArray body = "{\"items\":[";
    for (int i = 0; i < titles; ++i) {
        // Every title except the first is preceded by a comma, keeping the array valid JSON.
        if (i) body += ',';
        const QByteArray n = QByteArray::number(i);
        // Each field is derived from i: every third title (i % 3 == 0) is a series, the second
        // genre cycles through 17 values, and the month and day are 1 + i % 12 and 1 + i % 28,
        // zero-padded. For example, i = 13 gives a movie created on the 14th of month 02. Days
        // stop at 28, so every date is valid.
        body += "{\"id\":\"title-" + n + "\",\"title\":\"Title number " + n + "\",\"type\":\"" +
                (i % 3 ? "movie" : "series") + "\",\"genres\":[\"Drama\",\"Genre " +
                QByteArray::number(i % 17) +
                "\"],\"quality\":\"1080p\",\"description\":\"A description of title " + n +
                " that is about as long as the catalogue's usual "
                "ones.\",\"posterUrl\":\"https://media.example/p/" +
                n + ".jpg\",\"telegramUrl\":\"https://links.example/channel/" + n +
                "\",\"telegramChat\":\"@channel\",\"telegramMessageId\":" + n +
                ",\"watchLinks\":[{\"label\":\"Server 1\",\"url\":\"https://links.example/w/" + n +
                "\"}],\"downloadLinks\":[{\"label\":\"Server 1\",\"url\":\"https://links.example/d/" + n +
                "\"}],\"createdAt\":\"2024-" + QByteArray::number(1 + i % 12).rightJustified(2, '0') + "-" +
                QByteArray::number(1 + i % 28).rightJustified(2, '0') + "T10:00:00Z\"}";
    }
    // The paging fields report that no further page follows.
    body += "],\"next_offset\":null,\"has_more\":false}";
    return body;
}

// Takes its argument by value, so sorting leaves the caller's order alone. With an even count it
// averages the two middle values: {3, 1, 2, 4} gives 2.5. Callers always pass at least one value
// because runs is at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Measured runs (default 7)."),
                                        QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption titlesOption(QStringLiteral("titles"),
                                          QStringLiteral("Titles in the reply (default 10000)."),
                                          QStringLiteral("n"), QStringLiteral("10000"));
    parser.addOption(runsOption);
    parser.addOption(titlesOption);
    parser.process(app);
    bool runsValid = false;
    bool titlesValid = false;
    const int runs = parser.value(runsOption).toInt(&runsValid);
    const int titles = parser.value(titlesOption).toInt(&titlesValid);
    // toInt fails on anything that is not a whole number, and zero or negative counts are rejected
    // too. Exit code 2 keeps bad arguments apart from the count mismatch, which exits with 1.
    if (!runsValid || runs < 1 || !titlesValid || titles < 1) {
        std::fprintf(stderr, "catalogue_bench: --runs and --titles want whole numbers of at least 1\n");
        return 2;
    }

    const QByteArray body = compactReply(titles);
    std::vector<double> listMs;
    std::vector<double> baselineMs;
    // Holds the count of the last checked run, for the report.
    qsizetype checked = 0;
    // One unmeasured round of each warms caches and allocators.
    for (int run = 0; run <= runs; ++run) {
        qsizetype listed = 0;
        Clock::time_point start = Clock::now();
        {
            // Both calls sit inside the braces, so the reply and the merged list are destroyed
            // before the clock is read.
            solv::media::TitleReply reply = solv::media::readTitleReply(body, titles);
            const QList<solv::media::MediaItem> list =
                solv::media::mergeTitleLists({std::move(reply.items)});
            listed = list.size();
        }
        const double listTime = millisecondsSince(start);

        bool isObject = false;
        start = Clock::now();
        {
            const QJsonDocument document = QJsonDocument::fromJson(body);
            isObject = document.isObject();
        }
        const double baselineTime = millisecondsSince(start);

        // Every round, the warm-up included, must yield exactly the requested number of titles and
        // a JSON object. Otherwise one side read less than the other and the times would not
        // compare.
        if (listed != titles || !isObject) {
            std::fprintf(stderr, "catalogue_bench: read %lld titles of %d\n", static_cast<long long>(listed),
                         titles);
            return 1;
        }
        checked = listed;
        if (run == 0) continue;
        listMs.push_back(listTime);
        baselineMs.push_back(baselineTime);
    }

    // Above 1 the ratio means the title list is slower than the plain parse: 30 ms against 20 ms
    // prints 1.50. The vectors hold runs entries, so min_element always has something to point at.
    const double listMedian = median(listMs);
    const double baselineMedian = median(baselineMs);
    std::printf("catalogue: %lld titles, %lld bytes, %d runs\n", static_cast<long long>(checked),
                static_cast<long long>(body.size()), runs);
    std::printf(
        "catalogue: title list median %.2f ms (min %.2f), QJsonDocument::fromJson median %.2f ms (min %.2f), "
        "ratio %.2f\n",
        listMedian, *std::min_element(listMs.begin(), listMs.end()), baselineMedian,
        *std::min_element(baselineMs.begin(), baselineMs.end()), listMedian / baselineMedian);
    return 0;
}
