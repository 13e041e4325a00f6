/*
 * Tracks staleness by comparing counter snapshots: each token copies a Generation's shared counter
 * together with its value at that moment as a mark. A token is current only while every mark still
 * equals its counter and it was not born stale. Combining tokens concatenates their marks, so
 * advancing any generation involved makes the combined token stale.
 */
#include "platform/async/staleness.h"

#include <algorithm>

namespace solv::async {

Generation::Generation() : counter_(std::make_shared<quint64>(0)) {}

StalenessToken Generation::token() const {
    StalenessToken token;
    // For example, a counter at 3 gives the mark {counter, 3}; one advance() raises it to 4, and
    // this token is no longer current.
    token.marks_.push_back({counter_, *counter_});
    return token;
}

const char* StaleException::what() const noexcept {
    return "The work was overtaken.";
}

StalenessToken StalenessToken::stale() {
    StalenessToken token;
    token.bornStale_ = true;
    return token;
}

bool StalenessToken::isCurrent() const {
    return !bornStale_ && std::all_of(marks_.begin(), marks_.end(),
                                      [](const Mark& mark) { return *mark.counter == mark.seen; });
}

void StalenessToken::check() const {
    if (isCurrent()) return;
    if (error_) std::rethrow_exception(error_);
    throw StaleException();
}

StalenessToken StalenessToken::also(const StalenessToken& other) const {
    StalenessToken both = *this;
    both.marks_.insert(both.marks_.end(), other.marks_.begin(), other.marks_.end());
    both.bornStale_ = bornStale_ || other.bornStale_;
    if (!both.error_) both.error_ = other.error_;
    return both;
}

StalenessToken StalenessToken::failingWith(std::exception_ptr error) const {
    StalenessToken token = *this;
    token.error_ = std::move(error);
    return token;
}

}  // namespace solv::async
