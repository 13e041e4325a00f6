// Handlers of the host's native method channels, shared by the runners.
#pragma once

#include <functional>
#include <memory>

#include "host/storage/storage_worker.h"
#include "platform/engine/method_channel.h"

namespace solv::host {

inline constexpr const char* kAppUpdateChannel = "solvantine/app_update";
inline constexpr const char* kPlayerDisplayChannel = "solvantine/player_display";
inline constexpr const char* kVeskVaultChannel = "solvantine/vesk_vault";
inline constexpr const char* kSecureSessionChannel = "solvantine/secure_session";

// The operating system's name as the host's texts and "getAppInfo" give it.
#if defined(_WIN32)
inline constexpr const char* kHostPlatform = "windows";
inline constexpr const char* kHostSystemName = "Windows";
#else
inline constexpr const char* kHostPlatform = "linux";
inline constexpr const char* kHostSystemName = "Linux";
#endif

// What "solvantine/player_display" needs of the top-level window.
class PlayerDisplayWindow {
public:
    virtual ~PlayerDisplayWindow() = default;
    virtual bool setWindowFullscreen(bool enabled) = 0;
    virtual bool applyCaptureProtection(bool enabled) = 0;
};

engine::EncodableValue buildAppInfo();

void handleAppUpdateCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);
void handlePlayerDisplayCall(PlayerDisplayWindow& window, const engine::MethodCall& call,
                             std::unique_ptr<engine::MethodResult> result);
// Both queue the call on `worker` and answer it on the UI thread once the storage is done, every
// call of either channel in the order it came; every storage failure becomes the method's one
// error reply.
void handleVeskVaultCall(StorageWorker& worker, const engine::MethodCall& call,
                         std::unique_ptr<engine::MethodResult> result);
void handleSecureSessionCall(StorageWorker& worker, const engine::MethodCall& call,
                             std::unique_ptr<engine::MethodResult> result);

// The four channels on the engine's messenger with their handlers and the storage behind two of
// them, as a runner's window holds them: created in the channels' order, released in the reverse
// one. Storage calls under way finish and are answered while the messenger is still there.
class HostChannelSet {
public:
    // Gives the storage worker that answers on the event loop of the window's thread.
    using MakeStorageWorker = std::function<std::unique_ptr<StorageWorker>(HostStorage& storage)>;

    HostChannelSet(SolvMessengerRef messenger, PlayerDisplayWindow& window,
                   const MakeStorageWorker& makeWorker);
    ~HostChannelSet();
    HostChannelSet(const HostChannelSet&) = delete;
    HostChannelSet& operator=(const HostChannelSet&) = delete;

private:
    std::unique_ptr<HostStorage> storage_;
    std::unique_ptr<StorageWorker> storageWorker_;
    engine::BinaryMessenger messenger_;
    std::unique_ptr<engine::MethodChannel> appUpdate_;
    std::unique_ptr<engine::MethodChannel> playerDisplay_;
    std::unique_ptr<engine::MethodChannel> veskVault_;
    std::unique_ptr<engine::MethodChannel> secureSession_;
};

}  // namespace solv::host
