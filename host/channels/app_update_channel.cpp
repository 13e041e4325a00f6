/*
 * Answers "solvantine/app_update" calls at once, with no storage behind them: only "getAppInfo"
 * succeeds, with a map of the build's version, build number and host platform.
 */
#include "host/channels/host_channels.h"

#include "solvantine/build_config.h"

namespace solv::host {

using namespace solv::engine;

EncodableValue buildAppInfo() {
    EncodableMap info;
    info[EncodableValue("version")] = EncodableValue(std::string(build::kVersion));
    // Always 64-bit on the wire, whatever its size.
    info[EncodableValue("buildNumber")] = EncodableValue(static_cast<std::int64_t>(build::kBuildNumber));
    info[EncodableValue("platform")] = EncodableValue(std::string(kHostPlatform));
    return EncodableValue(std::move(info));
}

void handleAppUpdateCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "getAppInfo") {
        result->success(buildAppInfo());
        return;
    }
    // Any other method name, an empty one included, ends here.
    result->notImplemented();
}

}  // namespace solv::host
