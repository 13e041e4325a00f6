/*
 * Builds and tears down the host's four method channels. The storage and its worker are made
 * first, then each channel is registered on the messenger copy with its handler.
 */
#include "host/channels/host_channels.h"

namespace solv::host {

using namespace solv::engine;

HostChannelSet::HostChannelSet(SolvMessengerRef messenger, PlayerDisplayWindow& window,
                               const MakeStorageWorker& makeWorker)
    : storage_(createHostStorage()), storageWorker_(makeWorker(*storage_)), messenger_(messenger) {
    appUpdate_ = std::make_unique<MethodChannel>(&messenger_, kAppUpdateChannel);
    appUpdate_->setMethodCallHandler(handleAppUpdateCall);
    playerDisplay_ = std::make_unique<MethodChannel>(&messenger_, kPlayerDisplayChannel);
    playerDisplay_->setMethodCallHandler(
        [&window](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            handlePlayerDisplayCall(window, call, std::move(result));
        });
    veskVault_ = std::make_unique<MethodChannel>(&messenger_, kVeskVaultChannel);
    veskVault_->setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        handleVeskVaultCall(*storageWorker_, call, std::move(result));
    });
    secureSession_ = std::make_unique<MethodChannel>(&messenger_, kSecureSessionChannel);
    secureSession_->setMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            handleSecureSessionCall(*storageWorker_, call, std::move(result));
        });
}

// Resetting the worker here, not by member order, lets it go while messenger_ still lives.
// messenger_ is declared after storageWorker_, so by member order it would be destroyed first.
HostChannelSet::~HostChannelSet() {
    secureSession_.reset();
    veskVault_.reset();
    playerDisplay_.reset();
    appUpdate_.reset();
    storageWorker_.reset();
    storage_.reset();
}

}  // namespace solv::host
