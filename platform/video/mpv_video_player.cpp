#include "platform/video/mpv_video_player.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/video/mpv_library.h"

namespace solv::video {

namespace {

constexpr double kMicros = 1e6;
constexpr qint64 kCutShortMargin = 2000000;
// The reply of a view's output switch (attachVideoOutput); the player's own replies count up from 1.
constexpr std::uint64_t kOutputAttachedReply = ~std::uint64_t{0};

qint64 toMicros(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    return static_cast<qint64>(std::llround(seconds * kMicros));
}

// mpv refuses to start unless numbers are parsed the C way; Qt's application object sets the
// locale from the environment when it starts.
void useCNumericLocale() {
    std::setlocale(LC_NUMERIC, "C");
}

// Tearing mpv down waits for its threads; never on the UI thread.
void destroyOffThread(mpv_handle* handle) {
    QThreadPool::globalInstance()->start([handle] { mpv_terminate_destroy(handle); });
}

bool headerIsSafe(const QPair<QByteArray, QByteArray>& header) {
    // A header line is joined as "Name: value"; a line break or a colon in the name would let a
    // value smuggle further headers.
    const auto clean = [](const QByteArray& text) {
        return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
    };
    return !header.first.isEmpty() && !header.first.contains(':') && !header.first.contains(' ') &&
           clean(header.first) && clean(header.second);
}

const mpv_node* mapValue(const mpv_node& map, const char* key) {
    if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
    for (int i = 0; i < map.u.list->num; ++i) {
        if (std::strcmp(map.u.list->keys[i], key) == 0) return &map.u.list->values[i];
    }
    return nullptr;
}

double nodeNumber(const mpv_node* node) {
    if (!node) return 0;
    if (node->format == MPV_FORMAT_DOUBLE) return node->u.double_;
    if (node->format == MPV_FORMAT_INT64) return static_cast<double>(node->u.int64);
    return 0;
}

QList<BufferedRange> bufferedRanges(const mpv_node& cacheState) {
    QList<BufferedRange> ranges;
    const mpv_node* list = mapValue(cacheState, "seekable-ranges");
    if (!list || list->format != MPV_FORMAT_NODE_ARRAY) return ranges;
    for (int i = 0; i < list->u.list->num; ++i) {
        const mpv_node& range = list->u.list->values[i];
        const qint64 start = toMicros(nodeNumber(mapValue(range, "start")));
        const qint64 end = toMicros(nodeNumber(mapValue(range, "end")));
        if (end > start) ranges.append({start, end});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const BufferedRange& a, const BufferedRange& b) { return a.start < b.start; });
    return ranges;
}

struct Awaiter {
    std::shared_ptr<MpvVideoPlayer::Pending> pending;
    [[nodiscard]] bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { pending->waiter = waiter; }
    [[nodiscard]] int await_resume() const noexcept { return pending->error; }
};

// Shown to the viewer (the player's error panel passes it on): a sentence, not mpv's terse names.
QString errorText(int error) {
    switch (error) {
        case MPV_ERROR_LOADING_FAILED:
            return QStringLiteral("The video could not be loaded.");
        case MPV_ERROR_UNKNOWN_FORMAT:
            return QStringLiteral("The video is in a format that cannot be played.");
        case MPV_ERROR_NOTHING_TO_PLAY:
            return QStringLiteral("The video holds nothing that can be played.");
        default:
            return QStringLiteral("The video could not be played (%1).")
                .arg(QString::fromUtf8(mpv_error_string(error)));
    }
}

}  // namespace

void MpvVideoPlayer::Pending::finish(int result) {
    if (done) return;
    error = result;
    done = true;
    if (auto resume = std::exchange(waiter, nullptr)) resume.resume();
}

