// Method channels over the messenger: the three reply kinds, undecodable messages, calls on
// channels without a handler, and one answer per call.
#include <QCoroTask>
#include <QGuiApplication>
#include <QTest>

#include <unistd.h>

#include <cstdio>

#include "platform/engine/method_channel.h"
#include "platform/engine/method_channel_async.h"
#include "platform/engine/ui_binding.h"

using namespace solv::engine;

Q_DECLARE_METATYPE(solv::engine::MethodReply)

namespace {

// Every channel in these tests is built on this one messenger, so a host channel and an app
// channel opened with the same name reach each other.
BinaryMessenger& messenger() {
    return UiBinding::ensureInitialized().messenger();
}

// Captures what is written to standard error while it lives.
class StderrCapture {
public:
    // Flushes first, so that text buffered before the capture is not written into the file. It
    // then keeps a duplicate of descriptor 2 and points descriptor 2 at a temporary file.
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    // Call once per capture. It flushes, puts the saved descriptor back on standard error and
    // closes the duplicate, then reads the temporary file from its start and closes it.
    QByteArray take() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::rewind(file_);
        QByteArray text;
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, qsizetype(n));
        std::fclose(file_);
        return text;
    }

private:
    std::FILE* file_;
    int saved_;
};

// Aborts the whole run unless the reply arrives after invokeMethod has returned, within 5 seconds,
// and exactly once.
MethodReply invokeAndWait(MethodChannel& channel, const std::string& method, const EncodableValue& args) {
    std::optional<MethodReply> reply;
    int replies = 0;
    channel.invokeMethod(method, args, [&](MethodReply r) {
        reply = std::move(r);
        ++replies;
    });
    // The reply never arrives inside the call itself.
    if (reply) qFatal("reply delivered synchronously");
    // qWaitFor keeps the event loop running, and the reply needs that loop in order to be
    // delivered.
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 5000)) qFatal("no reply");
    // Running the loop for another 20 ms gives a second delivery, if one were queued, the chance
    // to raise the count before it is checked.
    QTest::qWait(20);
    if (replies != 1) qFatal("reply delivered %d times", replies);
    return *reply;
}

}  // namespace

