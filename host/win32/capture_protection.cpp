/*
 * Keeps a window out of screen captures by setting its display affinity through swappable calls,
 * then reading the affinity back. Success is judged only by that read-back value.
 */
#include "host/win32/capture_protection.h"

namespace solv::host {

namespace {

// Older headers lack it.
constexpr DWORD kExcludeFromCapture = 0x00000011;
constexpr DWORD kMonitor = 0x00000001;
constexpr DWORD kNone = 0x00000000;

bool setAndReadBack(HWND window, DWORD affinity, const DisplayAffinityCalls& calls, DWORD& readBack) {
    readBack = kNone;
    return calls.setAffinity(window, affinity) && calls.getAffinity(window, &readBack);
}

}  // namespace

const DisplayAffinityCalls& systemDisplayAffinityCalls() {
    static const DisplayAffinityCalls calls{IsWindow, SetWindowDisplayAffinity, GetWindowDisplayAffinity};
    return calls;
}

bool applyCaptureProtection(HWND window, bool enabled, const DisplayAffinityCalls& calls) {
    if (!window || !calls.isWindow(window)) return false;
    DWORD affinity = kNone;
    if (!enabled) return setAndReadBack(window, kNone, calls, affinity) && affinity == kNone;
    // A read-back of the monitor value is also accepted after asking for exclusion. Otherwise the
    // code falls back to asking for the monitor value outright.
    if (setAndReadBack(window, kExcludeFromCapture, calls, affinity) &&
        (affinity == kExcludeFromCapture || affinity == kMonitor)) {
        return true;
    }
    return setAndReadBack(window, kMonitor, calls, affinity) && affinity == kMonitor;
}

}  // namespace solv::host
