/*
 * Derives the studio origin from a process-wide override or the build's deployment base, builds
 * the catalogue and document-mirror client options on that origin, and encodes a document path
 * into a request path.
 */
#include "app/services/studio_clients.h"

#include <QStringList>
#include <QUrl>

#include "solvantine/build_config.h"

namespace solv::services {

namespace {

QString& originOverride() {
    // One override for the whole process, read again each time an origin is asked for; clients
    // made earlier keep the base URL they were built with.
    static QString origin;
    return origin;
}

QString withoutTrailingSlashes(QString origin) {
    while (origin.endsWith(u'/')) origin.chop(1);
    return origin;
}

}  // namespace

QString studioApiOrigin() {
    const QString& override = originOverride();
    return withoutTrailingSlashes(override.isEmpty() ? QString::fromUtf8(build::deployment::kStudioApiBase)
                                                     : override);
}

void setStudioApiOriginOverride(const QString& origin) {
    originOverride() = origin;
}

http::HttpClientOptions catalogStudioClientOptions() {
    http::HttpClientOptions options;
    options.baseUrl = studioApiOrigin() + QStringLiteral("/api/studio/");
    options.connectTimeout = std::chrono::seconds(5);
    options.receiveTimeout = std::chrono::seconds(20);
    options.setLimits(http::BodyKind::CataloguePage);
    options.headers = {{QStringLiteral("Accept"), QStringLiteral("application/json")}};
    return options;
}

http::HttpClient catalogStudioClient() {
    return http::HttpClient(catalogStudioClientOptions());
}

http::HttpClientOptions documentMirrorClientOptions() {
    http::HttpClientOptions options;
    options.baseUrl = studioApiOrigin() + QStringLiteral("/api/studio");
    options.connectTimeout = std::chrono::seconds(4);
    options.receiveTimeout = std::chrono::seconds(5);
    options.setLimits(http::BodyKind::SettingsRead);
    return options;
}

std::optional<QString> documentRequestPath(const QString& documentPath) {
    QStringList encoded;
    for (const QString& segment : documentPath.split(u'/')) {
        // Dot segments would climb out of the documents tree once the server normalises the path.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
        // Each segment is encoded alone, leaving !*'() literal: "a b" becomes "a%20b".
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment, "!*'()")));
    }
    return QStringLiteral("/v1/documents/") + encoded.join(u'/');
}

}  // namespace solv::services
