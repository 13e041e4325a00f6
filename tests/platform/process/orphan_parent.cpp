// Intermediate process for the parent-death test: starts a long-running child through
// ChildProcess, prints the child's pid as its first line, and waits to be killed.
#include "platform/process/child_process.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

QCoro::Task<> run(std::unique_ptr<solv::process::ChildProcess>& keep) {
    try {
        solv::process::ProcessStartOptions options;
        options.program = QStringLiteral("sleep");
        options.arguments = {QStringLiteral("600")};
        keep = co_await solv::process::ChildProcess::start(options);
        std::printf("%lld\n", static_cast<long long>(keep->pid()));
    } catch (const std::exception& error) {
        std::printf("error: %s\n", error.what());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::unique_ptr<solv::process::ChildProcess> child;
    QTimer::singleShot(0, &app, [&child] { run(child); });
    return app.exec();
}
