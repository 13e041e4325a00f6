// A value whose changes can be watched.
#pragma once

#include "platform/async/stream.h"

namespace solv::async {

template <typename T>
class ObservableValue {
public:
    explicit ObservableValue(T initial = T{}) : state_(std::make_shared<State>()) {
        state_->values.add(initial);
    }
    ObservableValue(const ObservableValue&) = delete;
    ObservableValue& operator=(const ObservableValue&) = delete;

    const T& value() const { return *state_->values.latest(); }

    // Notifies only when the value changed.
    void set(T value) {
        if (this->value() == value) return;
        // Held: a listener may destroy this value, or set it again, while the delivery runs.
        auto state = state_;
        state->values.add(value);
        state->changes.add(value);
    }

    // Every new listener first gets the current value, then every change.
    Stream<T> stream() const { return state_->values.stream(); }

    // Changes only, delivered as they happen.
    [[nodiscard]] Subscription listen(std::function<void(const T&)> onChange) const {
        return state_->changes.stream().listen(std::move(onChange), {});
    }

private:
    struct State {
        ReplayingStreamController<T> values;
        StreamController<T> changes;
    };
    std::shared_ptr<State> state_;
};

}  // namespace solv::async
