// Plug-in registration guards, links opened through the URL launcher and the heap policy.
#include <QCoroTask>
#include <QGuiApplication>
#include <QTest>

#include <cstdlib>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/ui/external_link.h"
#include "app/shell/startup.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"
#include "platform/launcher/url_launcher.h"
#include "tests/support/coro_wait.h"

using namespace solv::engine;
using namespace solv::shell;
using namespace solv::ui;

namespace {

// Collects every text passed to the Qt message handler while captureMessages is installed; the
// registration test clears it first, so only that run's messages are counted.
QStringList g_messages;
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_messages << text;
}

// Stands in for the launcher plug-in: records what it was asked to open.
struct FakeLauncher {
    // Registers on the launcher's channel name over the shared binding's messenger, so calls made
    // by openExternalLink and launchExternal reach this handler and not a real launcher.
    MethodChannel channel{&UiBinding::ensureInitialized().messenger(), solv::launcher::kChannel};
    QStringList opened;
    // Picks the reply: success(true), success(false), an error, or notImplemented.
    // openExternalLink_data casts its 0–3 mode column to this enum, so the enumerator order must
    // stay as it is.
    enum class Mode { opens, refuses, fails, absent } mode = Mode::opens;

    FakeLauncher() {
        channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            // The url argument is recorded before any reply is chosen, so refused, failing and
            // absent launchers still show which link was asked for.
            opened << QString::fromStdString(std::get<std::string>(*call.arguments.find("url")));
            switch (mode) {
                case Mode::opens:
                    result->success(true);
                    break;
                case Mode::refuses:
                    result->success(false);
                    break;
                case Mode::fails:
                    result->error("URL_LAUNCHER", "No application can open this link.");
                    break;
                case Mode::absent:
                    result->notImplemented();
                    break;
            }
        });
    }
};

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // Registrations run in list order. A std::exception and a bare int throw must each be caught
    // and logged once, and the rest must still run. The expected result is three names run and two
    // messages captured.
    void aFailingRegistrationDoesNotStopTheNext() {
        QStringList ran;
        const std::vector<PlatformPluginRegistration> registrations{
            {"device_info", [&] { ran << "device_info"; }},
            {"package_info", [&] { throw std::runtime_error("no package"); }},
            {"path_provider", [&] { ran << "path_provider"; }},
            {"preferences", [&] { throw 42; }},
            {"url_launcher", [&] { ran << "url_launcher"; }},
        };
        g_messages.clear();
        // The previous handler is kept and restored straight after the run, so later QTest output
        // is not swallowed into g_messages.
        auto previous = qInstallMessageHandler(captureMessages);
        runPlatformPluginRegistrations(registrations);
        qInstallMessageHandler(previous);
        QCOMPARE(ran, (QStringList{"device_info", "path_provider", "url_launcher"}));
        QCOMPARE(g_messages.size(), 2);
        // The first message must name the failing registration and carry the exception's what()
        // text. The int throw has no text, so only its name is checked.
        QVERIFY(g_messages[0].contains("package_info") && g_messages[0].contains("no package"));
        QVERIFY(g_messages[1].contains("preferences"));
    }

    // The mode column follows FakeLauncher::Mode: 0 opens, 1 refuses, 2 fails, 3 absent. Blank,
    // empty and unparsable links never reach the launcher, and a padded link arrives trimmed. The
    // last three rows expect openExternalLink to finish without throwing, whatever the launcher
    // answers.
    void openExternalLink_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("blank") << "   " << 0 << QStringList{};
        QTest::newRow("empty") << "" << 0 << QStringList{};
        QTest::newRow("trimmed") << "  https://t.me/example/12 \n"
                                 << 0 << QStringList{"https://t.me/example/12"};
        QTest::newRow("telegram scheme")
            << "tg://resolve?domain=example" << 0 << QStringList{"tg://resolve?domain=example"};
        QTest::newRow("unparsable") << "http://[::1" << 0 << QStringList{};
        QTest::newRow("refused") << "https://example.org" << 1 << QStringList{"https://example.org"};
        QTest::newRow("launcher error swallowed")
            << "https://example.org" << 2 << QStringList{"https://example.org"};
        QTest::newRow("no launcher") << "https://example.org" << 3 << QStringList{"https://example.org"};
    }
    void openExternalLink() {
        QFETCH(QString, link);
        QFETCH(int, mode);
        QFETCH(QStringList, opened);
        FakeLauncher launcher;
        launcher.mode = FakeLauncher::Mode(mode);
        // waitFor drives the task to completion, and any exception would fail the row. Error and
        // not-implemented replies must therefore be absorbed inside openExternalLink.
        solv::testing::waitFor(solv::ui::openExternalLink(link));
        QCOMPARE(launcher.opened, opened);
    }

    // Unlike openExternalLink, launchExternal passes the launcher's boolean through and turns an
    // error reply into UrlLauncherException.
    void launchExternalAnswersOrThrows() {
        FakeLauncher launcher;
        QCOMPARE(solv::testing::waitFor(launchExternal(QUrl("https://example.org"))), true);
        launcher.mode = FakeLauncher::Mode::refuses;
        QCOMPARE(solv::testing::waitFor(launchExternal(QUrl("https://example.org"))), false);
        launcher.mode = FakeLauncher::Mode::fails;
        QVERIFY_THROWS_EXCEPTION(solv::launcher::UrlLauncherException,
                                 solv::testing::waitFor(launchExternal(QUrl("https://example.org"))));
    }

    void largeBlocksGoBackToTheSystemWhenFreed() {
#if defined(__GLIBC__)
        // This sets the heap policy under test before the loop runs. After it, a block of 4 ×
        // kLargeHeapBlock is expected to be mapped on its own and unmapped on free.
        returnLargeBlocksToTheSystem();
        // Left to itself, glibc would serve the second block from the heap, having seen the first
        // one freed; the heap would then keep its pages.
        for (int round = 0; round < 2; ++round) {
            // hblkhd counts the bytes held in mmapped blocks. Comparing against this snapshot
            // isolates the one allocation made in the round.
            const std::size_t mappedBefore = mallinfo2().hblkhd;
            // volatile stops the compiler from removing a malloc/free pair whose pointer is
            // otherwise unused.
            void* volatile block = std::malloc(4 * kLargeHeapBlock);
            QVERIFY(block);
            QVERIFY(mallinfo2().hblkhd >= mappedBefore + 4 * kLargeHeapBlock);
            std::free(block);
            // After the free, the mapped total must return exactly to the snapshot. The second
            // round catches the case the comment above describes.
            QCOMPARE(mallinfo2().hblkhd, mappedBefore);
        }
#else
        QSKIP("Only glibc's heap is tuned.");
#endif
    }
};

int main(int argc, char** argv) {
    // qExec runs the private slots in declaration order under this application object, and each
    // _data slot feeds the test of the same name.
    QGuiApplication app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"