namespace {

struct Started {
    mpv_handle* handle = nullptr;
    QString error;
};

// Loading libmpv (the first time) and starting a handle take tens of milliseconds and more: done on
// a worker, never on the UI thread.
Started startMpv() {
    Started started;
    mpv_handle* raw = mpv_create();
    if (!raw) {
        // No handle, so nothing can play: initialize and every later call say why.
        started.error = mpvLibraryError();
        if (started.error.isEmpty()) started.error = QStringLiteral("The video player could not be started.");
        return started;
    }
    const std::pair<const char*, const char*> options[] = {
        // Until a view attaches its render context, frames go nowhere (but are decoded, so the
        // picture size is known).
        {"vo", "null"},
        {"config", "no"},
        {"terminal", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"ytdl", "no"},
        {"load-scripts", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"sub-auto", "no"},
        {"audio-display", "no"},
        // The surface places the picture itself and sizes the framebuffer to the picture's shape; a
        // frame drawn before that shape is known fills its framebuffer rather than carrying bars of
        // its own, which the surface would then squeeze into the picture.
        {"keepaspect", "no"},
        {"hwdec", "no"},
        // Nor the hardware decoders' interop: a view's render context would load (and, without
        // them, fail to load) each of them as it is made, on the way to the first picture.
        {"gpu-hwdec-interop", "no"},
        {"idle", "yes"},
        // At the end the last picture stays and the player pauses instead of unloading.
        {"keep-open", "yes"},
        // Nothing plays before play().
        {"pause", "yes"},
        {"cache", "yes"},
        {"audio-client-name", "Solvantine"},
        // Without a sound device mpv would drop the audio track, and media with nothing else ends
        // at once; it plays on in silence instead.
        {"audio-fallback-to-null", "yes"},
    };
    for (const auto& [name, value] : options) mpv_set_option_string(raw, name, value);
    if (const int result = mpv_initialize(raw); result < 0) {
        mpv_terminate_destroy(raw);
        started.error = QStringLiteral("The video player could not be started (%1).").arg(errorText(result));
        return started;
    }
    const std::pair<const char*, mpv_format> observed[] = {
        {"duration", MPV_FORMAT_DOUBLE},
        {"time-pos", MPV_FORMAT_DOUBLE},
        {"pause", MPV_FORMAT_FLAG},
        {"paused-for-cache", MPV_FORMAT_FLAG},
        {"seeking", MPV_FORMAT_FLAG},
        {"eof-reached", MPV_FORMAT_FLAG},
        {"dwidth", MPV_FORMAT_INT64},
        {"dheight", MPV_FORMAT_INT64},
        // "no" once the file is loaded without a video track: then no picture size ever comes,
        // and the media is ready with its duration alone.
        {"vid", MPV_FORMAT_STRING},
        {"demuxer-cache-state", MPV_FORMAT_NODE},
    };
    for (const auto& [name, format] : observed) mpv_observe_property(raw, 0, name, format);
    started.handle = raw;
    return started;
}

}  // namespace

MpvVideoPlayer::MpvVideoPlayer(VideoSource source, QObject* parent)
    : VideoPlayer(parent), source_(std::move(source)) {
    useCNumericLocale();
    // The worker only carries this box back; the pointer in it is read on the UI thread alone.
    auto owner = std::make_shared<QPointer<MpvVideoPlayer>>(this);
    QThreadPool::globalInstance()->start([owner] {
        Started started = startMpv();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner, started = std::move(started)] {
                if (*owner && !(*owner)->disposed_)
                    (*owner)->adopt(started.handle, started.error);
                else if (started.handle)
                    destroyOffThread(started.handle);
            },
            Qt::QueuedConnection);
    });
}

void MpvVideoPlayer::adopt(mpv_handle* raw, const QString& error) {
    starting_ = false;
    if (raw) {
        handle_ = std::shared_ptr<mpv_handle>(raw, destroyOffThread);
        // mpv calls this from its own threads under a lock that mpv_set_wakeup_callback also takes,
        // so once the callback is cleared no call can still be running.
        mpv_set_wakeup_callback(
            raw, [](void* self) { static_cast<MpvVideoPlayer*>(self)->scheduleDrain(); }, this);
        // Events queued before the callback was there.
        scheduleDrain();
    } else {
        load_ = Load::failed;
        loadError_ = error;
    }
    const QPointer<MpvVideoPlayer> self(this);
    if (handle_) Q_EMIT handleReady();
    for (const auto& pending : std::exchange(startWaiters_, {}))
        pending->finish(self ? 0 : MPV_ERROR_UNINITIALIZED);
}

QCoro::Task<void> MpvVideoPlayer::whenStarted() {
    if (disposed_) throw VideoException("The video player was disposed.");
    if (!starting_) co_return;
    auto pending = std::make_shared<Pending>();
    startWaiters_.push_back(pending);
    // Named for the same reason as in initialize().
    Awaiter started{pending};
    if (const int error = co_await started; error == MPV_ERROR_UNINITIALIZED)
        throw VideoException("The video player was disposed.");
}

MpvVideoPlayer::~MpvVideoPlayer() {
    disposed_ = true;
    release();
}

void MpvVideoPlayer::scheduleDrain() {
    if (drainQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            drainQueued_.store(false);
            drainEvents();
        },
        Qt::QueuedConnection);
}

