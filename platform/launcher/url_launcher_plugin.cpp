/*
 * The engine side of the URL launcher. Registering builds a plug-in that owns its messenger and
 * channel, hands its deletion to the registrar, and answers "launch" calls by opening the URL with
 * QDesktopServices.
 */
#include "platform/launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/engine/method_channel.h"
#include "platform/launcher/url_launcher.h"

using namespace solv::engine;

namespace {

// Members are built in declaration order, so the messenger exists before the channel is given its
// address.
struct UrlLauncherPlugin {
    BinaryMessenger messenger;
    MethodChannel channel;
    explicit UrlLauncherPlugin(SolvMessengerRef raw)
        : messenger(raw), channel(&messenger, solv::launcher::kChannel) {}
};

}  // namespace

void solvUrlLauncherPluginRegister(SolvPluginRegistrarRef registrar) {
    // Lives as long as the engine it is bound to.
    auto* plugin = new UrlLauncherPlugin(solvPluginRegistrarGetMessenger(registrar));
    solvPluginRegistrarSetDestructionCallback(
        registrar, [](void* p) { delete static_cast<UrlLauncherPlugin*>(p); }, plugin);
    plugin->channel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        // Any other method name is answered as not implemented, which launchUrl turns into "No URL
        // launcher is available."
        if (call.method != "launch") {
            result->notImplemented();
            return;
        }
        const auto* url = call.arguments.find("url");
        const auto* text = url ? url->getIf<std::string>() : nullptr;
        // A missing "url" argument, or one that is not text, is refused.
        if (!text) {
            result->error("URL_LAUNCHER", "A URL is required.");
            return;
        }
        const QUrl parsed(QString::fromStdString(*text), QUrl::TolerantMode);
        // Text without a scheme, such as "example.org", is refused, so relative URLs never reach
        // the desktop service.
        if (!parsed.isValid() || parsed.scheme().isEmpty()) {
            result->error("URL_LAUNCHER", "The URL is invalid.");
            return;
        }
        // Success carries whether something opened; a false result is still a success, not an
        // error.
        result->success(QDesktopServices::openUrl(parsed));
    });
}
