#include "app/downloads/resumable_fetch.h"

#include "app/downloads/download_names.h"
#include "app/media/link_rules.h"
#include "app/ui/text_helpers.h"
#include "platform/async/promise.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace solv::downloads {

using http::HttpErrorKind;
using http::HttpException;
using http::HttpHeaders;
using namespace std::chrono_literals;

namespace {

constexpr int kRangeNotSatisfiable = 416;

const QString kNoValidator = QStringLiteral("Source has no resume validator. Restarting download...");
const QString kSourceRestarted = QStringLiteral("Source restarted. Restarting download...");
const QString kSourceChanged = QStringLiteral("Source changed. Restarting download...");

std::optional<qint64> parseCount(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool isErrorPageType(const std::optional<QString>& contentType) {
    if (!contentType) return false;
    const QString lower = contentType->toLower();
    return lower.contains(QLatin1String("text/html")) || lower.contains(QLatin1String("application/json")) ||
           lower.contains(QLatin1String("text/plain"));
}

// "bytes <first>-<last>/<total>" naming exactly the bytes from `offset` on, within the total.
bool continuesAt(const std::optional<QString>& contentRange, qint64 offset) {
    static const QRegularExpression pattern(QStringLiteral(R"(^bytes ([0-9]+)-([0-9]+)/([0-9]+)$)"));
    if (!contentRange) return false;
    const auto match = pattern.match(*contentRange);
    if (!match.hasMatch()) return false;
    const auto first = parseCount(match.captured(1));
    const auto last = parseCount(match.captured(2));
    const auto total = parseCount(match.captured(3));
    return first && last && total && *first == offset && *last >= offset && *last < *total;
}

// A strong entity tag keeps its quotation marks; weak or missing tags give "".
QString strongValidator(const std::optional<QString>& etag) {
    if (!etag) return {};
    const QString trimmed = etag->trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"'))) {
        return trimmed;
    }
    return {};
}

struct Attempt {
    ResumableFetch& fetch;
    std::optional<VaultStreamInfo> streamInfo;

    void progress(qint64 received, qint64 total) const {
        if (fetch.onProgress) fetch.onProgress(received, total);
    }
    void status(const QString& text) const {
        if (fetch.onStatus) fetch.onStatus(text);
    }
    bool partFileExists() const { return QFile::exists(fetch.partPath); }
};

// What the body reader has taken ahead of the uploads. The reader copies each byte once, from
// the response's buffer into the slice it fills, while the uploader waits on the bridge, so that
// the next slice is ready when the bridge answers. At most two full slices wait, beside the one
// filling.
struct ReadAhead {
    std::deque<QByteArray> full;
    QByteArray filling;
    // Uploaded slices, filled again: a fresh 1 MiB buffer costs a page fault per 4 KiB.
    std::vector<QByteArray> spare;
    bool ended = false;
    bool stopped = false;
    std::exception_ptr failure;
    std::optional<async::Promise<void>> dataWaiter;  // the uploader waits for bytes
    std::optional<async::Promise<void>> roomWaiter;  // the reader waits for room

    static constexpr std::size_t kMaxWaiting = 2;
    static constexpr std::size_t kMaxSpare = 3;

    static void wake(std::optional<async::Promise<void>>& waiter) {
        if (!waiter) return;
        const async::Promise<void> woken = *waiter;
        waiter.reset();
        woken.setValue();
    }

    bool hasData() const { return !full.empty() || !filling.isEmpty(); }
    bool hasRoom() const { return full.size() < kMaxWaiting; }

    // Reads what `body` holds straight into the slices, while there is room.
    void fill(http::HttpStream& body) {
        while (hasRoom()) {
            if (filling.capacity() < kMaxUploadSlice) filling = emptySlice();
            const qsizetype start = filling.size();
            // Within the reserved capacity: no allocation, and the new bytes are not cleared.
            filling.resize(kMaxUploadSlice);
            qint64 count = 0;
            try {
                count = body.read(filling.data() + start, kMaxUploadSlice - start);
            } catch (...) {
                filling.resize(start);
                throw;
            }
            filling.resize(start + count);
            if (filling.size() == kMaxUploadSlice) full.push_back(std::exchange(filling, QByteArray()));
            if (count == 0) break;
        }
    }

