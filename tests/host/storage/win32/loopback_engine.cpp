/*
 * Implements the messenger's C functions over one queue shared by the whole process. Sending
 * copies the message and posts a task that looks up the channel's handler. Each delivery gets a
 * heap-allocated response handle that carries the reply callback, and sending the response frees
 * it and posts the reply as a task of its own. Nothing runs until a test turns the queue with
 * loopbackRunUntil, so handlers and replies run on that thread.
 */
#include "tests/host/storage/win32/loopback_engine.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Handlers keyed by channel name, each with the user data it was registered with.
struct SolvMessenger {
    std::map<std::string, std::pair<SolvMessageCallback, void*>> handlers;
};

// Made for each delivery. It lives on the heap until solvMessengerSendResponse takes and deletes
// it.
struct SolvResponseHandle {
    SolvBinaryReply reply;
    void* userData;
};

namespace {

// The one queue and the one messenger that every function here uses.
std::mutex queueMutex;
std::condition_variable queueWake;
std::deque<std::function<void()>> queue;
SolvMessenger messenger;

}  // namespace

namespace solv::testing {

SolvMessengerRef loopbackMessenger() {
    return &messenger;
}

void loopbackPost(std::function<void()> task) {
    {
        std::lock_guard lock(queueMutex);
        queue.push_back(std::move(task));
    }
    queueWake.notify_all();
}

// Checks `done` before each task, so a task that makes it hold ends the loop with the rest still
// queued. A timeout of 0 puts the deadline at now: an empty queue returns false at once, while a
// waiting task still runs. The task runs outside the lock so it can post more.
bool loopbackRunUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        std::function<void()> task;
        {
            std::unique_lock lock(queueMutex);
            if (!queueWake.wait_until(lock, deadline, [] { return !queue.empty(); })) return false;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
    }
    return true;
}

}  // namespace solv::testing

extern "C" {

// The message is copied because the task runs later. Only a null target or channel fails. A
// channel with no handler is answered at once with an empty response, so the reply still arrives.
bool solvMessengerSend(SolvMessengerRef target, const char* channel, const uint8_t* message, size_t size,
                       SolvBinaryReply reply, void* userData) {
    if (!target || !channel) return false;
    std::vector<uint8_t> bytes(message, message + size);
    solv::testing::loopbackPost(
        [target, name = std::string(channel), bytes = std::move(bytes), reply, userData] {
            auto* handle = new SolvResponseHandle{reply, userData};
            auto it = target->handlers.find(name);
            if (it == target->handlers.end()) {
                solvMessengerSendResponse(target, handle, nullptr, 0);
                return;
            }
            SolvPlatformMessage platformMessage{name.c_str(), bytes.data(), bytes.size(), handle};
            it->second.first(target, &platformMessage, it->second.second);
        });
    return true;
}

// The handle is copied before it is deleted, so each handle can be answered once. A null reply
// callback posts nothing. An empty or null `data` reaches the reply as null with size 0.
void solvMessengerSendResponse(SolvMessengerRef, SolvResponseHandleRef handle, const uint8_t* data,
                               size_t size) {
    if (!handle) return;
    const SolvResponseHandle owned = *handle;
    delete handle;
    if (!owned.reply) return;
    std::vector<uint8_t> bytes = data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    solv::testing::loopbackPost([owned, bytes = std::move(bytes)] {
        owned.reply(bytes.empty() ? nullptr : bytes.data(), bytes.size(), owned.userData);
    });
}

// Registering again replaces the channel's handler; a null callback removes it.
void solvMessengerSetCallback(SolvMessengerRef target, const char* channel, SolvMessageCallback callback,
                              void* userData) {
    if (!target || !channel) return;
    if (callback)
        target->handlers[channel] = {callback, userData};
    else
        target->handlers.erase(channel);
}

}  // extern "C"
