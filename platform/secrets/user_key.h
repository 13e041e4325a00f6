// The per-user key in the Secret Service that seals the host's protected files and the
// application's sealed files: one item, so a key made by either side serves both. Free of Qt.
#pragma once

#include <chrono>
#include <string>

#include "platform/secrets/sealed_blob.h"

namespace solv::secrets {

// The item's schema and attribute. They name the item users already have; they are not secret.
inline constexpr const char* kUserKeySchema = "com.solvantine.HostKey";
inline constexpr const char* kUserKeyPurposeAttribute = "purpose";
// The cross-process lock against two makers of the key (a file "<name>.lock" in $XDG_RUNTIME_DIR).
inline constexpr const char* kUserKeyMakerLockName = "Solvantine.HostKey";

struct KeySettings {
    // The item's "purpose" attribute; each value names a separate key.
    std::string purpose = "protected-storage";
    // Longest wait for one Secret Service call, prompts included.
    std::chrono::milliseconds timeout{20000};
};

// The settings of the application's sealed files (sealed_file.h).
[[nodiscard]] KeySettings keySettings();
// For tests: a key of their own.
void setKeySettings(const KeySettings& settings);

enum class KeyState {
    found,
    missing,      // the service answered: no key is stored
    unavailable,  // no Secret Service or libraries, no answer in time, or a damaged item
};

// Looks the key up; every call to the Secret Service ends within the settings' time-out.
KeyState lookupUserKey(const KeySettings& settings, SecretBytes& key);

// Looks the key up; with `create` a missing one is made and stored first, under a lock shared by
// every process of the user, so two makers never store two different keys. A damaged item is
// unavailable, never a reason for a new key: the files the old one sealed would be lost for good.
// Blocks for at most a few time-outs: call it off the UI thread where a frame could wait.
KeyState loadUserKey(const KeySettings& settings, bool create, SecretBytes& key);

}  // namespace solv::secrets
