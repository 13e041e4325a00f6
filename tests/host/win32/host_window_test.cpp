// The Windows runner's window over the test engine: hidden until the first frame, its size for the
// monitor's DPI, the plug-ins and channels it sets up, the messages it handles, the full-monitor
// mode, the title bar's theme and capture protection.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "host/win32/capture_protection.h"
#include "host/win32/host_window.h"
#include "host/win32/runner_utils.h"
#include "host/win32/ui_thread_queue.h"
#include "platform/engine/method_channel.h"
#include "tests/host/win32/test_engine/test_engine.h"
#include "tests/host/win32/win32_test_support.h"

using namespace solv::engine;
using namespace solv::host;
using namespace solv::host::testing;

namespace {

// Every window here loads from the "data" folder beside the tests. Only the failure test points at
// "no-data" instead.
EngineProject testProject() {
    return EngineProject::fromDataFolder(testFolder() + L"\\data", {});
}

// Reads at most 63 characters plus the terminator, which is enough for the titles compared here.
std::wstring titleOf(HWND window) {
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    return title;
}

// The outer rectangle in screen coordinates, frame included, which is what position and size
// checks compare.
RECT outerRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// A created window whose first frame was drawn.
struct ShownWindow {
    // The member initialiser builds the window before the constructor body creates it and waits.
    HostWindow window{testProject()};
    ShownWindow() {
        EXPECT_TRUE(window.create(L"solvantine", 10, 10, 1280, 720));
        // The wait is bounded by pumpUntil. If the first frame never comes, the EXPECT fails and
        // the test goes on with a hidden window.
        EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(window.windowHandle()) != FALSE; }));
    }
};

}  // namespace

TEST(HostWindowTest, StaysHiddenUntilTheFirstFrame) {
    // The DPI is set on the test engine, whose state outlives a single test, so this test fixes it
    // at 96 rather than inheriting a value.
    solvTestEngineSetDpi(96);
    HostWindow window(testProject());
    ASSERT_TRUE(window.create(L"solvantine", 10, 10, 1280, 720));
    HWND handle = window.windowHandle();
    EXPECT_FALSE(IsWindowVisible(handle));
    // Nothing has been pumped yet, so no frame has been drawn and the window must still be hidden.
    EXPECT_EQ(solvTestEngineFrameCount(), 0);

    ASSERT_TRUE(pumpUntil([&] { return solvTestEngineFrameCount() > 0; }));
    EXPECT_TRUE(IsWindowVisible(handle));
    EXPECT_EQ(titleOf(handle), L"solvantine");

    // The engine's view fills the client area and follows it.
    HWND view = GetWindow(handle, GW_CHILD);
    ASSERT_NE(view, nullptr);
    RECT client = window.clientRect();
    RECT viewRect{};
    GetClientRect(view, &viewRect);
    EXPECT_EQ(viewRect.right, client.right);
    EXPECT_EQ(viewRect.bottom, client.bottom);
    // Resizing only the outer window must carry through to the child view by the window's own size
    // handling.
    SetWindowPos(handle, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    client = window.clientRect();
    GetClientRect(view, &viewRect);
    EXPECT_EQ(viewRect.right, client.right);
    EXPECT_EQ(viewRect.bottom, client.bottom);

    // Registrar keys come one per line, each ending in a newline, in the order the plug-ins were
    // registered.
    EXPECT_STREQ(solvTestEngineRegistrarKeys(),
                 "CloudFirestorePlugin\nFirebaseAuthPlugin\nFirebaseCorePlugin\nVideoNativeLibrariesPlugin\n"
                 "VideoPlaybackPlugin\nPermissionsPlugin\nUrlLauncherPlugin\n");
    // Each plug-in library beside the program got the registrar under its own key.
    const struct {
        const wchar_t* library;
        const char* key;
    } libraries[] = {
        {L"video_native_libraries_plugin.dll", "VideoNativeLibrariesPlugin"},
        {L"video_playback_plugin.dll", "VideoPlaybackPlugin"},
        {L"permissions_plugin.dll", "PermissionsPlugin"},
        {L"url_launcher_plugin.dll", "UrlLauncherPlugin"},
    };
    for (const auto& library : libraries) {
        SCOPED_TRACE(library.key);
        HMODULE plugIn = GetModuleHandleW(library.library);
        ASSERT_NE(plugIn, nullptr);
        using Registrations = int (*)(SolvPluginRegistrarRef*);
        auto registrations = reinterpret_cast<Registrations>(
            reinterpret_cast<void*>(GetProcAddress(plugIn, "solvTestPluginRegistrations")));
        ASSERT_NE(registrations, nullptr);
        SolvPluginRegistrarRef registrar = nullptr;
        EXPECT_GE(registrations(&registrar), 1);
        EXPECT_EQ(registrar, solvEngineGetPluginRegistrar(window.engine(), library.key));
    }

    // destroy also lets go of the engine, so engine() is null afterwards.
    window.destroy();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.engine(), nullptr);
}