void MpvVideoPlayer::drainEvents() {
    if (!handle_) return;
    const VideoValue before = value_;
    std::vector<std::shared_ptr<Pending>> finished;
    while (handle_) {
        mpv_event* event = mpv_wait_event(handle_.get(), 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        handleEvent(*event, finished);
    }
    // A network stream that breaks off and cannot be read again looks to mpv like the end of the
    // file; short of the known duration it is an error, so the caller can reload.
    if (eofReached_ && !value_.errorDescription && source_.kind == VideoSource::Kind::network &&
        value_.duration > 0 && value_.position < value_.duration - kCutShortMargin)
        value_.errorDescription = QStringLiteral("The video stream ended before the end of the video.");
    value_.isPlaying = load_ == Load::loaded && !paused_ && !value_.errorDescription;
    value_.isBuffering = load_ == Load::loaded && (pausedForCache_ || seeking_);
    value_.isInitialized = load_ == Load::loaded;
    // A listener or a resumed caller may delete this player; whoever resumes after that learns
    // it was disposed rather than carrying on with it.
    const QPointer<MpvVideoPlayer> self(this);
    if (value_ != before) Q_EMIT valueChanged();
    for (const auto& pending : finished) pending->finish(self ? pending->error : MPV_ERROR_UNINITIALIZED);
}

void MpvVideoPlayer::handleEvent(const mpv_event& event, std::vector<std::shared_ptr<Pending>>& finished) {
    switch (event.event_id) {
        case MPV_EVENT_PROPERTY_CHANGE:
            handleProperty(*static_cast<const mpv_event_property*>(event.data));
            settleInitialization(finished);
            break;
        case MPV_EVENT_COMMAND_REPLY:
        case MPV_EVENT_SET_PROPERTY_REPLY: {
            if (event.event_id == MPV_EVENT_SET_PROPERTY_REPLY && event.reply_userdata == kOutputAttachedReply) {
                outputAttached();
                break;
            }
            const auto found = replies_.find(event.reply_userdata);
            if (found == replies_.end()) break;
            found->second->error = event.error;
            finished.push_back(found->second);
            replies_.erase(found);
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            fileLoaded_ = true;
            settleInitialization(finished);
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            if (end->reason != MPV_END_FILE_REASON_ERROR) break;
            const QString text = errorText(end->error);
            if (load_ == Load::loading) {
                load_ = Load::failed;
                loadError_ = text;
                for (auto& waiter : std::exchange(initWaiters_, {})) {
                    waiter->error = end->error < 0 ? end->error : MPV_ERROR_LOADING_FAILED;
                    finished.push_back(std::move(waiter));
                }
            }
            value_.errorDescription = text;
            break;
        }
        default:
            break;
    }
}

void MpvVideoPlayer::handleProperty(const mpv_event_property& property) {
    const std::string_view name = property.name;
    const bool has = property.format != MPV_FORMAT_NONE && property.data;
    if (name == "duration") {
        durationKnown_ = has;
        value_.duration = has ? toMicros(*static_cast<double*>(property.data)) : 0;
    } else if (name == "time-pos") {
        if (has) value_.position = toMicros(*static_cast<double*>(property.data));
    } else if (name == "pause") {
        paused_ = !has || *static_cast<int*>(property.data) != 0;
    } else if (name == "paused-for-cache") {
        pausedForCache_ = has && *static_cast<int*>(property.data) != 0;
    } else if (name == "seeking") {
        seeking_ = has && *static_cast<int*>(property.data) != 0;
    } else if (name == "eof-reached") {
        eofReached_ = has && *static_cast<int*>(property.data) != 0;
    } else if (name == "dwidth") {
        if (has) value_.size.setWidth(static_cast<int>(*static_cast<int64_t*>(property.data)));
    } else if (name == "dheight") {
        if (has) value_.size.setHeight(static_cast<int>(*static_cast<int64_t*>(property.data)));
    } else if (name == "vid") {
        noVideoTrack_ = has && std::strcmp(*static_cast<char**>(property.data), "no") == 0;
    } else if (name == "demuxer-cache-state") {
        value_.buffered =
            has ? bufferedRanges(*static_cast<mpv_node*>(property.data)) : QList<BufferedRange>{};
    }
}

void MpvVideoPlayer::settleInitialization(std::vector<std::shared_ptr<Pending>>& finished) {
    if (load_ != Load::loading || !fileLoaded_ || !durationKnown_) return;
    const bool sized = value_.size.width() > 0 && value_.size.height() > 0;
    if (!sized && !noVideoTrack_) return;
    load_ = Load::loaded;
    for (auto& waiter : std::exchange(initWaiters_, {})) {
        waiter->error = 0;
        finished.push_back(std::move(waiter));
    }
}

void MpvVideoPlayer::ensureUsable() const {
    if (!disposed_ && !handle_ && load_ == Load::failed) throw VideoException(loadError_.toStdString());
    if (disposed_ || !handle_) throw VideoException("The video player was disposed.");
}

QCoro::Task<void> MpvVideoPlayer::initialize() {
    co_await whenStarted();
    ensureUsable();
    if (load_ == Load::loaded) co_return;
    if (load_ == Load::failed) throw VideoException(loadError_.toStdString());
    auto pending = std::make_shared<Pending>();
    initWaiters_.push_back(pending);
    if (load_ == Load::idle) {
        load_ = Load::loading;
        QString refusal;
        if (source_.kind == VideoSource::Kind::file) {
            // An absolute path: mpv would read "proto://..." or "-" as something other than a file.
            target_ = QFileInfo(source_.location).absoluteFilePath().toUtf8();
        } else {
            const QUrl url(source_.location, QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                refusal = QStringLiteral("The video address is not an http or https URL.");
            else if (!std::all_of(source_.headers.begin(), source_.headers.end(), headerIsSafe))
                refusal = QStringLiteral("A request header of the video is not valid.");
            target_ = source_.location.toUtf8();
        }
        if (!refusal.isEmpty()) {
            load_ = Load::failed;
            loadError_ = refusal;
            initWaiters_.clear();
            throw VideoException(refusal.toStdString());
        }
        if (outputExpected_ && !outputAttached_) {
            // Loaded once the view's output is there, or after a while without it.
            QTimer::singleShot(outputWait_, this, [this] { startLoad(); });
        } else if (startLoad() < 0) {
            throw VideoException(loadError_.toStdString());
        }
    }
    // A named awaiter: g++ 12 releases the members of a temporary awaiter twice, and the reply's
    // last owner would then free it while the drain still holds it.
    Awaiter loaded{pending};
    const int error = co_await loaded;
    if (error < 0) {
        if (error == MPV_ERROR_UNINITIALIZED) throw VideoException("The video player was disposed.");
        throw VideoException(errorText(error).toStdString());
    }
}

int MpvVideoPlayer::startLoad() {
    if (load_ != Load::loading || loadSent_ || !handle_) return 0;
    loadSent_ = true;
    // A list node, not the comma-joined option text: a comma inside a value stays in it.
    std::vector<QByteArray> lines;
    for (const auto& [name, value] : source_.headers) lines.push_back(name + ": " + value);
    std::vector<mpv_node> items(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        items[i].format = MPV_FORMAT_STRING;
        items[i].u.string = lines[i].data();
    }
    mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
    mpv_node headers;
    headers.format = MPV_FORMAT_NODE_ARRAY;
    headers.u.list = &list;
    // Asynchronous, so the UI thread never waits for mpv's core; mpv copies the node, and runs
    // the load after it.
    mpv_set_property_async(handle_.get(), 0, "http-header-fields", MPV_FORMAT_NODE, &headers);
    const char* command[] = {"loadfile", target_.constData(), nullptr};
    const int submitted = mpv_command_async(handle_.get(), 0, command);
    if (submitted < 0) {
        load_ = Load::failed;
        loadError_ = errorText(submitted);
        // Resumed later, never from inside a drain (a held load starts from one).
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiting = std::exchange(initWaiters_, {}), submitted] {
                for (const auto& pending : waiting) pending->finish(submitted);
            },
            Qt::QueuedConnection);
    }
    return submitted;
}

