/*
 * Provides a base top-level window. It registers its class lazily, creates the window scaled to
 * the DPI of the origin's monitor, and sends messages through the object pointer stored at
 * WM_NCCREATE to the virtual handleMessage. Subclasses hook in through afterCreate and
 * beforeDestroy. A count of live objects decides when the class is unregistered.
 */
#include "host/win32/win32_window.h"

#include <dwmapi.h>

#include "host/win32/resources/resource.h"
#include "platform/engine/engine_c_api.h"

namespace solv::host {

namespace {

// Counts Win32Window objects, not windows. Because the destructor decrements it before calling
// destroy, it reaches zero inside destroy only for the last object.
int gActiveWindowCount = 0;

struct HostWindowClass {
    bool registered = false;
};

HostWindowClass& hostWindowClass() {
    static HostWindowClass windowClass;
    return windowClass;
}

constexpr DWORD kUseImmersiveDarkMode = 20;

// Older systems have no such call; looked up so the runner still starts there.
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    FreeLibrary(user32);
}

// The result is truncated. At 144 DPI the scale is 1.5, so 1280 becomes 1920; at scale 1.25, 10
// becomes 12.
int scaled(int logical, double scale) {
    return static_cast<int>(logical * scale);
}

}  // namespace

Win32Window::Win32Window() {
    ++gActiveWindowCount;
}

Win32Window::~Win32Window() {
    --gActiveWindowCount;
    destroy();
}

int Win32Window::activeWindowCount() {
    return gActiveWindowCount;
}

bool Win32Window::windowClassRegistered() {
    return hostWindowClass().registered;
}

bool Win32Window::create(const std::wstring& title, int x, int y, int width, int height) {
    // A second create first tears down the earlier window and everything afterCreate built.
    destroy();

    HINSTANCE instance = GetModuleHandleW(nullptr);
    HostWindowClass& windowClass = hostWindowClass();
    if (!windowClass.registered) {
        WNDCLASSW description{};
        description.style = CS_HREDRAW | CS_VREDRAW;
        description.lpfnWndProc = Win32Window::windowProcedure;
        description.hInstance = instance;
        description.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
        description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        description.lpszClassName = kWindowClassName;
        RegisterClassW(&description);
        windowClass.registered = true;
    }

    const POINT origin{x, y};
    HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    // A value of 96 DPI means a scale of 1.0.
    const double scale = solvGetDpiForMonitor(reinterpret_cast<intptr_t>(monitor)) / 96.0;

    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(x, scale),
                                  scaled(y, scale), scaled(width, scale), scaled(height, scale), nullptr,
                                  nullptr, instance, this);
    if (!window) return false;

    applyTitleBarTheme(window);
    // On false the window still exists; the caller then destroys it.
    return afterCreate();
}

void Win32Window::destroy() {
    beforeDestroy();
    // The view went with the engine; a stale handle could name someone else's window later.
    childView_ = nullptr;
    // window_ is cleared first, so the WM_DESTROY that DestroyWindow sends re-enters destroy
    // without destroying the window twice.
    if (window_) {
        HWND window = window_;
        window_ = nullptr;
        DestroyWindow(window);
    }
    if (gActiveWindowCount == 0) {
        UnregisterClassW(kWindowClassName, nullptr);
        hostWindowClass().registered = false;
    }
}

bool Win32Window::show() {
    return ShowWindow(window_, SW_SHOWNORMAL) != 0;
}

RECT Win32Window::clientRect() const {
    RECT rect{};
    GetClientRect(window_, &rect);
    return rect;
}

// The view is reparented, sized to fill the client area and given keyboard focus.
void Win32Window::embedChildView(HWND content) {
    childView_ = content;
    SetParent(content, window_);
    const RECT frame = clientRect();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(content);
}

void Win32Window::applyTitleBarTheme(HWND window) {
    applyTitleBarTheme(window, DwmSetWindowAttribute);
}

void Win32Window::applyTitleBarTheme(HWND window, SetWindowAttribute setAttribute) {
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    // Without the value the system's default title bar stays.
    if (status != ERROR_SUCCESS) return;
    // A stored AppsUseLightTheme of 0 selects the dark title bar; any other value selects the
    // light one.
    const BOOL dark = lightTheme == 0;
    setAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stores the object pointer in the window's user data. Messages that arrive before it is
    // stored fall through to DefWindowProcW below.
    if (message == WM_NCCREATE) {
        auto* creation = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        // Set here so handlers running inside CreateWindowExW already see the handle.
        self->window_ = window;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->handleMessage(window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            // The system is already destroying the window, so the handle is dropped first. destroy
            // then runs only beforeDestroy and the class check.
            window_ = nullptr;
            destroy();
            if (quitWhenClosed_) PostQuitMessage(0);
            return 0;
        case WM_DPICHANGED: {
            // lParam holds the rectangle the system suggests for the new DPI.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            // Keeps the embedded view filling the client area as the window is resized.
            if (childView_) {
                const RECT frame = clientRect();
                MoveWindow(childView_, frame.left, frame.top, frame.right - frame.left,
                           frame.bottom - frame.top, TRUE);
            }
            return 0;
        case WM_ACTIVATE:
            // Focus goes back to the view whenever the window is activated.
            if (childView_) SetFocus(childView_);
            return 0;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            // The theme is read again from the registry when the system's colorization changes.
            applyTitleBarTheme(window);
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Default hooks: a plain window needs nothing more after creation or before destruction.
bool Win32Window::afterCreate() {
    return true;
}

void Win32Window::beforeDestroy() {}

}  // namespace solv::host
