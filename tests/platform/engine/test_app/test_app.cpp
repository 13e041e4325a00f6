// A small application library for the engine test: reports its arguments on a channel and
// gives the view its content. Started with "--placeholder", it shows a placeholder and gives the
// root only once the placeholder's frame is over.
#include <QQuickItem>

#include <string>

#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"

using namespace solv::engine;

extern "C" __attribute__((visibility("default"))) void solvantine_main(int argc, const char* const* argv) {
    auto& binding = UiBinding::ensureInitialized();
    if (argc > 0 && std::string(argv[0]) == "--placeholder") {
        auto* placeholder = new QQuickItem();
        placeholder->setObjectName("placeholder");
        binding.showPlaceholder(placeholder);
        binding.afterNextFrame(placeholder, [&binding] {
            auto* root = new QQuickItem();
            root->setObjectName("root");
            binding.runApp(root);
        });
        return;
    }
    EncodableList arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(std::string(argv[i]));
    static MethodChannel channel(&binding.messenger(), "test/app");
    channel.invokeMethod("started", EncodableValue(std::move(arguments)), [](MethodReply reply) {
        // The host's answer comes back through the same channel.
        static MethodChannel echo(&UiBinding::ensureInitialized().messenger(), "test/app");
        echo.invokeMethod("replied", reply.value, nullptr);
    });
    binding.runApp(new QQuickItem());
}
