// The host storage on Windows: files in %LOCALAPPDATA%\Solvantine protected with the data
// protection API for the current user, each guarded by a named mutex of the Windows session.
#pragma once

#include <functional>
#include <string>

#include "host/storage/host_storage.h"

namespace solv::host {

class Win32HostStorage final : public HostStorage {
public:
    struct Settings {
        // Empty: %LOCALAPPDATA%\Solvantine.
        std::wstring folder;
        std::wstring deviceKeyMutexName = L"Local\\Solvantine.VeskVault.DeviceKey";
        std::wstring sessionMutexName = L"Local\\Solvantine.Telegram.SecureSession";
        // Protects the session file with it: a file written with one value does not open with another.
        std::string sessionEntropy;  // empty: the deployment's value
        // Reads a path's attributes as GetFileAttributesW does (which it is when empty), with the
        // last error set on failure. Tests report links through it where the system makes none.
        std::function<unsigned long(const std::wstring& path)> fileAttributes;
    };

    static constexpr const wchar_t* kDeviceKeyFileName = L"vesk_vault.key";
    static constexpr const wchar_t* kSessionFileName = L"telegram_session.dpapi";
    static constexpr unsigned long kMutexWaitMilliseconds = 5000;

    Win32HostStorage();
    explicit Win32HostStorage(Settings settings);

    bool loadOrCreateDeviceKey(std::string& keyText, std::string& errorText) override;
    bool readSecureSession(std::string& text, bool& found) override;
    bool writeSecureSession(const std::string& text) override;
    bool clearSecureSession() override;

private:
    bool folder(std::wstring& path) const;
    bool deviceKey(std::string& keyText);
    bool readSessionFile(const std::wstring& folder, std::string& text, bool& found);
    bool writeSessionFile(const std::wstring& folder, const std::string& text);
    bool deleteSessionFile(const std::wstring& folder);

    Settings settings_;
};

// %LOCALAPPDATA%\Solvantine; the folder itself is not created. False when Windows gives no
// local application-data folder.
bool resolveAppDataFolder(std::wstring& folder);

// `target` + ".tmp." + 32 lower-case hexadecimal digits of 16 random bytes; empty when no random
// bytes could be drawn.
std::wstring randomTempPath(const std::wstring& target);

}  // namespace solv::host