struct DpiCase {
    unsigned dpi;
    // Uses the RECT fields for x, y, width and height, not for left, top, right and bottom.
    RECT requested;  // {x, y, width, height}
};

// What the runner asks CreateWindowExW for; the system may still clamp a window larger than the
// screen, as it does on a small virtual one.
std::optional<RECT> gRequested;

// A CBT hook sees every window created on this thread. Only the runner's own class is recorded, so
// the engine's child view cannot overwrite it.
LRESULT CALLBACK recordCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW* creation = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        wchar_t className[64] = {};
        GetClassNameW(reinterpret_cast<HWND>(wParam), className, 64);
        if (std::wstring(className) == kWindowClassName) {
            // Stores the width and height in right and bottom, matching the layout of DpiCase.
            gRequested = RECT{creation->x, creation->y, creation->cx, creation->cy};
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class HostWindowDpiTest : public ::testing::TestWithParam<DpiCase> {};

TEST_P(HostWindowDpiTest, ScalesOriginAndSizeForTheMonitor) {
    solvTestEngineSetDpi(GetParam().dpi);
    gRequested.reset();
    // The hook is limited to this thread and removed straight after create, so windows made later
    // are not recorded.
    HHOOK hook = SetWindowsHookExW(WH_CBT, recordCreation, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    HostWindow window(testProject());
    const bool created = window.create(L"solvantine", 10, 10, 1280, 720);
    UnhookWindowsHookEx(hook);
    // The DPI is put back before any ASSERT can end the test early and leave the scaled value for
    // later tests.
    solvTestEngineSetDpi(0);
    ASSERT_TRUE(created);
    ASSERT_TRUE(gRequested.has_value());
    const RECT& expected = GetParam().requested;
    EXPECT_EQ(gRequested->left, expected.left);
    EXPECT_EQ(gRequested->top, expected.top);
    EXPECT_EQ(gRequested->right, expected.right);
    EXPECT_EQ(gRequested->bottom, expected.bottom);
    // Only the origin of the real window is compared, because the system may clamp a large
    // requested size.
    const RECT outer = outerRect(window.windowHandle());
    EXPECT_EQ(outer.left, expected.left);
    EXPECT_EQ(outer.top, expected.top);
}

// The scale is dpi/96. At 120 it is 1.25, so 1280 becomes 1600, 720 becomes 900, and the origin 10
// becomes 12 (12.5 with the fraction dropped). At 144 it is 1.5, so 10 becomes 15 and 1280 becomes
// 1920.
INSTANTIATE_TEST_SUITE_P(Monitors, HostWindowDpiTest,
                         ::testing::Values(DpiCase{96, {10, 10, 1280, 720}},
                                           DpiCase{120, {12, 12, 1600, 900}},
                                           DpiCase{144, {15, 15, 1920, 1080}}));

TEST(HostWindowTest, FailsWithoutTheApplicationLibraryAndCanTryAgain) {
    // This folder lacks the application library, so create fails and no engine is left behind.
    HostWindow window(EngineProject::fromDataFolder(testFolder() + L"\\no-data", {}));
    EXPECT_FALSE(window.create(L"solvantine", 10, 10, 1280, 720));
    EXPECT_EQ(window.engine(), nullptr);
    // Without an engine a font change reaches only the window's own handling.
    const int reloads = solvTestEngineFontReloads();
    SendMessageW(window.windowHandle(), WM_FONTCHANGE, 0, 0);
    // With no engine, the font change must not reach the test engine's reload count.
    EXPECT_EQ(solvTestEngineFontReloads(), reloads);
    window.destroy();
    EXPECT_EQ(window.windowHandle(), nullptr);

    // A fresh window created after the failed one succeeds, so the failure leaves nothing behind
    // that blocks a retry.
    HostWindow second(testProject());
    EXPECT_TRUE(second.create(L"solvantine", 10, 10, 1280, 720));
}

TEST(HostWindowTest, OffersMessagesToTheEngineFirst) {
    ShownWindow shown;
    HWND handle = shown.window.windowHandle();

    const int reloads = solvTestEngineFontReloads();
    SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(solvTestEngineFontReloads(), reloads + 1);
    // The offered count is only checked to be at least one, not an exact number.
    EXPECT_GE(solvTestEngineOfferedMessages(WM_FONTCHANGE), 1);

    // A message the engine handles gets the engine's answer and nothing else.
    solvTestEngineClaimMessage(WM_DPICHANGED, 42);
    RECT suggested{100, 120, 900, 720};
    const RECT before = outerRect(handle);
    EXPECT_EQ(SendMessageW(handle, WM_DPICHANGED, 0, reinterpret_cast<LPARAM>(&suggested)), 42);
    // Releases the claim so the next send goes to the window's own handling.
    solvTestEngineClaimMessage(0, 0);
    RECT after = outerRect(handle);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right, before.right);

    // Otherwise the window moves to the rectangle the system suggests for the new DPI.
    EXPECT_EQ(SendMessageW(handle, WM_DPICHANGED, 0, reinterpret_cast<LPARAM>(&suggested)), 0);
    after = outerRect(handle);
    EXPECT_EQ(after.left, 100);
    EXPECT_EQ(after.top, 120);
    EXPECT_EQ(after.right, 900);
    EXPECT_EQ(after.bottom, 720);
}

TEST(HostWindowTest, ClosingEndsTheMessageLoop) {
    ShownWindow shown;
    // Without this, closing would not post WM_QUIT and the loop below would never end.
    shown.window.setQuitWhenClosed(true);
    PostMessageW(shown.window.windowHandle(), WM_CLOSE, 0, 0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    ASSERT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    // The quit carries exit code 0.
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_EQ(shown.window.windowHandle(), nullptr);
    EXPECT_EQ(shown.window.engine(), nullptr);
}

TEST(HostWindowTest, FullscreenTwiceAndBack) {
    ShownWindow shown;
    HostWindow& window = shown.window;
    HWND handle = window.windowHandle();
    const RECT windowed = outerRect(handle);
    // The whole style is saved so that restoring can be checked bit for bit.
    const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);

    EXPECT_TRUE(window.setWindowFullscreen(false));  // already windowed: nothing to do
    EXPECT_TRUE(window.setWindowFullscreen(true));
    // The saved state stays the windowed one: a second entry saves nothing.
    EXPECT_TRUE(window.setWindowFullscreen(true));
    EXPECT_TRUE(window.fullscreen());

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT full = outerRect(handle);
    EXPECT_EQ(full.left, monitor.rcMonitor.left);
    EXPECT_EQ(full.top, monitor.rcMonitor.top);
    EXPECT_EQ(full.right, monitor.rcMonitor.right);
    EXPECT_EQ(full.bottom, monitor.rcMonitor.bottom);
    // While full screen, every overlapped-window frame bit is cleared.
    EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW, 0);

    EXPECT_TRUE(window.setWindowFullscreen(false));
    EXPECT_FALSE(window.fullscreen());
    const RECT back = outerRect(handle);
    EXPECT_EQ(back.left, windowed.left);
    EXPECT_EQ(back.top, windowed.top);
    EXPECT_EQ(back.right, windowed.right);
    EXPECT_EQ(back.bottom, windowed.bottom);
    // Leaving full screen restores the entire saved style, not just the frame bits.
    EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE), style);
    EXPECT_TRUE(window.setWindowFullscreen(false));

    window.destroy();
    // Once the window is destroyed, both calls report failure rather than act on a dead handle.
    EXPECT_FALSE(window.setWindowFullscreen(true));
    EXPECT_FALSE(window.applyCaptureProtection(false));
}

