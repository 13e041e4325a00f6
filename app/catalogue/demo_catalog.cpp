/*
 * Builds the sample catalogue out of three fixed titles, all pointing at one placeholder channel.
 * demoTitle fills in the fields every card shares. demoCatalog then gives only the first title a
 * Telegram link and its watch and download servers, built from the first non-blank host in the
 * deployment settings. When no host is set, that link stays empty, so the first title's servers
 * carry empty URLs.
 */
#include "app/catalogue/demo_catalog.h"

#include <QStringList>

#include "solvantine/build_config.h"

namespace solv::catalogue {

namespace {

// The first Telegram link host of the deployment settings.
QString primaryTelegramLinkHost() {
    // Hosts are separated by semicolons, and each one is trimmed and lower-cased, so " Host.A ;
    // host.b" yields "host.a"; blank entries such as the one after a trailing semicolon are
    // skipped.
    for (const QString& part : QString::fromUtf8(build::deployment::kTelegramLinkHosts).split(u';')) {
        const QString host = part.trimmed().toLower();
        if (!host.isEmpty()) return host;
    }
    // No non-blank host at all: the caller reads the empty string as "no link".
    return {};
}

// Genres become a one-item list; the Telegram link and the server lists are left empty here and
// only the first title gets them.
media::MediaItem demoTitle(const QString& id, const QString& title, media::MediaType type, const QString& genre,
                    const QString& quality, const QString& description, qint64 messageId) {
    media::MediaItem item;
    item.id = id;
    item.title = title;
    item.type = type;
    item.genres = {genre};
    item.quality = quality;
    item.description = description;
    item.telegramChat = QStringLiteral("@your_channel");
    item.telegramMessageId = messageId;
    return item;
}

}  // namespace

QList<media::MediaItem> demoCatalog() {
    const QString host = primaryTelegramLinkHost();
    const QString link = host.isEmpty() ? QString() : QStringLiteral("https://%1/your_channel/101").arg(host);

    media::MediaItem first =
        demoTitle(QStringLiteral("demo-1"), QStringLiteral("Silent Horizon"), media::MediaType::movie,
                  QStringLiteral("Drama"), QStringLiteral("4K"),
                  QStringLiteral("A calm featured movie card used before Firebase is set up."), 101);
    first.telegramUrl = link;
    // Every server of the first title, both download servers included, points at this one link.
    first.watchLinks = {media::MediaLink{QStringLiteral("Server 1"), link}};
    first.downloadLinks = {media::MediaLink{QStringLiteral("Server 1"), link},
                           media::MediaLink{QStringLiteral("Server 2"), link}};

    return {first,
            demoTitle(QStringLiteral("demo-2"), QStringLiteral("Neon Harbor"), media::MediaType::series,
                      QStringLiteral("Sci-Fi"), QStringLiteral("1080p"),
                      QStringLiteral("A series placeholder showing the Firestore schema."), 102),
            demoTitle(QStringLiteral("demo-3"), QStringLiteral("Crimson Alley"), media::MediaType::movie,
                      QStringLiteral("Action"), QStringLiteral("1080p"),
                      QStringLiteral("A sharp action demo card for dynamic genre sections."), 103)};
}

}  // namespace solv::catalogue
