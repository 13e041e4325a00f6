// The per-user key in the Secret Service that seals private files: the item the host's protected
// storage keeps, so a key made by either side serves both.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace solv::secrets {

inline constexpr qsizetype kUserKeyBytes = 32;

struct KeySettings {
    // The item's "purpose" attribute; each value names a separate key.
    QString purpose = QStringLiteral("protected-storage");
    // Longest wait for one Secret Service call, prompts included.
    std::chrono::milliseconds timeout{20000};
};

[[nodiscard]] KeySettings keySettings();
// For tests: a key of their own.
void setKeySettings(const KeySettings& settings);

// Key bytes, zeroed when released.
class UserKey {
public:
    UserKey() = default;
    ~UserKey() { clear(); }
    UserKey(const UserKey&) = delete;
    UserKey& operator=(const UserKey&) = delete;

    const QByteArray& bytes() const { return bytes_; }
    bool isValid() const { return bytes_.size() == kUserKeyBytes; }
    void set(QByteArray bytes);
    void clear();

private:
    QByteArray bytes_;
};

enum class KeyState {
    found,
    missing,      // the service answered: no key is stored
    unavailable,  // no Secret Service, no answer in time, or a damaged item
};

// Looks the key up; with `create` a missing one is made and stored first, under the lock the host
// takes too, so two makers never store two different keys. Blocks for at most a few of the
// settings' time-outs: call it off the UI thread where a frame could wait.
KeyState loadUserKey(bool create, UserKey& key);

}  // namespace solv::secrets
