/*
 * Handles "solvantine/player_display". "setFullscreen" and "setCaptureProtection" each need a map
 * argument holding a bool "enabled". They pass it to the window and reply true on success, or a
 * PLAYER_DISPLAY error otherwise.
 */
#include "host/channels/host_channels.h"

#include <string>

namespace solv::host {

using namespace solv::engine;

namespace {

const char* kCode = "PLAYER_DISPLAY";

const std::string& captureUnavailableMessage() {
    // Built once, on the first refusal, from the system name chosen at compile time.
    static const std::string text =
        std::string("Screen capture protection is unavailable on this ") + kHostSystemName + " device.";
    return text;
}

}  // namespace

void handlePlayerDisplayCall(PlayerDisplayWindow& window, const MethodCall& call,
                             std::unique_ptr<MethodResult> result) {
    const bool capture = call.method == "setCaptureProtection";
    const bool fullscreen = !capture && call.method == "setFullscreen";
    if (!capture && !fullscreen) {
        result->notImplemented();
        return;
    }
    if (!call.arguments.is<EncodableMap>()) {
        result->error(kCode, "Fullscreen state is required.");
        return;
    }
    // A missing key and a non-bool value both get the invalid-state error; for example {"enabled":
    // 1} gives a null pointer from getIf<bool>.
    const EncodableValue* enabledValue = call.arguments.find("enabled");
    const bool* enabled = enabledValue ? enabledValue->getIf<bool>() : nullptr;
    if (!enabled) {
        result->error(kCode, "Fullscreen state is invalid.");
        return;
    }
    if (fullscreen) {
        if (window.setWindowFullscreen(*enabled)) {
            result->success(true);
        } else {
            result->error(kCode, "The window could not change fullscreen mode.");
        }
        return;
    }
    // Only "setCaptureProtection" gets here.
    if (window.applyCaptureProtection(*enabled)) {
        result->success(true);
    } else {
        result->error(kCode, captureUnavailableMessage());
    }
}

}  // namespace solv::host
