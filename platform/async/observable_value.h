// A value whose changes can be watched.
#pragma once

#include <QTimer>

#include "platform/async/stream.h"

namespace solv::async {

template <typename T>
class ObservableValue {
public:
    explicit ObservableValue(T initial = T{}) : state_(std::make_shared<State>(std::move(initial))) {
        std::weak_ptr<State> weakState = state_;
        state_->core->onNewListener = [weakState](const std::shared_ptr<detail::Listener<T>>& listener) {
            // The current value is handed over from the event loop, unless a change reached the
            // listener first (then it already holds the newest value).
            std::weak_ptr<detail::Listener<T>> weakListener = listener;
            QTimer::singleShot(0, [weakState, weakListener] {
                auto state = weakState.lock();
                auto target = weakListener.lock();
                if (!state || !target || !*target->active || target->primed) return;
                target->primed = true;
                if (target->onValue) target->onValue(state->value);
            });
        };
    }
    ObservableValue(const ObservableValue&) = delete;
    ObservableValue& operator=(const ObservableValue&) = delete;

    const T& value() const { return state_->value; }

    // Notifies only when the value changed.
    void set(T value) {
        if (state_->value == value) return;
        state_->value = std::move(value);
        T copy = state_->value;  // a listener may set again while this delivery runs
        auto state = state_;
        state->core->add(copy);
        state->changesOnly->add(copy);
    }

    // Every new listener first gets the current value, then every change.
    Stream<T> stream() const { return Stream<T>(state_->core); }

    // Changes only, delivered as they happen.
    [[nodiscard]] Subscription listen(std::function<void(const T&)> onChange) const {
        return state_->changesOnly->listen(std::move(onChange), {});
    }

private:
    struct State {
        explicit State(T initial) : value(std::move(initial)) {}
        T value;
        std::shared_ptr<detail::StreamCore<T>> core = std::make_shared<detail::StreamCore<T>>();
        std::shared_ptr<detail::StreamCore<T>> changesOnly = std::make_shared<detail::StreamCore<T>>();
    };
    std::shared_ptr<State> state_;
};

}  // namespace solv::async
