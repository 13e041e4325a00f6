// The "solvantine/app_update" and "solvantine/player_display" tables on Windows, over the real codec
// and the engine's messenger.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include "platform/engine/method_channel.h"
#include "tests/host/channels/channel_tables.h"
#include "tests/host/win32/test_engine/test_engine.h"
#include "tests/host/win32/win32_test_support.h"

using namespace solv::engine;
using namespace solv::host;
using namespace solv::host::testing;

namespace {

class ChannelsTest : public ::testing::Test {
protected:
    // A default project is enough here: both handlers are registered straight on the engine's
    // messenger rather than through a window.
    static void SetUpTestSuite() {
        SolvEngineProject project{};
        engine_ = solvEngineCreate(&project);
        messenger_ = new BinaryMessenger(solvEngineGetMessenger(engine_));
        appUpdate_ = new MethodChannel(messenger_, kAppUpdateChannel);
        appUpdate_->setMethodCallHandler(handleAppUpdateCall);
        playerDisplay_ = new MethodChannel(messenger_, kPlayerDisplayChannel);
        playerDisplay_->setMethodCallHandler(
            [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                // Passes the suite's shared RecordingWindow, so player-display calls land in
                // window_.calls, where the tests read them.
                handlePlayerDisplayCall(window_, call, std::move(result));
            });
    }
    // Deletes each channel before the messenger it uses, and the messenger before the engine it
    // wraps, reversing the order of SetUpTestSuite.
    static void TearDownTestSuite() {
        delete playerDisplay_;
        delete appUpdate_;
        delete messenger_;
        solvEngineDestroy(engine_);
    }

    // Sends from a second channel object on the same name, acting as the app side, and pumps
    // messages until the reply comes. If none comes, the EXPECT fails and a NO_REPLY error is
    // returned, so the caller's assertions fail instead of reading an empty optional.
    static MethodReply call(const char* channel, const std::string& method, const EncodableValue& args) {
        MethodChannel app(messenger_, channel);
        std::optional<MethodReply> reply;
        app.invokeMethod(method, args, [&](MethodReply r) { reply = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return reply.has_value(); }));
        return reply.value_or(MethodReply::makeError("NO_REPLY", ""));
    }

    static inline SolvEngineRef engine_ = nullptr;
    static inline BinaryMessenger* messenger_ = nullptr;
    static inline MethodChannel* appUpdate_ = nullptr;
    static inline MethodChannel* playerDisplay_ = nullptr;
    // Static inline so that the capture-less lambda registered in SetUpTestSuite can reach it.
    static inline RecordingWindow window_;
};

// Makes a row name usable as a test name. Every character that is not a letter or digit becomes
// '_', so "a, b" becomes "a__b".
template <typename Case>
std::string rowName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    // The cast to unsigned char keeps isalnum defined for bytes above 127.
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace

class AppInfoTest : public ChannelsTest, public ::testing::WithParamInterface<AppInfoCase> {};

// The rows differ only in their arguments, and every row must get the same three-entry map back.
TEST_P(AppInfoTest, AnswersTheSameWhateverTheArguments) {
    const MethodReply reply = call(kAppUpdateChannel, "getAppInfo", GetParam().args);
    ASSERT_EQ(reply.kind, MethodReply::Kind::success);
    EXPECT_EQ(std::get<EncodableMap>(reply.value).size(), 3u);
    EXPECT_EQ(std::get<std::string>(*reply.value.find("version")), "1.0.22");
    EXPECT_EQ(std::get<std::string>(*reply.value.find("platform")), "windows");
    const EncodableValue& build = *reply.value.find("buildNumber");
    ASSERT_TRUE(build.is<std::int64_t>());
    EXPECT_EQ(std::get<std::int64_t>(build), 2033);
    // Checks the encoded form as well as the decoded type: the build number must encode to nine
    // bytes that start with 4.
    const ByteBuffer bytes = StandardCodec::encodeValue(build);
    EXPECT_EQ(bytes.size(), 9u);
    EXPECT_EQ(bytes[0], 4);
}

INSTANTIATE_TEST_SUITE_P(Rows, AppInfoTest, ::testing::ValuesIn(appInfoCases()), rowName<AppInfoCase>);

class NotImplementedTest : public ChannelsTest, public ::testing::WithParamInterface<NotImplementedCase> {};

TEST_P(NotImplementedTest, GetsTheEmptyReply) {
    const NotImplementedCase& c = GetParam();
    // Every row sends a valid enabled map, so a notImplemented reply comes from the channel and
    // method name alone, not from bad arguments.
    EXPECT_EQ(call(c.channel, c.method, enabledMap(EncodableValue(true))).kind,
              MethodReply::Kind::notImplemented);
}

INSTANTIATE_TEST_SUITE_P(Rows, NotImplementedTest, ::testing::ValuesIn(notImplementedCases()),
                         rowName<NotImplementedCase>);

class PlayerDisplayTest : public ChannelsTest, public ::testing::WithParamInterface<PlayerDisplayCase> {};

TEST_P(PlayerDisplayTest, ChecksArgumentsThenAsksTheWindow) {
    const PlayerDisplayCase& c = GetParam();
    // window_ is shared by the whole suite, so its record and its answer are reset for each row.
    window_.calls.clear();
    window_.answer = c.windowAnswer;
    const MethodReply reply = call(kPlayerDisplayChannel, c.method, c.args);
    // Rows with invalid arguments expect zero window calls: the arguments are checked before the
    // window is asked.
    ASSERT_EQ(static_cast<int>(window_.calls.size()), c.windowCalls);
    if (c.windowCalls) {
        // setFullscreen must reach the window as "fullscreen", and any other method as "capture",
        // carrying the row's own enabled flag.
        EXPECT_EQ(window_.calls[0].first, c.method == "setFullscreen" ? "fullscreen" : "capture");
        EXPECT_EQ(window_.calls[0].second, std::get<bool>(*c.args.find("enabled")));
    }
    if (c.error.empty()) {
        ASSERT_EQ(reply.kind, MethodReply::Kind::success);
        EXPECT_EQ(std::get<bool>(reply.value), true);
    } else {
        ASSERT_EQ(reply.kind, MethodReply::Kind::error);
        EXPECT_EQ(reply.error.code, "PLAYER_DISPLAY");
        EXPECT_EQ(reply.error.message, c.error);
        EXPECT_TRUE(reply.error.details.isNull());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerDisplayTest, ::testing::ValuesIn(playerDisplayCases()),
                         rowName<PlayerDisplayCase>);

TEST_F(ChannelsTest, UndecodableMessageGetsTheEmptyReply) {
    // These raw bytes bypass the codec. The handler must still answer them, with an empty reply
    // rather than none at all, so the pump ends with a size of 0.
    const std::uint8_t garbage[] = {7, 200};
    std::optional<std::size_t> replySize;
    ASSERT_TRUE(messenger_->send(kAppUpdateChannel, ByteBuffer(std::begin(garbage), std::end(garbage)),
                                 [&](const std::uint8_t*, std::size_t size) { replySize = size; }));
    ASSERT_TRUE(pumpUntil([&] { return replySize.has_value(); }));
    EXPECT_EQ(*replySize, 0u);
}