    // A full slice when one waits, else whatever has arrived: a slow source never waits to fill one.
    QByteArray take() {
        if (full.empty()) return std::exchange(filling, QByteArray());
        QByteArray slice = std::move(full.front());
        full.pop_front();
        return slice;
    }

    // `slice` may still be held by the finished upload's reply for a moment; it is taken again
    // only once it is no longer shared.
    void giveBack(QByteArray slice) {
        if (spare.size() < kMaxSpare) spare.push_back(std::move(slice));
    }

    QByteArray emptySlice() {
        while (!spare.empty()) {
            QByteArray slice = std::move(spare.back());
            spare.pop_back();
            if (slice.isDetached() && slice.capacity() >= kMaxUploadSlice) {
                slice.resize(0);
                return slice;
            }
        }
        QByteArray slice;
        slice.reserve(kMaxUploadSlice);
        return slice;
    }
};

// Runs beside the uploads until the body ends, fails or is aborted; `body` outlives it.
QCoro::Task<void> readAhead(http::HttpStream* body, std::shared_ptr<ReadAhead> ahead) {
    try {
        while (!ahead->stopped) {
            if (!ahead->hasRoom()) {
                ahead->roomWaiter.emplace();
                const async::Promise<void> room = *ahead->roomWaiter;
                co_await room.wait();
                continue;
            }
            const bool more = co_await body->waitForBody();
            if (!more) break;
            ahead->fill(*body);
            ReadAhead::wake(ahead->dataWaiter);
        }
    } catch (...) {
        ahead->failure = std::current_exception();
    }
    ahead->ended = true;
    ReadAhead::wake(ahead->dataWaiter);
}

// Discards the bridge's data for this part path and source; later steps see no stream state.
QCoro::Task<void> reset(Attempt& attempt) {
    if (attempt.streamInfo) {
        attempt.streamInfo.reset();
        co_await attempt.fetch.bridge->removeStream(attempt.fetch.partPath, attempt.fetch.url);
    } else {
        deleteFileIfPresent(attempt.fetch.partPath);
    }
}

}  // namespace

DownloadException::DownloadException(const QString& message)
    : std::runtime_error(media::hideServiceWord(message).toStdString()), message_(message) {}

void throwIfCancelled(const http::CancelToken& token) {
    if (token.isCancelled()) throw HttpException(HttpErrorKind::Cancelled, token.reason());
}

qint64 contentRangeTotal(const HttpHeaders& headers) {
    static const QRegularExpression total(QStringLiteral(R"((?:/|\*/)([0-9]+)$)"));
    const auto range = headers.value(u"content-range");
    if (!range) return -1;
    const auto match = total.match(*range);
    if (!match.hasMatch()) return -1;
    return parseCount(match.captured(1)).value_or(-1);
}

qint64 expectedTotalBytes(const HttpHeaders& headers, qint64 offset) {
    if (const qint64 total = contentRangeTotal(headers); total > 0) return total;
    if (const auto length = headers.value(u"content-length")) {
        if (const auto count = parseCount(length->trimmed()); count && *count > 0) return offset + *count;
    }
    return -1;
}

QList<QByteArray> uploadSlices(const QByteArray& block) {
    if (block.size() <= kMaxUploadSlice) return {block};
    QList<QByteArray> slices;
    for (qsizetype start = 0; start < block.size(); start += kMaxUploadSlice) {
        slices.append(block.mid(start, kMaxUploadSlice));
    }
    return slices;
}

