// A small application library for the engine test: reports its arguments on a channel and
// gives the view its content.
#include <QQuickItem>

#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"

using namespace solv::engine;

extern "C" __attribute__((visibility("default"))) void solvantine_main(int argc, const char* const* argv) {
    auto& binding = UiBinding::ensureInitialized();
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
