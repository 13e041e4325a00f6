// The rows of the "solvantine/app_update" and "solvantine/player_display" tables, shared by the
// channel tests of both runners.
#pragma once

#include <string>
#include <vector>

#include "host/channels/host_channels.h"
#include "platform/engine/encodable_value.h"

namespace solv::host::testing {

// Wraps the value as the one-entry map {"enabled": value}, the only argument shape the player
// display rows treat as well formed. The value is taken by copy and moved into the map.
inline engine::EncodableValue enabledMap(engine::EncodableValue value) {
    return engine::EncodableValue(
        engine::EncodableMap{{engine::EncodableValue("enabled"), std::move(value)}});
}

// "getAppInfo" answers the same whatever its arguments.
struct AppInfoCase {
    std::string name;
    engine::EncodableValue args;
};

// Three argument shapes (null, a string and a map) that the test expects to get the same app info
// reply.
inline std::vector<AppInfoCase> appInfoCases() {
    using engine::EncodableMap;
    using engine::EncodableValue;
    return {
        {"null", EncodableValue()},
        {"text", EncodableValue("x")},
        {"map", EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(1)}})},
    };
}

// Calls answered with the empty reply.
struct NotImplementedCase {
    std::string name;
    const char* channel;
    std::string method;
};

// Near misses of a real method name, one differing only in case and one with a leading space, show
// that names must match exactly. The last row targets a channel that the test gives no handler,
// and it too must answer notImplemented.
inline std::vector<NotImplementedCase> notImplementedCases() {
    return {
        {"case differs", kAppUpdateChannel, "getappinfo"},
        {"padded", kAppUpdateChannel, " getAppInfo"},
        {"unknown display", kPlayerDisplayChannel, "setfullscreen"},
        {"channel without a handler", "solvantine/video_thumbnail", "thumbnailFor"},
    };
}

// windowAnswer is what RecordingWindow returns when called. windowCalls is how often the window
// must be called: 0 when the arguments are rejected before reaching it.
struct PlayerDisplayCase {
    std::string name;
    std::string method;
    engine::EncodableValue args;
    bool windowAnswer;
    std::string error;  // empty: success true
    int windowCalls;
};

// The window as the "solvantine/player_display" handler sees it: records each request and gives the
// answer it was set to.
struct RecordingWindow : PlayerDisplayWindow {
    // Returned by both overrides; the test sets it from the row before each call.
    bool answer = true;
    // Each request as (kind, enabled), where kind is "fullscreen" or "capture". The test clears
    // this before every row.
    std::vector<std::pair<std::string, bool>> calls;
    bool setWindowFullscreen(bool enabled) override {
        calls.emplace_back("fullscreen", enabled);
        return answer;
    }
    bool applyCaptureProtection(bool enabled) override {
        calls.emplace_back("capture", enabled);
        return answer;
    }
};

// Expected refusal message for capture protection. It embeds kHostSystemName, so it follows the
// host the tests are built for.
inline std::string captureUnavailableText() {
    return std::string("Screen capture protection is unavailable on this ") + kHostSystemName + " device.";
}

// Builds eight rows for each method plus two refusal rows, 18 in all. Non-map arguments (a list,
// null or a bare bool) expect the "required" message. A map without a boolean "enabled" expects
// "invalid". Only a boolean "enabled" reaches the window, once. Both methods expect the same
// fullscreen wording for bad arguments.
inline std::vector<PlayerDisplayCase> playerDisplayCases() {
    using engine::EncodableList;
    using engine::EncodableMap;
    using engine::EncodableValue;
    const std::string required = "Fullscreen state is required.";
    const std::string invalid = "Fullscreen state is invalid.";
    std::vector<PlayerDisplayCase> cases;
    for (const std::string method : {"setFullscreen", "setCaptureProtection"}) {
        cases.push_back({method + " list", method, EncodableValue(EncodableList{EncodableValue(true)}), true,
                         required, 0});
        cases.push_back({method + " null", method, EncodableValue(), true, required, 0});
        cases.push_back({method + " bare bool", method, EncodableValue(true), true, required, 0});
        cases.push_back({method + " empty map", method, EncodableValue(EncodableMap{}), true, invalid, 0});
        cases.push_back(
            {method + " text true", method, enabledMap(EncodableValue("true")), true, invalid, 0});
        cases.push_back({method + " integer", method, enabledMap(EncodableValue(1)), true, invalid, 0});
        cases.push_back({method + " on", method, enabledMap(EncodableValue(true)), true, {}, 1});
        cases.push_back({method + " off", method, enabledMap(EncodableValue(false)), true, {}, 1});
    }
    // With the window answering false, the window is still called once, and each method expects
    // its own error message.
    cases.push_back({"fullscreen refused", "setFullscreen", enabledMap(EncodableValue(true)), false,
                     "The window could not change fullscreen mode.", 1});
    cases.push_back({"capture refused", "setCaptureProtection", enabledMap(EncodableValue(true)), false,
                     captureUnavailableText(), 1});
    return cases;
}

}  // namespace solv::host::testing
