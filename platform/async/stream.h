// Live streams of values and errors with cancellable subscriptions, and their producing sides.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/async/promise.h"

namespace solv::async {

// A listener's handle. Cancelling (or destroying the handle) stops every later delivery, also one
// already under way to other listeners.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::shared_ptr<bool> active, std::function<void()> detach)
        : active_(std::move(active)), detach_(std::move(detach)) {}
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            active_ = std::move(other.active_);
            detach_ = std::move(other.detach_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    bool isActive() const { return active_ && *active_; }
    void cancel() {
        if (!isActive()) return;
        *active_ = false;
        if (auto detach = std::exchange(detach_, nullptr)) detach();
    }

private:
    std::shared_ptr<bool> active_;
    std::function<void()> detach_;
};

// Whether a stream hands its latest value to each new listener.
enum class Replay { none, latest };

template <typename T>
class StreamSink;

namespace detail {

template <typename T>
struct Listener {
    std::shared_ptr<bool> active = std::make_shared<bool>(true);
    std::function<void(const T&)> onValue;
    std::function<void(std::exception_ptr)> onError;
    bool primed = false;  // has seen a value
};

template <typename T>
class StreamCore : public std::enable_shared_from_this<StreamCore<T>> {
public:
    // The first listener joined; the last one left.
    std::function<void(StreamSink<T>)> onListen;
    std::function<void()> onCancel;
    Replay replay = Replay::none;
    // The latest value is forgotten when the last listener leaves (its producer stops then).
    bool forgetWhenIdle = false;
    std::optional<T> latest;

    Subscription listen(std::function<void(const T&)> onValue,
                        std::function<void(std::exception_ptr)> onError) {
        auto self = this->shared_from_this();
        auto listener = std::make_shared<Listener<T>>();
        listener->onValue = std::move(onValue);
        listener->onError = std::move(onError);
        listeners_.push_back(listener);
        std::weak_ptr<StreamCore> weakSelf = self;
        std::weak_ptr<Listener<T>> weakListener = listener;
        Subscription subscription(listener->active, [weakSelf, weakListener] {
            if (auto core = weakSelf.lock()) core->remove(weakListener.lock());
        });
        if (listeners_.size() == 1 && onListen) onListen(StreamSink<T>(self));
        if (replay == Replay::latest && *listener->active) replayTo(listener);
        return subscription;
    }

    void add(const T& value) {
        auto self = this->shared_from_this();
        if (replay == Replay::latest) latest = value;
        for (const auto& listener : snapshot()) {
            if (!*listener->active) continue;
            listener->primed = true;
            if (listener->onValue) listener->onValue(value);
        }
    }

    void addError(std::exception_ptr error) {
        auto self = this->shared_from_this();
        for (const auto& listener : snapshot()) {
            if (*listener->active && listener->onError) listener->onError(error);
        }
    }

    bool hasListener() const { return !listeners_.empty(); }

private:
    std::vector<std::shared_ptr<Listener<T>>> snapshot() const { return listeners_; }

    // The one replay rule: the latest value reaches a new listener from the event loop (after
    // listen() handed out its handle), unless a value reached it first, which is newer anyway.
    void replayTo(const std::shared_ptr<Listener<T>>& listener) {
        std::weak_ptr<StreamCore> weakSelf = this->shared_from_this();
        std::weak_ptr<Listener<T>> weakListener = listener;
        detail::runSoon([weakSelf, weakListener] {
            auto self = weakSelf.lock();
            auto target = weakListener.lock();
            if (!self || !target || !*target->active || target->primed || !self->latest) return;
            target->primed = true;
            const T value = *self->latest;  // a listener may add while this delivery runs
            if (target->onValue) target->onValue(value);
        });
    }

    void remove(const std::shared_ptr<Listener<T>>& listener) {
        if (!listener) return;
        auto self = this->shared_from_this();
        std::erase(listeners_, listener);
        if (!listeners_.empty()) return;
        if (forgetWhenIdle) latest.reset();
        if (onCancel) onCancel();
    }

    std::vector<std::shared_ptr<Listener<T>>> listeners_;
};

}  // namespace detail

// A copyable handle on a stream; it keeps the stream alive.
template <typename T>
class Stream {
public:
    Stream() = default;
    explicit Stream(std::shared_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}

