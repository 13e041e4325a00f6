// The one place that names how large a body may be and how long a request may take, per kind of
// request. The sizes stand far above any answer a working peer sends; they are there so that a
// broken or hostile server cannot exhaust memory, disk or patience.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace solv::http {

enum class BodyKind {
    CataloguePage,  // a catalogue listing, search or title from the studio API
    SettingsRead,   // a settings document from the studio API's document mirror
    Document,       // a Firestore reply: a document, a query, a write batch
    AuthReply,      // a Firebase authentication reply (sign-up, token refresh)
    Poster,         // an image downloaded to the poster cache
    HelperReply,    // a reply of the local Telegram helper
    BridgeReply,    // a reply of the local protected-storage bridge
};

struct BodyLimits {
    // A body longer than this fails with HttpErrorKind::BodyTooLarge.
    qint64 maxBytes;
    // From sending the request to the end of its body, on top of the silence time-outs.
    std::chrono::milliseconds totalDeadline;
};

constexpr qint64 kMiB = 1024 * 1024;

constexpr BodyLimits bodyLimits(BodyKind kind) {
    using std::chrono::seconds;
    switch (kind) {
        case BodyKind::CataloguePage:
            return {16 * kMiB, seconds(30)};
        case BodyKind::SettingsRead:
            return {1 * kMiB, seconds(15)};
        case BodyKind::Document:
            return {16 * kMiB, seconds(90)};
        case BodyKind::AuthReply:
            return {1 * kMiB, seconds(60)};
        case BodyKind::Poster:
            return {10 * kMiB, seconds(60)};
        case BodyKind::HelperReply:
            return {1 * kMiB, seconds(120)};
        case BodyKind::BridgeReply:
            return {1 * kMiB, seconds(120)};
    }
    return {1 * kMiB, seconds(60)};
}

// A body read whole by a client that names no kind.
constexpr qint64 kDefaultMaxBodyBytes = 16 * kMiB;

}  // namespace solv::http
