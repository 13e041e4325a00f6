// The host's player-display channel as a script: each call takes the next scripted reply; a call
// past the script, or a scripted none, waits until the test answers it through `pending`.
#pragma once

#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

#include "app/playback/display_control.h"
#include "platform/async/promise.h"

namespace solv::testing {

class ScriptedDisplayChannel : public playback::PlayerDisplayChannel {
public:
    QCoro::Task<engine::MethodReply> call(std::string method, bool enabled) override {
        calls << QStringLiteral("%1 %2").arg(QString::fromStdString(method), enabled ? "true" : "false");
        std::optional<engine::MethodReply> reply;
        if (!script.empty()) {
            reply = script.front();
            script.pop_front();
        }
        if (reply) co_return *reply;
        async::Promise<engine::MethodReply> answer;
        pending.push_back(answer);
        co_return co_await answer.wait();
    }

    QStringList calls;
    std::deque<std::optional<engine::MethodReply>> script;
    std::vector<async::Promise<engine::MethodReply>> pending;
};

}  // namespace solv::testing
