// Errors of the Telegram helper's roads, each carrying the one text a user may see. The texts
// never carry a base URL, a token or a session string.
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace solv::telegram {

class HelperMessageException : public std::exception {
public:
    explicit HelperMessageException(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}

    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// The login road: sign-in calls, status checks, the session hand-over.
class TelegramAuthException : public HelperMessageException {
public:
    using HelperMessageException::HelperMessageException;
};

// Starting (or reusing) the helper process.
class HelperStartException : public HelperMessageException {
public:
    using HelperMessageException::HelperMessageException;
};

// The playback road: resolving a post into stream links.
class PlaybackException : public HelperMessageException {
public:
    using HelperMessageException::HelperMessageException;
};

namespace texts {
inline constexpr const char* kSessionChanged = "Account session changed. Please sign in again.";
inline constexpr const char* kLoginSettingsMissing = "Account login settings are missing.";
inline constexpr const char* kLoginStopped = "Account login was stopped.";
inline constexpr const char* kLoginChanged = "Account login changed. Please try again.";
inline constexpr const char* kPlaybackSettingsMissing = "Playback login settings are missing.";
inline constexpr const char* kHelperFilesMissing = "Telethon helper files were not found.";
inline constexpr const char* kHelperStopped = "Playback helper was stopped.";
inline constexpr const char* kHelperDidNotStart = "Local Telethon helper did not start.";
inline constexpr const char* kInvalidPort = "Invalid loopback port.";
// A login call that the helper left unanswered past its time-outs. Shown as it is: no service
// name to hide, and it reads the same as any other login that took too long.
inline constexpr const char* kHelperNotAnswering = "Account login took too long. Please try again.";
}  // namespace texts

}  // namespace solv::telegram