TEST(HostWindowTest, PlayerDisplayChannelReachesTheWindow) {
    ShownWindow shown;
    BinaryMessenger messenger(solvEngineGetMessenger(shown.window.engine()));
    MethodChannel channel(&messenger, "solvantine/player_display");
    const auto call = [&](const char* method, bool enabled) {
        std::optional<MethodReply> reply;
        channel.invokeMethod(
            method, EncodableValue(EncodableMap{{EncodableValue("enabled"), EncodableValue(enabled)}}),
            [&](MethodReply r) { reply = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return reply.has_value(); }));
        // A default MethodReply is returned when no reply came; the EXPECT above has already
        // failed in that case.
        return reply.value_or(MethodReply{});
    };
    EXPECT_EQ(call("setFullscreen", true).kind, MethodReply::Kind::success);
    // A second identical request also succeeds and keeps the window full screen.
    EXPECT_EQ(call("setFullscreen", true).kind, MethodReply::Kind::success);
    EXPECT_TRUE(shown.window.fullscreen());
    EXPECT_EQ(call("setFullscreen", false).kind, MethodReply::Kind::success);
    EXPECT_FALSE(shown.window.fullscreen());

    // With the system's own calls (the cases above replace them): where the system keeps no window
    // out of captures, as under Wine, enabling answers the error.
    const bool systemProtects = SetWindowDisplayAffinity(shown.window.windowHandle(), 0x11) != FALSE;
    const MethodReply enabled = call("setCaptureProtection", true);
    if (systemProtects) {
        EXPECT_EQ(enabled.kind, MethodReply::Kind::success);
    } else {
        ASSERT_EQ(enabled.kind, MethodReply::Kind::error);
        EXPECT_EQ(enabled.error.code, "PLAYER_DISPLAY");
        EXPECT_EQ(enabled.error.message, "Screen capture protection is unavailable on this Windows device.");
    }
}

