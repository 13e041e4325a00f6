// The helper's "/resolve": a Telegram post link in, a stream URL and a download URL out.
#pragma once

#include <QCoroTask>
#include <QString>

namespace solv::http {
class HttpException;
}

namespace solv::telegram {

struct ResolvedStream {
    QString streamUrl;
    QString downloadUrl;
    friend bool operator==(const ResolvedStream&, const ResolvedStream&) = default;
};

class PlaybackResolveClient {
public:
    // Throws PlaybackException with a user text; failures other than HTTP ones pass on unchanged.
    QCoro::Task<ResolvedStream> resolve(QString baseUrl, QString link) const;
};

// The user text of a failed "/resolve".
QString describeResolveError(const http::HttpException& failure);
// An absolute http or https URL with a host.
bool isHttpUrlWithHost(const QString& text);

}  // namespace solv::telegram