    // A default-constructed stream never delivers anything.
    [[nodiscard]] Subscription listen(std::function<void(const T&)> onValue,
                                      std::function<void(std::exception_ptr)> onError = {}) const {
        if (!core_) return {};
        return core_->listen(std::move(onValue), std::move(onError));
    }

private:
    std::shared_ptr<detail::StreamCore<T>> core_;
};

// The producing side of a stream. Copies feed the same stream and keep it alive.
template <typename T>
class StreamSink {
public:
    StreamSink() = default;
    explicit StreamSink(std::shared_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}

    // An empty sink drops what it is given.
    void add(const T& value) const {
        if (core_) core_->add(value);
    }
    void addError(std::exception_ptr error) const {
        if (core_) core_->addError(std::move(error));
    }
    bool hasListener() const { return core_ && core_->hasListener(); }
    Stream<T> stream() const { return Stream<T>(core_); }
    explicit operator bool() const { return core_ != nullptr; }

private:
    std::shared_ptr<detail::StreamCore<T>> core_;
};

// A broadcast stream owned by its producer. `onListen` runs when the first listener joins and
// `onCancel` when the last one leaves, so a producer works only while watched. Listeners may
// outlive the controller through their handles; its hooks may not.
template <typename T>
class StreamController {
public:
    explicit StreamController(std::function<void()> onListen = {}, std::function<void()> onCancel = {})
        : StreamController(Replay::none, std::move(onListen), std::move(onCancel)) {}
    StreamController(const StreamController&) = delete;
    StreamController& operator=(const StreamController&) = delete;
    ~StreamController() {
        core_->onListen = nullptr;
        core_->onCancel = nullptr;
        core_->latest.reset();
    }

    void add(const T& value) { core_->add(value); }
    void addError(std::exception_ptr error) { core_->addError(std::move(error)); }
    Stream<T> stream() const { return Stream<T>(core_); }
    bool hasListener() const { return core_->hasListener(); }

protected:
    StreamController(Replay replay, std::function<void()> onListen, std::function<void()> onCancel)
        : core_(std::make_shared<detail::StreamCore<T>>()) {
        core_->replay = replay;
        if (onListen) core_->onListen = [hook = std::move(onListen)](const StreamSink<T>&) { hook(); };
        core_->onCancel = std::move(onCancel);
    }

    std::shared_ptr<detail::StreamCore<T>> core_;
};

// A controller whose stream hands each new listener the latest value (see StreamCore::replayTo),
// then every value as it is added.
template <typename T>
class ReplayingStreamController : public StreamController<T> {
public:
    explicit ReplayingStreamController(std::function<void()> onListen = {},
                                       std::function<void()> onCancel = {})
        : StreamController<T>(Replay::latest, std::move(onListen), std::move(onCancel)) {}

    // None until the first value.
    const std::optional<T>& latest() const { return this->core_->latest; }
};

// A stream that owns its producer. `onListen` gets the producing side when the first listener
// joins; the producer may hold it until `onCancel` runs, when the last one leaves (while held, it
// keeps the stream alive). With Replay::latest each new listener gets the latest value added
// since listening started.
template <typename T>
Stream<T> makeStream(std::function<void(StreamSink<T>)> onListen, std::function<void()> onCancel = {},
                     Replay replay = Replay::none) {
    auto core = std::make_shared<detail::StreamCore<T>>();
    core->onListen = std::move(onListen);
    core->onCancel = std::move(onCancel);
    core->replay = replay;
    core->forgetWhenIdle = true;
    return Stream<T>(std::move(core));
}

// The `convert`ed values (and the errors) of `source`, which is listened to only while the
// result is.
template <typename S, typename Convert>
auto mapStream(Stream<S> source, Convert convert) {
    using U = std::decay_t<std::invoke_result_t<Convert&, const S&>>;
    struct State {
        Stream<S> source;
        Subscription subscription;
    };
    auto state = std::make_shared<State>();
    state->source = std::move(source);
    return makeStream<U>(
        [state, convert = std::move(convert)](StreamSink<U> sink) {
            state->subscription = state->source.listen(
                [sink, convert](const S& value) { sink.add(convert(value)); },
                [sink](std::exception_ptr error) { sink.addError(std::move(error)); });
        },
        [state] { state->subscription.cancel(); });
}

}  // namespace solv::async