TEST(HostWindowTest, StorageChannelsAnswerOnTheWindowThread) {
    ShownWindow shown;
    BinaryMessenger messenger(solvEngineGetMessenger(shown.window.engine()));
    MethodChannel channel(&messenger, "solvantine/secure_session");
    std::optional<MethodReply> reply;
    // Refused before the storage is touched, yet answered through the storage thread like every call.
    channel.invokeMethod("writeSession",
                         EncodableValue(EncodableMap{{EncodableValue("value"), EncodableValue("")}}),
                         [&](MethodReply r) { reply = std::move(r); });
    // The wait only pumps this thread's messages, so the reply must be delivered on this thread
    // even though it passes through the storage thread.
    ASSERT_TRUE(pumpUntil([&] { return reply.has_value(); }));
    ASSERT_EQ(reply->kind, MethodReply::Kind::error);
    EXPECT_EQ(reply->error.code, "SECURE_SESSION");
    EXPECT_EQ(reply->error.message, "The secure session value is invalid.");
}

TEST(UiThreadQueueTest, RunsTasksFromOtherThreadsInOrderOnItsOwn) {
    const DWORD owner = GetCurrentThreadId();
    std::vector<int> ran;
    std::vector<DWORD> threads;
    {
        // The queue lives in this block, so its destructor runs at the closing brace while one
        // task is still waiting.
        UiThreadQueue queue;
        std::thread poster([&] {
            for (int i = 0; i < 50; ++i) {
                // Captures i by value and the vectors by reference. The vectors are only touched
                // when tasks run on the owner thread.
                queue.post([&, i] {
                    ran.push_back(i);
                    threads.push_back(GetCurrentThreadId());
                });
            }
        });
        // After the join, all 50 posts are done. None has run, because this thread has not pumped
        // yet.
        poster.join();
        EXPECT_TRUE(ran.empty()) << "a task never runs inside post";
        ASSERT_TRUE(pumpUntil([&] { return ran.size() == 50; }));
        for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
        // Every task ran on the thread that made the queue, not on the thread that posted it.
        for (DWORD thread : threads) EXPECT_EQ(thread, owner);

        // A task that is still waiting when the queue goes is dropped, not run later.
        queue.post([&] { ran.push_back(-1); });
    }
    // A zero timeout pumps only what is already queued. A task that wrongly survived would show up
    // as -1 in ran.
    pumpUntil([] { return true; }, 0);
    EXPECT_EQ(ran.size(), 50u);
}

