// Whether work started at some moment still belongs to the present: a session that may have been
// signed out since, a request that a newer one may have replaced.
#pragma once

#include <QtGlobal>

#include <exception>
#include <memory>
#include <vector>

namespace solv::async {

class StalenessToken;

// A counter of the times something was overtaken. Copies count together.
class Generation {
public:
    Generation();

    quint64 value() const { return *counter_; }
    // Every token taken before goes stale.
    void advance() { ++*counter_; }
    // Current until the next advance.
    StalenessToken token() const;

private:
    std::shared_ptr<quint64> counter_;
};

// What a token throws when it is checked stale and was given no error of its own.
class StaleException : public std::exception {
public:
    const char* what() const noexcept override;
};

// The generation values seen when some work started; stale once any of them moved on. Copies
// are the same token. A default token never goes stale.
class StalenessToken {
public:
    StalenessToken() = default;
    // Stale from the start: work that must not begin, such as a sign-in during a sign-out.
    static StalenessToken stale();

    bool isCurrent() const;
    // Throws the token's error (StaleException without one) when it is stale.
    void check() const;

    // This token, stale also when `other` is.
    [[nodiscard]] StalenessToken also(const StalenessToken& other) const;
    // This token, throwing `error` from check().
    [[nodiscard]] StalenessToken failingWith(std::exception_ptr error) const;

private:
    friend class Generation;
    struct Mark {
        std::shared_ptr<const quint64> counter;
        quint64 seen = 0;
    };
    std::vector<Mark> marks_;
    bool bornStale_ = false;
    std::exception_ptr error_;
};

}  // namespace solv::async
