// The video player component: one player per source, its value snapshot and the operations the
// player screen relies on. The libmpv implementation lives beside this header; tests may
// implement the interface themselves.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace solv::video {

// A failed operation: a load error, a refused argument, a player used after dispose.
class VideoException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Durations are microseconds.
struct BufferedRange {
    qint64 start = 0;
    qint64 end = 0;
    friend bool operator==(const BufferedRange&, const BufferedRange&) = default;
};

struct VideoValue {
    qint64 duration = 0;
    qint64 position = 0;
    QList<BufferedRange> buffered;
    bool isPlaying = false;
    bool isBuffering = false;
    std::optional<QString> errorDescription;  // absent while there is no error
    bool isInitialized = false;
    QSize size{0, 0};  // 0 x 0 until the picture size is known
    friend bool operator==(const VideoValue&, const VideoValue&) = default;
};

// What a player plays; fixed for the player's life.
struct VideoSource {
    enum class Kind { network, file };
    Kind kind = Kind::network;
    QString location;  // a URL for network sources, a file path for file sources
    QList<QPair<QByteArray, QByteArray>> headers;  // request headers of a network source

    static VideoSource network(QString url, QList<QPair<QByteArray, QByteArray>> headers = {}) {
        return {Kind::network, std::move(url), std::move(headers)};
    }
    static VideoSource file(QString path) { return {Kind::file, std::move(path), {}}; }
};

// Lives on the UI thread. valueChanged fires on every change of value(), also after an error.
class VideoPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~VideoPlayer() override = default;

    [[nodiscard]] virtual const VideoSource& source() const = 0;
    [[nodiscard]] virtual const VideoValue& value() const = 0;

    // Completes once the media is ready (isInitialized, duration and size known; the size stays
    // 0 x 0 for media without a picture); throws VideoException on a load error. Later playback
    // errors show in value().errorDescription.
    [[nodiscard]] virtual QCoro::Task<void> initialize() = 0;
    [[nodiscard]] virtual QCoro::Task<void> play() = 0;
    [[nodiscard]] virtual QCoro::Task<void> pause() = 0;
    [[nodiscard]] virtual QCoro::Task<void> seekTo(qint64 position) = 0;
    // Positive speeds only; anything else throws VideoException.
    [[nodiscard]] virtual QCoro::Task<void> setSpeed(double speed) = 0;
    // 0..1; values outside are clamped.
    [[nodiscard]] virtual QCoro::Task<void> setVolume(double volume) = 0;
    // Releases the player without blocking the UI thread; every later operation throws. Calling
    // it again completes at once.
    [[nodiscard]] virtual QCoro::Task<void> dispose() = 0;

Q_SIGNALS:
    void valueChanged();
};

class VideoPlayerFactory {
public:
    virtual ~VideoPlayerFactory() = default;
    [[nodiscard]] virtual std::unique_ptr<VideoPlayer> create(VideoSource source) = 0;
};

}  // namespace solv::video