// The system refuses the first wake (as it does when the thread's queue is full), then takes them.
int gWakes = 0;
// Counts each wake attempt. The first returns FALSE without posting, and later ones are forwarded
// to PostMessageW.
BOOL WINAPI refuseFirstWake(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return gWakes++ == 0 ? FALSE : PostMessageW(window, message, wParam, lParam);
}

TEST(UiThreadQueueTest, AsksAgainForARefusedWake) {
    gWakes = 0;
    // The queue is given this wake function in place of the system's own post.
    UiThreadQueue queue(refuseFirstWake);
    ASSERT_TRUE(queue.ready());
    std::vector<int> ran;
    queue.post([&] { ran.push_back(1); });
    queue.post([&] { ran.push_back(2); });
    // Only the messages already queued run: nothing here waits for a wake that may come later.
    pumpUntil([] { return true; }, 0);
    // Both tasks ran even though the first wake was refused, so the second post asked for a wake
    // again.
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // A further post after draining still wakes the queue, so the refusal left nothing stuck.
    queue.post([&] { ran.push_back(3); });
    pumpUntil([] { return true; }, 0);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// Returning nonzero from HCBT_CREATEWND makes window creation fail. Only the queue's window class
// is refused.
LRESULT CALLBACK refuseQueueWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        wchar_t className[64] = {};
        GetClassNameW(reinterpret_cast<HWND>(wParam), className, 64);
        if (std::wstring(className) == L"SOLVANTINE_UI_THREAD_QUEUE") return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Without the window that brings storage answers to the UI thread, every storage call would go
// unanswered: the runner does not start.
TEST(HostWindowTest, FailsWithoutAWayForStorageAnswers) {
    HHOOK hook = SetWindowsHookExW(WH_CBT, refuseQueueWindow, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // Starts true so that the check below shows ready() itself reported false.
    bool queueReady = true;
    {
        UiThreadQueue queue;
        queueReady = queue.ready();
    }
    HostWindow window(testProject());
    // Under the same hook the runner cannot start its own queue, so create has to fail.
    const bool created = window.create(L"solvantine", 10, 10, 1280, 720);
    UnhookWindowsHookEx(hook);
    EXPECT_FALSE(queueReady);
    EXPECT_FALSE(created);
    EXPECT_EQ(window.engine(), nullptr);
    window.destroy();
}

// Affinity calls as a system with or without the exclusion would answer them.
struct AffinitySystem {
    // Each flag sets how one fake call answers. The defaults describe a system where every call
    // works and the exclusion reads back as set.
    bool isWindow = true;
    bool excludeSupported = true;  // setting 0x11 succeeds
    // What fakeGet reports after 0x11 is set successfully. Any other value models a system that
    // accepts the request but applies something else.
    DWORD excludeReadsBack = 0x11;
    bool monitorSupported = true;
    bool noneSupported = true;
    bool readFails = false;
};

const AffinitySystem* gSystem = nullptr;
DWORD gAffinity = 0;
// Every affinity value set, in call order, compared with each case's expected list.
std::vector<DWORD> gAffinitiesSet;
std::vector<HWND> gAffinityWindows;

BOOL WINAPI fakeIsWindow(HWND) {
    return gSystem->isWindow;
}
BOOL WINAPI fakeSet(HWND window, DWORD affinity) {
    gAffinitiesSet.push_back(affinity);
    gAffinityWindows.push_back(window);
    // Picks the answer by value: 0x11 uses excludeSupported, 0x01 uses monitorSupported, and
    // anything else, such as the 0 sent when disabling, uses noneSupported.
    const bool ok = affinity == 0x11   ? gSystem->excludeSupported
                    : affinity == 0x01 ? gSystem->monitorSupported
                                       : gSystem->noneSupported;
    // Only a successful set changes what a later read returns, and setting 0x11 reads back as
    // excludeReadsBack.
    if (ok) gAffinity = affinity == 0x11 ? gSystem->excludeReadsBack : affinity;
    return ok;
}
BOOL WINAPI fakeGet(HWND, DWORD* affinity) {
    if (gSystem->readFails) return FALSE;
    *affinity = gAffinity;
    return TRUE;
}

struct CaptureCase {
    const char* name;
    bool enabled;
    AffinitySystem system;
    bool result;
    std::vector<DWORD> set;
};

class CaptureProtectionTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureProtectionTest, AsksForExclusionThenFallsBack) {
    const CaptureCase& c = GetParam();
    gSystem = &c.system;
    gAffinity = 0;
    gAffinitiesSet.clear();
    // Passing the fakes in keeps this call away from the real window system.
    const DisplayAffinityCalls calls{fakeIsWindow, fakeSet, fakeGet};
    // Handle 1 only has to be non-null. The fakes ignore it, and fakeIsWindow answers from the
    // case.
    EXPECT_EQ(applyCaptureProtection(reinterpret_cast<HWND>(1), c.enabled, calls), c.result);
    EXPECT_EQ(gAffinitiesSet, c.set);
    gSystem = nullptr;
}

// "read back as monitor" accepts 0x01 and stops after one set. "read back as none" reads 0, so it
// falls back to 0x01, which reads back as set, giving true with {0x11, 0x01}. "read back fails"
// fails both reads, giving false. "not a window" sets nothing. Disabling only ever sets 0.
INSTANTIATE_TEST_SUITE_P(
    Systems, CaptureProtectionTest,
    ::testing::Values(
        CaptureCase{"excluded", true, {}, true, {0x11}},
        CaptureCase{
            "older system falls back to monitor", true, {.excludeSupported = false}, true, {0x11, 0x01}},
        CaptureCase{"exclusion read back as monitor", true, {.excludeReadsBack = 0x01}, true, {0x11}},
        CaptureCase{"exclusion read back as none", true, {.excludeReadsBack = 0}, true, {0x11, 0x01}},
        CaptureCase{"nothing works",
                    true,
                    {.excludeSupported = false, .monitorSupported = false},
                    false,
                    {0x11, 0x01}},
        CaptureCase{"read back fails", true, {.readFails = true}, false, {0x11, 0x01}},
        CaptureCase{"not a window", true, {.isWindow = false}, false, {}},
        CaptureCase{"disabled never protected", false, {}, true, {0}},
        CaptureCase{"disable refused", false, {.noneSupported = false}, false, {0}},
        CaptureCase{"disable read back fails", false, {.readFails = true}, false, {0}}),
    [](const auto& info) {
        // Every character of the case name that is not a letter or digit becomes '_', giving a
        // name gtest accepts.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(CaptureProtectionTest, NullWindowFails) {
    // A null window fails with the real system calls, even when disabling.
    EXPECT_FALSE(applyCaptureProtection(nullptr, false));
}

// "setCaptureProtection" through the channel to the window, with the affinity calls as a system
// with the exclusion, and one with no affinity at all, answer them: the runner's own window gets the
// affinity, and the reply says what the system did.
TEST(CaptureProtectionTest, ChannelSetsTheWindowsAffinity) {
    const struct {
        const char* name;
        AffinitySystem system;
        bool enabled;
        bool succeeds;
        std::vector<DWORD> set;
    } cases[] = {
        {"enabled", {}, true, true, {0x11}},
        {"no affinity on this system",
         {.excludeSupported = false, .monitorSupported = false},
         true,
         false,
         {0x11, 0x01}},
        {"disabled", {}, false, true, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSystem = &c.system;
        gAffinity = 0;
        gAffinitiesSet.clear();
        gAffinityWindows.clear();
        // The window gets the fakes, so "setCaptureProtection" sent over its channel reaches
        // fakeSet and fakeGet.
        HostWindow window(testProject(), DisplayAffinityCalls{fakeIsWindow, fakeSet, fakeGet});
        ASSERT_TRUE(window.create(L"solvantine", 10, 10, 1280, 720));
        BinaryMessenger messenger(solvEngineGetMessenger(window.engine()));
        MethodChannel channel(&messenger, "solvantine/player_display");
        std::optional<MethodReply> reply;
        channel.invokeMethod(
            "setCaptureProtection",
            EncodableValue(EncodableMap{{EncodableValue("enabled"), EncodableValue(c.enabled)}}),
            [&](MethodReply r) { reply = std::move(r); });
        ASSERT_TRUE(pumpUntil([&] { return reply.has_value(); }));
        if (c.succeeds) {
            ASSERT_EQ(reply->kind, MethodReply::Kind::success);
            EXPECT_TRUE(reply->value.getIf<bool>() && *reply->value.getIf<bool>());
        } else {
            ASSERT_EQ(reply->kind, MethodReply::Kind::error);
            EXPECT_EQ(reply->error.code, "PLAYER_DISPLAY");
            EXPECT_EQ(reply->error.message,
                      "Screen capture protection is unavailable on this Windows device.");
        }
        EXPECT_EQ(gAffinitiesSet, c.set);
        // Every set went to the runner's own top-level window handle.
        for (HWND set : gAffinityWindows) EXPECT_EQ(set, window.windowHandle());
        window.destroy();
        gSystem = nullptr;
    }
}

// The title bar's theme, read from a private copy of the current user's registry.
class TitleBarThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates a test key under the real HKEY_CURRENT_USER, which the next line makes stand for
        // HKEY_CURRENT_USER in this process, so the values written below never touch the user's
        // settings.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\SolvantineTests\\TitleBar", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &user_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
        // A plain STATIC window gives a real handle. record never applies anything to it.
        window_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
        calls_.clear();
    }
    void TearDown() override {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(user_);
        // The override is removed first, so this delete acts on the real HKEY_CURRENT_USER and
        // removes the test key.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\SolvantineTests");
        DestroyWindow(window_);
    }
    void setValue(DWORD type, const void* data, DWORD size) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                                  L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes; for text, sizeof(text) includes the terminator.
        RegSetValueExW(key, L"AppsUseLightTheme", 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    static HRESULT WINAPI record(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
        // Keeps the value only when the size is that of a BOOL, and records -1 otherwise.
        calls_.push_back({window, attribute, size == sizeof(BOOL) ? *static_cast<const BOOL*>(value) : -1});
        return S_OK;
    }
    struct Call {
        HWND window;
        DWORD attribute;
        BOOL value;
    };
    static inline std::vector<Call> calls_;
    HKEY user_ = nullptr;
    HWND window_ = nullptr;
};

TEST_F(TitleBarThemeTest, FollowsTheUsersAppTheme) {
    Win32Window::applyTitleBarTheme(window_, record);
    EXPECT_TRUE(calls_.empty()) << "without the value the system's title bar stays";

    const wchar_t text[] = L"0";
    setValue(REG_SZ, text, sizeof(text));
    Win32Window::applyTitleBarTheme(window_, record);
    EXPECT_TRUE(calls_.empty()) << "only a number counts";

    // Only 0 asks for TRUE. Any other number, 2 included, asks for FALSE, each time with attribute
    // 20 on the same window.
    for (const DWORD light : {0u, 1u, 2u}) {
        calls_.clear();
        setValue(REG_DWORD, &light, sizeof(light));
        Win32Window::applyTitleBarTheme(window_, record);
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].window, window_);
        EXPECT_EQ(calls_[0].attribute, 20u);
        EXPECT_EQ(calls_[0].value, light == 0 ? TRUE : FALSE);
    }
    // The real attribute call does not fail the window where the system lacks it.
    Win32Window::applyTitleBarTheme(window_);
}

struct Utf8Case {
    const wchar_t* text;
    std::string utf8;
};

class ToUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

// toUtf8 gives an empty string both for null input and for input it cannot convert, so an empty
// result alone cannot tell failure from empty text.
TEST_P(ToUtf8Test, ConvertsOrGivesEmpty) {
    EXPECT_EQ(toUtf8(GetParam().text), GetParam().utf8);
}

// U+1000 encodes to the three bytes E1 80 80, and U+1F3AC, a surrogate pair in wchar_t, to four
// bytes. A lone 0xD800 at the end or a lone 0xDC00 at the start empties the whole result, so the
// "a" or "z" is not kept either.
INSTANTIATE_TEST_SUITE_P(Texts, ToUtf8Test,
                         ::testing::Values(Utf8Case{nullptr, ""}, Utf8Case{L"", ""}, Utf8Case{L"--x", "--x"},
                                           Utf8Case{L"\u1000\u102C", "\xE1\x80\x80\xE1\x80\xAC"},
                                           Utf8Case{L"\U0001F3AC", "\xF0\x9F\x8E\xAC"},
                                           Utf8Case{L"a\xD800", ""}, Utf8Case{L"\xDC00z", ""}));
