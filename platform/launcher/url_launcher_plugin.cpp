#include "platform/launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>

#include <memory>

#include "platform/engine/method_channel.h"
#include "platform/launcher/url_launcher.h"

using namespace solv::engine;

namespace {

struct UrlLauncherPlugin {
    BinaryMessenger messenger;
    MethodChannel channel;
    explicit UrlLauncherPlugin(SolvMessengerRef raw) : messenger(raw), channel(&messenger, solv::launcher::kChannel) {}
};

}  // namespace

void solvUrlLauncherPluginRegister(SolvPluginRegistrarRef registrar) {
    // Lives as long as the process: the engine keeps no plug-in objects of its own.
    static std::unique_ptr<UrlLauncherPlugin> plugin;
    plugin = std::make_unique<UrlLauncherPlugin>(solvPluginRegistrarGetMessenger(registrar));
    plugin->channel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method != "launch") {
            result->notImplemented();
            return;
        }
        const auto* url = call.arguments.find("url");
        const auto* text = url ? url->getIf<std::string>() : nullptr;
        if (!text) {
            result->error("URL_LAUNCHER", "A URL is required.");
            return;
        }
        const QUrl parsed(QString::fromStdString(*text), QUrl::TolerantMode);
        if (!parsed.isValid() || parsed.scheme().isEmpty()) {
            result->error("URL_LAUNCHER", "The URL is invalid.");
            return;
        }
        result->success(QDesktopServices::openUrl(parsed));
    });
}
