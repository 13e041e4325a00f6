// Memory at its peak while a server that pages without end is followed to the paging bound, and
// held after, for the three loads that page (promo banners, genre sections, and the genre pass of
// the title list), against the bytes the records they return keep. Each page carries titles and subtitles
// longer than the records' bounds, so whatever of a page stays beyond its records shows.
//
//   paging_bench [--text N] [--per-page N]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>

#include <cstdio>
#include <exception>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/catalogue/catalog_cache.h"
#include "app/catalogue/catalog_repository.h"
#include "app/services/studio_clients.h"
#include "tests/support/coro_wait.h"
#include "tests/support/standin_process.h"

using namespace solv;

namespace {

// Heap bytes in use, mapped blocks included; -1 where the allocator does not say.
qint64 heapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

// A field of /proc/self/status in KiB (VmRSS now, VmHWM its peak), or -1.
qint64 statusKib(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The heap bytes of a text: its UTF-16 units and the header of its block.
qint64 textBytes(const QString& text) {
    return text.isEmpty() ? 0 : static_cast<qint64>(text.size() * 2 + 24);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("SOLVANTINE_SOURCE_DIR"))
        qputenv("SOLVANTINE_SOURCE_DIR", SOLVANTINE_SOURCE_DIR);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption textOption(QStringLiteral("text"),
                                        QStringLiteral("Letters of each title and subtitle (default 1000)."),
                                        QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption perPageOption(QStringLiteral("per-page"),
                                           QStringLiteral("Items the server sends a page (default 100)."),
                                           QStringLiteral("n"), QStringLiteral("100"));
    parser.addOption(textOption);
    parser.addOption(perPageOption);
    parser.process(app);
    const int text = parser.value(textOption).toInt();
    const int perPage = parser.value(perPageOption).toInt();
    if (text < 1 || perPage < 1) {
        std::fprintf(stderr, "paging_bench: --text and --per-page want whole numbers of at least 1\n");
        return 2;
    }

    std::unique_ptr<testing::StandinProcess> studio;
    try {
        studio =
            std::make_unique<testing::StandinProcess>(QStringLiteral("studio_standin.py"), QStringList{});
        for (const char* collection : {"/catalog/ads", "/catalog/genre_sections"}) {
            studio->control("POST", QStringLiteral("failures"),
                            QJsonObject{{"pathContains", collection},
                                        {"generated", perPage},
                                        {"generatedText", text},
                                        {"count", 1000000}});
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "paging_bench: studio stand-in: %s\n", e.what());
        return 1;
    }
    services::setStudioApiOriginOverride(studio->origin());

#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    const qint64 heapBefore = heapInUse();
    const qint64 residentBefore = statusKib("VmRSS");

    catalogue::CatalogRepository repository{services::FirebaseAccess(), std::make_shared<catalogue::CatalogCache>()};
    QList<media::PromoBanner> banners;
    QList<media::GenreSection> sections;
    QList<media::MediaItem> titles;
    try {
        banners = testing::waitFor(repository.loadPromoBanners());
        sections = testing::waitFor(repository.loadGenreSections());
        titles = testing::waitFor(repository.loadMediaList({}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "paging_bench: a load failed: %s\n", e.what());
        return 1;
    }
    // Worker threads' buffers and freed pages go back first: what stays is what the loads keep.
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    const qint64 heapHeld = heapInUse() - heapBefore;
    const qint64 residentHeldKib = statusKib("VmRSS") - residentBefore;
    const qint64 peakKib = statusKib("VmHWM") - residentBefore;

    qint64 recordBytes = 0;
    recordBytes += banners.size() * static_cast<qint64>(sizeof(media::PromoBanner));
    for (const media::PromoBanner& banner : banners)
        recordBytes += textBytes(banner.title) + textBytes(banner.subtitle) + textBytes(banner.actionUrl);
    recordBytes += sections.size() * static_cast<qint64>(sizeof(media::GenreSection));
    for (const media::GenreSection& section : sections)
        recordBytes += textBytes(section.id) + textBytes(section.title);
    recordBytes += titles.size() * static_cast<qint64>(sizeof(media::MediaItem));

    std::printf("paging: %lld banners, %lld sections, %lld titles at the bound; the records keep %.1f MiB\n",
                static_cast<long long>(banners.size()), static_cast<long long>(sections.size()),
                static_cast<long long>(titles.size()), recordBytes / 1048576.0);
    const auto ratio = [recordBytes](double bytes) { return bytes / static_cast<double>(recordBytes); };
    std::printf("paging: heap held %.1f MiB (ratio %.2f), resident grew %.1f MiB (ratio %.2f)\n",
                heapHeld / 1048576.0, ratio(heapHeld), residentHeldKib / 1024.0,
                ratio(residentHeldKib * 1024.0));
    std::printf("paging: peak resident during the loads %.1f MiB above the start, ratio %.2f (goal <= 2)\n",
                peakKib / 1024.0, ratio(peakKib * 1024.0));
    return 0;
}