QCoro::Task<void> MpvVideoPlayer::awaitReply(std::uint64_t id, int submitted) {
    if (submitted < 0) throw VideoException(errorText(submitted).toStdString());
    auto pending = std::make_shared<Pending>();
    replies_.emplace(id, pending);
    // Named for the same reason as in initialize().
    Awaiter replied{pending};
    const int error = co_await replied;
    if (error == MPV_ERROR_UNINITIALIZED) throw VideoException("The video player was disposed.");
    if (error < 0) throw VideoException(errorText(error).toStdString());
}

QCoro::Task<void> MpvVideoPlayer::setFlag(const char* name, bool on) {
    co_await whenStarted();
    ensureUsable();
    int flag = on ? 1 : 0;
    const std::uint64_t id = nextReplyId_++;
    co_await awaitReply(id, mpv_set_property_async(handle_.get(), id, name, MPV_FORMAT_FLAG, &flag));
}

QCoro::Task<void> MpvVideoPlayer::setDouble(const char* name, double number) {
    co_await whenStarted();
    ensureUsable();
    const std::uint64_t id = nextReplyId_++;
    co_await awaitReply(id, mpv_set_property_async(handle_.get(), id, name, MPV_FORMAT_DOUBLE, &number));
}

QCoro::Task<void> MpvVideoPlayer::play() {
    // Play at the end starts again from the beginning, as a finished video's play button does.
    if (handle_ && load_ == Load::loaded && eofReached_) co_await seekTo(0);
    co_await setFlag("pause", false);
}

