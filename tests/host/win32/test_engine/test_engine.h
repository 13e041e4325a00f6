// Test double of the UI engine for the Windows runner's tests: the engine's C interface over a plain
// Win32 child window, plus what a test needs to watch and steer it. Each process has one engine at
// a time; the counters are those of the latest one.
#pragma once

#include <stdint.h>

#include "platform/engine/engine_c_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Frames drawn so far.
SOLV_ENGINE_EXPORT int solvTestEngineFrameCount(void);
SOLV_ENGINE_EXPORT int solvTestEngineFontReloads(void);
// Plug-in keys in the order their registrars were asked for, one per line.
SOLV_ENGINE_EXPORT const char* solvTestEngineRegistrarKeys(void);
// The DPI every monitor reports; 0 returns to the system's.
SOLV_ENGINE_EXPORT void solvTestEngineSetDpi(unsigned dpi);
// The engine handles this top-level window message itself and answers `result`; 0 handles none.
SOLV_ENGINE_EXPORT void solvTestEngineClaimMessage(uint32_t message, intptr_t result);
// Top-level window messages offered to the engine so far.
SOLV_ENGINE_EXPORT int solvTestEngineOfferedMessages(uint32_t message);

#ifdef __cplusplus
}
#endif
