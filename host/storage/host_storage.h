// The host's protected storage: the device key of the media vault and the Telegram session text,
// both kept for the current user only.
#pragma once

#include <memory>
#include <string>

namespace solv::host {

// Every operation answers success as a bool and never throws. Buffers that held a secret are
// zeroed before they are released; callers do the same with what they get back. The host calls it
// from its storage thread (StorageWorker), so an operation may wait, but never on the UI thread.
class HostStorage {
public:
    virtual ~HostStorage() = default;

    // The 32-byte device key as 44 characters of standard base64, created on first use and never
    // replaced afterwards. On failure `keyText` is empty and `errorText` holds the one message.
    virtual bool loadOrCreateDeviceKey(std::string& keyText, std::string& errorText) = 0;

    // `found` is false (with success) when no session is stored.
    virtual bool readSecureSession(std::string& text, bool& found) = 0;
    // Text of 1 to kMaxSessionBytes bytes; replaces any stored session.
    virtual bool writeSecureSession(const std::string& text) = 0;
    // Succeeds when nothing is stored.
    virtual bool clearSecureSession() = 0;
};

inline constexpr std::size_t kMaxSessionBytes = 65536;

// loadOrCreateDeviceKey over a storage's own key step (`deviceKey(keyText)`, which may throw): on
// any failure `keyText` is wiped and `errorText` holds `unavailableMessage`.
template <typename KeyStep>
bool deviceKeyText(KeyStep&& deviceKey, const char* unavailableMessage, std::string& keyText,
                   std::string& errorText) noexcept;

// This system's storage with the deployment's settings.
std::unique_ptr<HostStorage> createHostStorage();

// Overwrites the whole buffer of `text` with zeros, then empties it.
void wipeString(std::string& text);
// Overwrites `size` bytes with zeros in a way the compiler keeps.
void wipeBytes(void* data, std::size_t size);

template <typename KeyStep>
bool deviceKeyText(KeyStep&& deviceKey, const char* unavailableMessage, std::string& keyText,
                   std::string& errorText) noexcept {
    try {
        wipeString(keyText);
        errorText = unavailableMessage;
        if (!deviceKey(keyText)) {
            wipeString(keyText);
            return false;
        }
        errorText.clear();
        return true;
    } catch (...) {
        wipeString(keyText);
        return false;
    }
}

}  // namespace solv::host
