// The top-level window of the Windows runner: class registration, DPI-scaled creation, the title
// bar's theme and the embedded child view.
#pragma once

#include <windows.h>

#include <string>

namespace solv::host {

inline constexpr const wchar_t* kWindowClassName = L"HOST_RUNNER_WIN32_WINDOW";

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size in logical pixels (96 DPI), scaled for the monitor nearest the origin. The
    // window stays hidden until show().
    bool create(const std::wstring& title, int x, int y, int width, int height);
    void destroy();
    bool show();
    void setQuitWhenClosed(bool quitWhenClosed) { quitWhenClosed_ = quitWhenClosed; }
    RECT clientRect() const;
    HWND windowHandle() const { return window_; }
    void embedChildView(HWND content);

    static void applyTitleBarTheme(HWND window);
    // The same with the attribute setter given, so the choice can be observed.
    using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static void applyTitleBarTheme(HWND window, SetWindowAttribute setAttribute);

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    static int activeWindowCount();
    static bool windowClassRegistered();

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool afterCreate();
    virtual void beforeDestroy();

    HWND childView() const { return childView_; }

private:
    bool quitWhenClosed_ = false;
    HWND window_ = nullptr;
    HWND childView_ = nullptr;
};

}  // namespace solv::host