QCoro::Task<void> fetchResumable(ResumableFetch fetch) {
    Attempt attempt{fetch, std::nullopt};
    attempt.streamInfo = co_await fetch.bridge->streamInfo(fetch.partPath, fetch.url);
    qint64 offset = 0;
    if (attempt.streamInfo) {
        offset = attempt.streamInfo->size;
    } else if (attempt.partFileExists()) {
        offset = co_await fetch.bridge->partInfo(fetch.partPath, fetch.url);
    }

    if (attempt.streamInfo && offset == attempt.streamInfo->expectedSize) {
        attempt.progress(offset, offset);
        co_return;
    }
    // Without a validator nothing proves that the source still holds the stored bytes, so they
    // are never continued: a part file (which never has one) restarts from 0 as well.
    if (offset > 0 && (!attempt.streamInfo || attempt.streamInfo->validator.isEmpty())) {
        const qint64 expected = attempt.streamInfo ? attempt.streamInfo->expectedSize : -1;
        co_await reset(attempt);
        attempt.progress(0, expected);
        attempt.status(kNoValidator);
        offset = 0;
    }

    const bool resuming = offset >= 1;
    if (resuming) attempt.progress(offset, attempt.streamInfo ? attempt.streamInfo->expectedSize : -1);

    auto request = http::HttpRequest::get(fetch.url);
    request.setHeader(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
    if (resuming) {
        request.setHeader(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(offset));
        if (attempt.streamInfo) request.setHeader(QStringLiteral("If-Range"), attempt.streamInfo->validator);
    }
    request.connectTimeout = 20s;
    request.sendTimeout = 20s;
    request.receiveTimeout = 300s;
    request.validateStatus = [](int status) {
        return (status >= 200 && status <= 299) || status == kRangeNotSatisfiable;
    };
    request.cancelToken = fetch.cancelToken;
    // A cut body must fail at once, so that the retry resumes from what the bridge holds.
    request.ownConnection = true;
    http::HttpStream body = co_await fetch.http.openStream(std::move(request));
    const int status = body.status();

    if (status == kRangeNotSatisfiable) {
        const qint64 total = contentRangeTotal(body.headers());
        body.abort();
        if (total >= 1 && total == offset) co_return;
        co_await reset(attempt);
        throw DownloadException(QStringLiteral("Stored partial download was invalid."));
    }
    // A refused answer is aborted, not read to its end: its body may be the whole video.
    if (isErrorPageType(body.header(u"content-type"))) {
        body.abort();
        throw DownloadException(QStringLiteral("The server returned an error page instead of a video."));
    }
    if (status == 206) {
        if (!continuesAt(body.header(u"content-range"), offset)) {
            body.abort();
            co_await reset(attempt);
            throw DownloadException(QStringLiteral("The server returned an invalid download range."));
        }
        if (attempt.streamInfo && resuming && body.header(u"etag") != attempt.streamInfo->validator) {
            body.abort();
            throw DownloadException(
                QStringLiteral("The source changed while resuming. Remove the partial download and retry."));
        }
    } else if (status == 200 && resuming) {
        co_await reset(attempt);
        attempt.status(kSourceRestarted);
        offset = 0;
    }

    const qint64 total = expectedTotalBytes(body.headers(), offset);
    const QString validator = strongValidator(body.header(u"etag"));
    if (attempt.streamInfo && offset == 0 &&
        (attempt.streamInfo->validator != validator || attempt.streamInfo->expectedSize != total)) {
        co_await reset(attempt);
        attempt.status(kSourceChanged);
    }

    const bool streamMode = attempt.streamInfo || (!attempt.partFileExists() && total > 0);
    if (streamMode) co_await fetch.bridge->openStream(fetch.partPath, fetch.url, total, fetch.fileName, validator);

    // The body is read ahead while each slice uploads, so that network and bridge overlap. A
    // slice is whatever has arrived, up to 1 MiB: with a fast source it is full, with a slow one
    // nothing waits for it to fill.
    const auto ahead = std::make_shared<ReadAhead>();
    QCoro::Task<void> reader = readAhead(&body, ahead);
    std::exception_ptr failure;
    try {
        for (;;) {
            while (!ahead->hasData() && !ahead->ended) {
                ahead->dataWaiter.emplace();
                const async::Promise<void> arrived = *ahead->dataWaiter;
                co_await arrived.wait();
            }
            if (!ahead->hasData()) break;
            QByteArray slice = ahead->take();
            ReadAhead::wake(ahead->roomWaiter);
            throwIfCancelled(fetch.cancelToken);
            QByteArray sent = slice;
            offset = co_await fetch.bridge->append(fetch.partPath, fetch.url, std::move(slice), streamMode);
            ahead->giveBack(std::move(sent));
            attempt.progress(offset, total);
        }
        if (ahead->failure) std::rethrow_exception(ahead->failure);
    } catch (...) {
        failure = std::current_exception();
    }
    ahead->stopped = true;
    body.abort();
    ReadAhead::wake(ahead->roomWaiter);
    co_await std::move(reader);
    if (failure) std::rethrow_exception(failure);
    if (total > 0 && offset != total) {
        throw DownloadException(QStringLiteral("Download stopped at %1 / %2.")
                                    .arg(ui::formatByteSize(offset), ui::formatByteSize(total)));
    }
}

}  // namespace solv::downloads
