// Live streams of values and errors with cancellable subscriptions.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

namespace detail {

template <typename T>
struct Listener {
    std::shared_ptr<bool> active = std::make_shared<bool>(true);
    std::function<void(const T&)> onValue;
    std::function<void(std::exception_ptr)> onError;
    bool primed = false;  // has seen a value (used by streams that replay their latest value)
};

template <typename T>
class StreamCore : public std::enable_shared_from_this<StreamCore<T>> {
public:
    std::function<void()> onListen;
    std::function<void()> onCancel;
    // Called for each new listener after it joined (replaying streams hand over their value).
    std::function<void(const std::shared_ptr<Listener<T>>&)> onNewListener;

    Subscription listen(std::function<void(const T&)> onValue,
                        std::function<void(std::exception_ptr)> onError) {
        auto listener = std::make_shared<Listener<T>>();
        listener->onValue = std::move(onValue);
        listener->onError = std::move(onError);
        listeners_.push_back(listener);
        std::weak_ptr<StreamCore> weakSelf = this->shared_from_this();
        std::weak_ptr<Listener<T>> weakListener = listener;
        Subscription subscription(listener->active, [weakSelf, weakListener] {
            if (auto self = weakSelf.lock()) self->remove(weakListener.lock());
        });
        auto self = this->shared_from_this();
        if (listeners_.size() == 1 && onListen) onListen();
        if (onNewListener && *listener->active) onNewListener(listener);
        return subscription;
    }

    void add(const T& value) {
        auto self = this->shared_from_this();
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

    void remove(const std::shared_ptr<Listener<T>>& listener) {
        if (!listener) return;
        auto self = this->shared_from_this();
        std::erase(listeners_, listener);
        if (listeners_.empty() && onCancel) onCancel();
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

// The producing side of a broadcast stream. `onListen` runs when the first listener joins and
// `onCancel` when the last one leaves, so a producer (a poller, say) works only while watched.
template <typename T>
class StreamController {
public:
    explicit StreamController(std::function<void()> onListen = {}, std::function<void()> onCancel = {})
        : core_(std::make_shared<detail::StreamCore<T>>()) {
        core_->onListen = std::move(onListen);
        core_->onCancel = std::move(onCancel);
    }
    StreamController(const StreamController&) = delete;
    StreamController& operator=(const StreamController&) = delete;
    ~StreamController() {
        // Listeners may outlive the controller through their handles; the hooks may not.
        core_->onListen = nullptr;
        core_->onCancel = nullptr;
    }

    void add(const T& value) { core_->add(value); }
    void addError(std::exception_ptr error) { core_->addError(std::move(error)); }
    Stream<T> stream() const { return Stream<T>(core_); }
    bool hasListener() const { return core_->hasListener(); }

private:
    std::shared_ptr<detail::StreamCore<T>> core_;
};

}  // namespace solv::async
