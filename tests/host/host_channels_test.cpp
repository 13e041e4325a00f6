// The host's "solvantine/app_update" and "solvantine/player_display" channels, over the real
// codec and messenger.
#include <QGuiApplication>
#include <QTest>

#include "host/channels/host_channels.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"

using namespace solv::engine;
using namespace solv::host;

// QMetaType cannot look inside the recursive variant, so table rows carry it boxed.
struct Args {
    // Held through a shared pointer, so every copy of a table row points at the same value instead
    // of copying the variant's contents.
    std::shared_ptr<EncodableValue> value;
    // Implicit, so a row can take an EncodableValue directly; the default is an empty
    // EncodableValue, which the "null" row uses as the null argument.
    Args(EncodableValue v = {}) : value(std::make_shared<EncodableValue>(std::move(v))) {}
};
Q_DECLARE_METATYPE(Args)

namespace {

// Stands in for the player window: it records each request in order as a name and flag, and
// answers from the flag matching the request, which each row sets to its windowAnswer.
struct FakeWindow : PlayerDisplayWindow {
    bool fullscreenAnswer = true;
    bool captureAnswer = true;
    std::vector<std::pair<std::string, bool>> calls;
    bool setWindowFullscreen(bool enabled) override {
        calls.emplace_back("fullscreen", enabled);
        return fullscreenAnswer;
    }
    bool applyCaptureProtection(bool enabled) override {
        calls.emplace_back("capture", enabled);
        return captureAnswer;
    }
};

// Builds a sending channel on the same messenger and channel name, sends, and turns the event loop
// for up to 5 seconds until the reply lands in the local optional; with no reply the whole run
// stops, because dereferencing an empty optional would be undefined.
MethodReply call(const char* channelName, const std::string& method, const EncodableValue& args) {
    MethodChannel app(&UiBinding::ensureInitialized().messenger(), channelName);
    std::optional<MethodReply> reply;
    app.invokeMethod(method, args, [&](MethodReply r) { reply = std::move(r); });
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 5000)) qFatal("no reply");
    return *reply;
}

// Wraps any value as {"enabled": value}, so rows can put a bool, a string or an integer under the
// key the display methods read.
EncodableValue enabledMap(EncodableValue value) {
    return EncodableValue(EncodableMap{{EncodableValue("enabled"), std::move(value)}});
}

}  // namespace

// The handlers are registered once for the whole run on the messenger the call helper also uses,
// so every row talks to the same handlers and the same window_, which each display row resets.
class HostChannelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MethodChannel> appUpdate_;
    std::unique_ptr<MethodChannel> playerDisplay_;
    FakeWindow window_;