QCoro::Task<void> MpvVideoPlayer::pause() {
    co_await setFlag("pause", true);
}

QCoro::Task<void> MpvVideoPlayer::seekTo(qint64 position) {
    co_await whenStarted();
    ensureUsable();
    const QByteArray seconds =
        QByteArray::number(static_cast<double>(std::max<qint64>(position, 0)) / kMicros, 'f', 6);
    const char* command[] = {"seek", seconds.constData(), "absolute", nullptr};
    const std::uint64_t id = nextReplyId_++;
    co_await awaitReply(id, mpv_command_async(handle_.get(), id, command));
}

QCoro::Task<void> MpvVideoPlayer::setSpeed(double speed) {
    if (!(speed > 0) || !std::isfinite(speed)) throw VideoException("The playback speed must be positive.");
    co_await setDouble("speed", speed);
}

QCoro::Task<void> MpvVideoPlayer::setVolume(double volume) {
    if (std::isnan(volume)) throw VideoException("The volume is not a number.");
    co_await setDouble("volume", std::clamp(volume, 0.0, 1.0) * 100.0);
}

QCoro::Task<void> MpvVideoPlayer::dispose() {
    disposed_ = true;
    release();
    co_return;
}

void MpvVideoPlayer::expectVideoOutput() {
    outputExpected_ = true;
}

void MpvVideoPlayer::attachVideoOutput(mpv_handle* handle) {
    // Changing the output reinitialises video with the current track, also mid-file. The reply
    // reaches the handle's player, which goes on from there (outputAttached).
    char* output = const_cast<char*>("libmpv");
    mpv_set_property_async(handle, kOutputAttachedReply, "vo", MPV_FORMAT_STRING, &output);
}

void MpvVideoPlayer::outputAttached() {
    outputAttached_ = true;
    if (!loadSent_) {
        // The load waited for this output: mpv starts the video on it, once.
        startLoad();
        return;
    }
    // Mid-file, mpv then re-reads the video track from an earlier point and now and then never
    // catches up: no frame ever comes. A seek to where it is (queued after the switch) starts
    // every track afresh; with a seek pending, it changes nothing.
    const char* seek[] = {"seek", "0", "relative+exact", nullptr};
    mpv_command_async(handle_.get(), 0, seek);
}

void MpvVideoPlayer::failAll(int error) {
    std::vector<std::shared_ptr<Pending>> waiting = std::exchange(initWaiters_, {});
    for (auto& pending : std::exchange(startWaiters_, {})) waiting.push_back(std::move(pending));
    for (auto& [id, pending] : std::exchange(replies_, {})) waiting.push_back(pending);
    if (waiting.empty()) return;
    // Resumed later, never from inside dispose or the destructor.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiting = std::move(waiting), error] {
            for (const auto& pending : waiting) pending->finish(error);
        },
        Qt::QueuedConnection);
}

void MpvVideoPlayer::release() {
    if (!handle_) {
        failAll(MPV_ERROR_UNINITIALIZED);
        // Disposed while its handle is still starting: that handle is destroyed once it comes.
        if (std::exchange(starting_, false)) Q_EMIT released();
        return;
    }
    mpv_set_wakeup_callback(handle_.get(), nullptr, nullptr);
    // Sound stops now even when a view still holds the handle for a moment.
    const char* stop[] = {"stop", nullptr};
    mpv_command_async(handle_.get(), 0, stop);
    failAll(MPV_ERROR_UNINITIALIZED);
    handle_.reset();
    Q_EMIT released();
}

MpvVideoPlayerFactory::MpvVideoPlayerFactory() {
    useCNumericLocale();
}

std::unique_ptr<VideoPlayer> MpvVideoPlayerFactory::create(VideoSource source) {
    return std::make_unique<MpvVideoPlayer>(std::move(source));
}

}  // namespace solv::video
