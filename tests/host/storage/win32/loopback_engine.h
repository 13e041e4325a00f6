// A test double of the engine's messenger for the Windows tests (there is no Qt engine there):
// the messenger's C functions over one loop that the test's thread turns, as the UI thread does.
#pragma once

#include <functional>

#include "platform/engine/engine_c_api.h"

namespace solv::testing {

// The loop's messenger. Sent messages, replies and posted tasks run on the thread that turns the
// loop, on a later turn than the one that posted them, never inside the call.
SOLV_ENGINE_EXPORT SolvMessengerRef loopbackMessenger();
// Thread-safe: queues `task` for the loop.
SOLV_ENGINE_EXPORT void loopbackPost(std::function<void()> task);
// Runs queued tasks until `done` holds; false when it did not within `timeoutMs`.
SOLV_ENGINE_EXPORT bool loopbackRunUntil(const std::function<bool()>& done, unsigned timeoutMs);

}  // namespace solv::testing