private slots:
    void initTestCase() {
        auto& messenger = UiBinding::ensureInitialized().messenger();
        appUpdate_ = std::make_unique<MethodChannel>(&messenger, kAppUpdateChannel);
        appUpdate_->setMethodCallHandler(handleAppUpdateCall);
        playerDisplay_ = std::make_unique<MethodChannel>(&messenger, kPlayerDisplayChannel);
        // Adapts the three-argument display handler to the channel's handler signature; capturing
        // this is what routes every display call to window_.
        playerDisplay_->setMethodCallHandler([this](const MethodCall& c, std::unique_ptr<MethodResult> r) {
            handlePlayerDisplayCall(window_, c, std::move(r));
        });
    }

    void appInfoWhateverTheArguments_data() {
        QTest::addColumn<Args>("args");
        // A null, a text and a map argument must all get the same app info reply.
        QTest::newRow("null") << Args();
        QTest::newRow("text") << Args(EncodableValue("x"));
        QTest::newRow("map") << Args(EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(1)}}));
    }
    void appInfoWhateverTheArguments() {
        // Fetched by hand through qData and the registered type id, and copied out; the copy
        // shares the boxed value.
        Args args_ = *static_cast<Args*>(QTest::qData("args", qMetaTypeId<Args>()));
        const EncodableValue& args = *args_.value;
        const MethodReply reply = call(kAppUpdateChannel, "getAppInfo", args);
        QCOMPARE(reply.kind, MethodReply::Kind::success);
        // std::get throws if the reply is not a map, which fails the test rather than reading a
        // wrong type.
        const auto& map = std::get<EncodableMap>(reply.value);
        // Exactly three entries, so the reply carries no fields beyond those checked below.
        QCOMPARE(map.size(), size_t(3));
        QCOMPARE(std::get<std::string>(*reply.value.find("version")), std::string("1.0.22"));
        QCOMPARE(std::get<std::string>(*reply.value.find("platform")), std::string("linux"));
        // 64 bits on the wire although 2033 fits in 32.
        QVERIFY(reply.value.find("buildNumber")->is<std::int64_t>());
        QCOMPARE(std::get<std::int64_t>(*reply.value.find("buildNumber")), std::int64_t(2033));
        // Nine encoded bytes are one leading byte plus eight value bytes, which confirms the
        // 64-bit width; the leading byte must be 4.
        const ByteBuffer bytes = StandardCodec::encodeValue(*reply.value.find("buildNumber"));
        QCOMPARE(bytes.size(), size_t(9));
        QCOMPARE(int(bytes[0]), 4);
    }

    void otherMethodsAreNotImplemented_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("method");
        // Method names match exactly: a different case or a leading space is not the method. The
        // last row uses a channel that has no handler in this executable.
        QTest::newRow("case differs") << kAppUpdateChannel << "getappinfo";
        QTest::newRow("padded") << kAppUpdateChannel << " getAppInfo";
        QTest::newRow("unknown display") << kPlayerDisplayChannel << "setfullscreen";
        QTest::newRow("channel without a handler") << kVeskVaultChannel << "getDeviceKey";
    }
    void otherMethodsAreNotImplemented() {
        QFETCH(QString, channel);
        QFETCH(QString, method);
        // Kept in a local so the pointer from constData stays valid for the whole call.
        const QByteArray name = channel.toUtf8();
        // The argument is a well-formed enabled map, so only the method name or channel decides
        // the outcome.
        QCOMPARE(call(name.constData(), method.toStdString(), enabledMap(EncodableValue(true))).kind,
                 MethodReply::Kind::notImplemented);
    }

    void playerDisplay_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Args>("args");
        QTest::addColumn<bool>("windowAnswer");
        QTest::addColumn<QString>("error");  // empty: success true
        // The number of window requests expected; 0 means the handler rejected the arguments
        // before reaching the window.
        QTest::addColumn<int>("windowCalls");

        const QString required = "Fullscreen state is required.";
        const QString invalid = "Fullscreen state is invalid.";
        // Each argument shape runs for both methods: anything that is not a map gives the
        // "required" message, a map without a bool under "enabled" gives the "invalid" message,
        // and a bool gives success after one window request.
        for (const char* m : {"setFullscreen", "setCaptureProtection"}) {
            const QString method = m;
            QTest::addRow("%s list", m) << method << Args(EncodableValue(EncodableList{EncodableValue(true)}))
                                        << true << required << 0;
            QTest::addRow("%s null", m) << method << Args(EncodableValue()) << true << required << 0;
            QTest::addRow("%s bare bool", m) << method << Args(EncodableValue(true)) << true << required << 0;
            QTest::addRow("%s empty map", m)
                << method << Args(EncodableValue(EncodableMap{})) << true << invalid << 0;
            QTest::addRow("%s text true", m)
                << method << Args(enabledMap(EncodableValue("true"))) << true << invalid << 0;
            QTest::addRow("%s integer", m)
                << method << Args(enabledMap(EncodableValue(1))) << true << invalid << 0;
            QTest::addRow("%s on", m)
                << method << Args(enabledMap(EncodableValue(true))) << true << QString() << 1;
            QTest::addRow("%s off", m)
                << method << Args(enabledMap(EncodableValue(false))) << true << QString() << 1;
        }
        // A window that refuses still receives exactly one request, and the reply uses a message
        // specific to the method.
        QTest::newRow("fullscreen refused") << "setFullscreen" << Args(enabledMap(EncodableValue(true)))
                                            << false << "The window could not change fullscreen mode." << 1;
        QTest::newRow("capture refused")
            << "setCaptureProtection" << Args(enabledMap(EncodableValue(true))) << false
            << "Screen capture protection is unavailable on this Linux device." << 1;
    }
    void playerDisplay() {
        QFETCH(QString, method);
        Args args_ = *static_cast<Args*>(QTest::qData("args", qMetaTypeId<Args>()));
        const EncodableValue& args = *args_.value;
        QFETCH(bool, windowAnswer);
        QFETCH(QString, error);
        QFETCH(int, windowCalls);
        // window_ lives for the whole run, so its log is emptied before each row.
        window_.calls.clear();
        // Both answers are set, because a row drives only one of the two methods.
        window_.fullscreenAnswer = window_.captureAnswer = windowAnswer;
        const MethodReply reply = call(kPlayerDisplayChannel, method.toStdString(), args);
        QCOMPARE(int(window_.calls.size()), windowCalls);
        // Only rows that reached the window are checked for the matching request and flag; those
        // rows are exactly the ones whose args hold a bool under "enabled", so the lookup and
        // std::get below are valid.
        if (windowCalls) {
            QCOMPARE(window_.calls[0].first,
                     std::string(method == "setFullscreen" ? "fullscreen" : "capture"));
            QCOMPARE(window_.calls[0].second, std::get<bool>(*args.find("enabled")));
        }
        if (error.isEmpty()) {
            QCOMPARE(reply.kind, MethodReply::Kind::success);
            // A successful display call answers true.
            QCOMPARE(std::get<bool>(reply.value), true);
        } else {
            QCOMPARE(reply.kind, MethodReply::Kind::error);
            QCOMPARE(reply.error.code, std::string("PLAYER_DISPLAY"));
            QCOMPARE(QString::fromStdString(reply.error.message), error);
            // Errors carry only a code and a message; details stay null.
            QVERIFY(reply.error.details.isNull());
        }
    }
};

int main(int argc, char** argv) {
    // Provides the event loop that qWaitFor in call turns to deliver replies.
    QGuiApplication app(argc, argv);
    HostChannelsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "host_channels_test.moc"
