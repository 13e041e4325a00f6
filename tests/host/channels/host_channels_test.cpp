// The host's "solvantine/app_update" and "solvantine/player_display" channels, over the real codec
// and messenger.
#include <QGuiApplication>
#include <QTest>

#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"
#include "tests/host/channels/channel_tables.h"

using namespace solv::engine;
using namespace solv::host;
using namespace solv::host::testing;

namespace {

// Sends the call over a fresh MethodChannel on the shared messenger and spins the event loop until
// the reply arrives. Getting no reply within 5000 ms aborts the whole run with qFatal rather than
// failing one row.
MethodReply call(const char* channelName, const std::string& method, const EncodableValue& args) {
    MethodChannel app(&UiBinding::ensureInitialized().messenger(), channelName);
    std::optional<MethodReply> reply;
    app.invokeMethod(method, args, [&](MethodReply r) { reply = std::move(r); });
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 5000)) qFatal("no reply");
    return *reply;
}

// Rows carry an index into the shared table: QMetaType cannot look inside the recursive variant.
template <typename Case>
void addRows(const std::vector<Case>& cases) {
    QTest::addColumn<int>("row");
    // Each row is named after its case, and its only data is the index. The test function rebuilds
    // the same table and reads the case back by that index.
    for (std::size_t i = 0; i < cases.size(); ++i) QTest::newRow(cases[i].name.c_str()) << int(i);
}

}  // namespace

class HostChannelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MethodChannel> appUpdate_;
    std::unique_ptr<MethodChannel> playerDisplay_;
    // Shared by every playerDisplay row, so each row resets its calls and answer first.
    RecordingWindow window_;

private slots:
    // Runs once before any test function. It registers the handlers on the same messenger that
    // call() uses, so calls reach them. The video_thumbnail channel deliberately gets no handler.
    void initTestCase() {
        auto& messenger = UiBinding::ensureInitialized().messenger();
        appUpdate_ = std::make_unique<MethodChannel>(&messenger, kAppUpdateChannel);
        appUpdate_->setMethodCallHandler(handleAppUpdateCall);
        playerDisplay_ = std::make_unique<MethodChannel>(&messenger, kPlayerDisplayChannel);
        // A lambda is needed here to bind window_; the app update handler takes no window.
        playerDisplay_->setMethodCallHandler([this](const MethodCall& c, std::unique_ptr<MethodResult> r) {
            handlePlayerDisplayCall(window_, c, std::move(r));
        });
    }

    void appInfoWhateverTheArguments_data() { addRows(appInfoCases()); }
    void appInfoWhateverTheArguments() {
        QFETCH(int, row);
        const MethodReply reply = call(kAppUpdateChannel, "getAppInfo", appInfoCases()[row].args);
        QCOMPARE(reply.kind, MethodReply::Kind::success);
        const auto& map = std::get<EncodableMap>(reply.value);
        // Exactly three keys are expected: version, platform and buildNumber.
        QCOMPARE(map.size(), size_t(3));
        QCOMPARE(std::get<std::string>(*reply.value.find("version")), std::string("1.0.22"));
        QCOMPARE(std::get<std::string>(*reply.value.find("platform")), std::string("linux"));
        // 64 bits on the wire although 2033 fits in 32.
        QVERIFY(reply.value.find("buildNumber")->is<std::int64_t>());
        QCOMPARE(std::get<std::int64_t>(*reply.value.find("buildNumber")), std::int64_t(2033));
        // Encodes the build number alone. The test expects 9 bytes, one type byte plus eight value
        // bytes, with tag 4. A value sent as a 32-bit integer would fail here.
        const ByteBuffer bytes = StandardCodec::encodeValue(*reply.value.find("buildNumber"));
        QCOMPARE(bytes.size(), size_t(9));
        QCOMPARE(int(bytes[0]), 4);
    }

    void otherMethodsAreNotImplemented_data() { addRows(notImplementedCases()); }
    void otherMethodsAreNotImplemented() {
        QFETCH(int, row);
        const NotImplementedCase c = notImplementedCases()[row];
        // Every row sends {"enabled": true}, so notImplemented can only come from the method name
        // or the channel, not from bad arguments.
        QCOMPARE(call(c.channel, c.method, enabledMap(EncodableValue(true))).kind,
                 MethodReply::Kind::notImplemented);
    }

    void playerDisplay_data() { addRows(playerDisplayCases()); }
    void playerDisplay() {
        QFETCH(int, row);
        const PlayerDisplayCase c = playerDisplayCases()[row];
        window_.calls.clear();
        window_.answer = c.windowAnswer;
        const MethodReply reply = call(kPlayerDisplayChannel, c.method, c.args);
        // The call count must match exactly: rows rejected for their arguments expect no call at
        // all.
        QCOMPARE(int(window_.calls.size()), c.windowCalls);
        if (c.windowCalls) {
            QCOMPARE(window_.calls[0].first,
                     std::string(c.method == "setFullscreen" ? "fullscreen" : "capture"));
            // The window must get the same bool that was sent. std::get would throw on rows
            // without a boolean, but those rows expect 0 calls and skip this block.
            QCOMPARE(window_.calls[0].second, std::get<bool>(*c.args.find("enabled")));
        }
        if (c.error.empty()) {
            QCOMPARE(reply.kind, MethodReply::Kind::success);
            QCOMPARE(std::get<bool>(reply.value), true);
        } else {
            QCOMPARE(reply.kind, MethodReply::Kind::error);
            // Every error is expected to use the code PLAYER_DISPLAY and to carry null details.
            QCOMPARE(reply.error.code, std::string("PLAYER_DISPLAY"));
            QCOMPARE(reply.error.message, c.error);
            QVERIFY(reply.error.details.isNull());
        }
    }
};

int main(int argc, char** argv) {
    // A QGuiApplication must exist so that qWaitFor in call() has an event loop to process the
    // replies.
    QGuiApplication app(argc, argv);
    HostChannelsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "host_channels_test.moc"
