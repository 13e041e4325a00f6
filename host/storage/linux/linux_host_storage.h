// The host storage on Linux: files in $XDG_DATA_HOME/Solvantine sealed with AES-256-GCM under a
// per-user key that the Secret Service keeps (platform/secrets, shared with the application).
#pragma once

#include <chrono>
#include <string>

#include "host/storage/host_storage.h"

namespace solv::host {

class LinuxHostStorage final : public HostStorage {
public:
    struct Settings {
        // The Secret Service item's "purpose" attribute; each value names a separate key.
        std::string keyPurpose = "protected-storage";
        // Authenticated with the session file: a file written with one value does not open with another.
        std::string sessionEntropy;  // empty: the deployment's value
        // Longest wait for one Secret Service call, prompts included.
        std::chrono::milliseconds secretServiceTimeout{20000};
    };

    static constexpr const char* kDeviceKeyFileName = "vesk_vault.key";
    static constexpr const char* kSessionFileName = "telegram_session.dpapi";
    // Names of the cross-process locks (files "<name>.lock" in $XDG_RUNTIME_DIR). The per-user
    // key's maker lock is platform/secrets' (secrets::kUserKeyMakerLockName).
    static constexpr const char* kDeviceKeyLockName = "Solvantine.VeskVault.DeviceKey";
    static constexpr const char* kSessionLockName = "Solvantine.Telegram.SecureSession";

    LinuxHostStorage();
    explicit LinuxHostStorage(Settings settings);

    bool loadOrCreateDeviceKey(std::string& keyText, std::string& errorText) override;
    bool readSecureSession(std::string& text, bool& found) override;
    bool writeSecureSession(const std::string& text) override;
    bool clearSecureSession() override;

private:
    bool deviceKey(std::string& keyText);
    bool readSession(std::string& text, bool& found);
    bool writeSession(const std::string& text);
    bool clearSession();

    Settings settings_;
};

}  // namespace solv::host
