// Keeping a window out of screen captures.
#pragma once

#include <windows.h>

namespace solv::host {

// The system calls it goes through; tests put their own in.
struct DisplayAffinityCalls {
    BOOL(WINAPI* isWindow)(HWND);
    BOOL(WINAPI* setAffinity)(HWND, DWORD);
    BOOL(WINAPI* getAffinity)(HWND, DWORD*);
};

const DisplayAffinityCalls& systemDisplayAffinityCalls();

// Enabling asks for exclusion from capture and falls back to a black window in captures where the
// system has no exclusion; the result holds only when the affinity read back says so.
bool applyCaptureProtection(HWND window, bool enabled,
                            const DisplayAffinityCalls& calls = systemDisplayAffinityCalls());

}  // namespace solv::host
