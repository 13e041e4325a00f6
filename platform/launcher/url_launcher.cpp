/*
 * The application side of the URL launcher. launchUrl sends a "launch" call carrying the URL over
 * a method channel that is created once and kept for the life of the program, then turns the reply
 * into a bool or an exception.
 */
#include "platform/launcher/url_launcher.h"

#include "platform/engine/method_channel_async.h"
#include "platform/engine/ui_binding.h"

namespace solv::launcher {

using namespace solv::engine;

namespace {

std::unique_ptr<MethodChannel>& launcherChannel() {
    // A function-local static, so the channel outlives every caller; it stays empty until
    // registerUrlLauncher fills it.
    static std::unique_ptr<MethodChannel> channel;
    return channel;
}

}  // namespace

void registerUrlLauncher() {
    if (!launcherChannel()) {
        launcherChannel() =
            std::make_unique<MethodChannel>(&UiBinding::ensureInitialized().messenger(), kChannel);
    }
}

QCoro::Task<bool> launchUrl(QString url) {
    registerUrlLauncher();
    MethodChannel& channel = *launcherChannel();
    EncodableMap args{{EncodableValue("url"), EncodableValue(url.toStdString())}};
    const MethodReply reply = co_await invokeMethodAsync(channel, "launch", EncodableValue(std::move(args)));
    switch (reply.kind) {
        case MethodReply::Kind::success:
            // A success that carries anything other than a bool is treated as an error.
            if (const bool* opened = reply.value.getIf<bool>()) co_return *opened;
            throw UrlLauncherException("The URL launcher gave an unexpected answer.");
        case MethodReply::Kind::error:
            throw UrlLauncherException(reply.error.message);
        case MethodReply::Kind::notImplemented:
            // A missing plug-in falls out of the switch to the "no launcher" exception.
            break;
    }
    throw UrlLauncherException("No URL launcher is available.");
}

}  // namespace solv::launcher