class MethodChannelTest : public QObject {
    Q_OBJECT

private slots:
    // The kind number picks the handler's behaviour in the first switch of repliesReachTheCaller
    // and the expected reply in the second.
    void repliesReachTheCaller_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("success map") << 0;
        QTest::newRow("success int64") << 1;
        QTest::newRow("error with details") << 2;
        QTest::newRow("not implemented") << 3;
        QTest::newRow("dropped unanswered") << 4;
        QTest::newRow("answered twice") << 5;
    }
    void repliesReachTheCaller() {
        QFETCH(int, kind);
        MethodChannel host(&messenger(), "test/replies");
        host.setMethodCallHandler([kind](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            switch (kind) {
                case 0:
                    result->success(EncodableValue(EncodableMap{{EncodableValue("echo"), call.arguments}}));
                    break;
                case 1:
                    result->success(EncodableValue(std::int64_t{7}));
                    break;
                case 2:
                    result->error("CODE", "Something failed.",
                                  EncodableValue(EncodableList{EncodableValue(1)}));
                    break;
                case 3:
                    result->notImplemented();
                    break;
                // The result is destroyed without an answer; the check below expects the caller to
                // receive notImplemented.
                case 4:
                    break;
                case 5:
                    // Of the two answers, only the first is expected to reach the caller;
                    // invokeAndWait also aborts if the reply arrives twice.
                    result->success(EncodableValue(true));
                    result->error("LATE", "Second answer.");
                    break;
            }
        });
        // Uses the same name and messenger as host, so a call made here reaches host's handler.
        MethodChannel app(&messenger(), "test/replies");
        const MethodReply reply = invokeAndWait(app, "m", EncodableValue("arg"));
        switch (kind) {
            case 0:
                QCOMPARE(reply.kind, MethodReply::Kind::success);
                QCOMPARE(std::get<std::string>(*reply.value.find("echo")), std::string("arg"));
                break;
            case 1:
                QCOMPARE(reply.kind, MethodReply::Kind::success);
                QVERIFY(reply.value.is<std::int64_t>());
                break;
            case 2:
                QCOMPARE(reply.kind, MethodReply::Kind::error);
                QCOMPARE(reply.error.code, std::string("CODE"));
                QCOMPARE(reply.error.message, std::string("Something failed."));
                QCOMPARE(std::get<EncodableList>(reply.error.details).size(), size_t(1));
                break;
            case 3:
            case 4:
                QCOMPARE(reply.kind, MethodReply::Kind::notImplemented);
                break;
            case 5:
                QCOMPARE(reply.kind, MethodReply::Kind::success);
                QCOMPARE(std::get<bool>(reply.value), true);
                break;
        }
    }

    void aChannelWithoutHandlerIsNotImplemented() {
        MethodChannel app(&messenger(), "test/nobody");
        // No handler has been set on this name yet, so the call is answered with notImplemented.
        QCOMPARE(invokeAndWait(app, "anything", {}).kind, MethodReply::Kind::notImplemented);

        // A handler removed again leaves the channel without one.
        {
            // This channel lives only until the closing brace. The second call expects
            // notImplemented, so the handler must not outlast its channel.
            MethodChannel host(&messenger(), "test/nobody");
            host.setMethodCallHandler(
                [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
        }
        QCOMPARE(invokeAndWait(app, "anything", {}).kind, MethodReply::Kind::notImplemented);
    }

    // Each row's bytes fail to decode as a method call for the reason its name gives.
    void anUndecodableMessageGetsTheEmptyReply_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("method name not text") << QByteArray("\x03\x01\x00\x00\x00\x00", 6);
        QTest::newRow("truncated") << QByteArray(
            "\x07\x05"
            "ab",
            4);
        QTest::newRow("trailing bytes") << QByteArray("\x07\x01m\x00\x00", 5);
    }
    // Sends raw bytes straight through the messenger, bypassing an app-side channel. It expects an
    // empty reply, an untouched handler and exactly one line on standard error.
    void anUndecodableMessageGetsTheEmptyReply() {
        QFETCH(QByteArray, bytes);
        MethodChannel host(&messenger(), "test/garbage");
        bool called = false;
        host.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
            called = true;
            r->success();
        });
        // The capture starts before the send, because the error line is written while the message
        // is being handled.
        StderrCapture capture;
        std::optional<std::size_t> replySize;
        messenger().send("test/garbage", ByteBuffer(bytes.begin(), bytes.end()),
                         [&](const std::uint8_t*, std::size_t size) { replySize = size; });
        QTRY_VERIFY(replySize.has_value());
        // Taking the text before the comparisons restores standard error even when one of them
        // fails and returns early.
        const QByteArray err = capture.take();
        QCOMPARE(*replySize, std::size_t(0));
        QVERIFY(!called);
        QCOMPARE(err, QByteArray("Unable to construct method call from message on channel test/garbage\n"));
    }

    // The handler appends "!" to the method name, so awaiting "ping" and then "pong" gives
    // "ping!pong!".
    void awaitingACall() {
        MethodChannel host(&messenger(), "test/await");
        host.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> r) {
            r->success(EncodableValue(call.method + "!"));
        });
        MethodChannel app(&messenger(), "test/await");
        // The lambda is called at once with app. Its coroutine holds the channel by reference,
        // which stays valid because waitFor blocks until the task ends.
        auto task = [](MethodChannel& channel) -> QCoro::Task<std::string> {
            const MethodReply first = co_await invokeMethodAsync(channel, "ping");
            const MethodReply second = co_await invokeMethodAsync(channel, "pong");
            co_return std::get<std::string>(first.value) + std::get<std::string>(second.value);
        }(app);
        // waitFor runs an event loop until the task has produced its result.
        const std::string result = QCoro::waitFor(std::move(task));
        QCOMPARE(result, std::string("ping!pong!"));
    }
};

int main(int argc, char** argv) {
    // A QGuiApplication has to exist before the tests run, since the waits above rely on an
    // application event loop.
    QGuiApplication app(argc, argv);
    MethodChannelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "method_channel_test.moc"
