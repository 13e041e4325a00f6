/* The UI engine's C interface: what the host needs of the engine, by role. */
#ifndef SOLVANTINE_ENGINE_C_API_H
#define SOLVANTINE_ENGINE_C_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/engine/engine_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SolvEngine* SolvEngineRef;
typedef struct SolvViewController* SolvViewControllerRef;
typedef struct SolvView* SolvViewRef;
typedef struct SolvNativeWindow* SolvNativeWindowRef;
typedef struct SolvMessenger* SolvMessengerRef;
typedef struct SolvPluginRegistrar* SolvPluginRegistrarRef;
typedef struct SolvResponseHandle* SolvResponseHandleRef;

/* The project the engine is created from. Paths are UTF-8, relative to the working directory. */
typedef struct {
    const char* assetsPath;
    const char* icuDataPath;
    const char* appLibraryPath;
    /* Null or empty: the library's default entry point, "solvantine_main". */
    const char* entryPointName;
    int entryPointArgc;
    const char** entryPointArgv;
    int gpuPreference;  /* 0: no preference */
    int uiThreadPolicy; /* 0: the engine's default */
} SolvEngineProject;

/* The entry point an application library exports. Runs on the UI thread. */
typedef void (*SolvAppEntryPoint)(int argc, const char* const* argv);

/* ---- engine ---- */
/* Creates the engine (and the process's UI application object when none exists yet).
   The application library is loaded and its entry point looked up when the engine runs. */
SOLV_ENGINE_EXPORT SolvEngineRef solvEngineCreate(const SolvEngineProject* project);
/* Loads the application library and queues its entry point on the UI thread.
   False when the library or the entry point cannot be found; the reason goes to standard error. */
SOLV_ENGINE_EXPORT bool solvEngineRun(SolvEngineRef engine);
SOLV_ENGINE_EXPORT void solvEngineDestroy(SolvEngineRef engine);
SOLV_ENGINE_EXPORT void solvEngineReloadSystemFonts(SolvEngineRef engine);
SOLV_ENGINE_EXPORT SolvMessengerRef solvEngineGetMessenger(SolvEngineRef engine);
SOLV_ENGINE_EXPORT SolvPluginRegistrarRef solvEngineGetPluginRegistrar(SolvEngineRef engine,
                                                                       const char* pluginKey);
/* Runs `callback` once, after the next frame of the engine's view has been produced. */
SOLV_ENGINE_EXPORT void solvEngineSetNextFrameCallback(SolvEngineRef engine, void (*callback)(void* userData),
                                                       void* userData);

/* ---- view controller: owns the engine and its view ---- */
/* Takes ownership of `engine`, creates its hidden view of the given logical size and runs the
   engine. Null when the view or the engine cannot start (the engine is released then). */
SOLV_ENGINE_EXPORT SolvViewControllerRef solvViewControllerCreate(int width, int height,
                                                                  SolvEngineRef engine);
SOLV_ENGINE_EXPORT void solvViewControllerDestroy(SolvViewControllerRef controller);
SOLV_ENGINE_EXPORT SolvEngineRef solvViewControllerGetEngine(SolvViewControllerRef controller);
SOLV_ENGINE_EXPORT SolvViewRef solvViewControllerGetView(SolvViewControllerRef controller);
SOLV_ENGINE_EXPORT void solvViewControllerForceRedraw(SolvViewControllerRef controller);

/* A top-level window message offered to the engine; on this platform the window system talks to
   the engine's own window, so the engine handles none and says so. */
typedef struct {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
} SolvWindowMessage;
SOLV_ENGINE_EXPORT bool solvViewControllerHandleTopLevelWindowMessage(SolvViewControllerRef controller,
                                                                      const SolvWindowMessage* message,
                                                                      intptr_t* result);

/* ---- view and its native window ---- */
/* On Windows the native window is the view's HWND, which the host embeds as a child window. */
SOLV_ENGINE_EXPORT SolvNativeWindowRef solvViewGetNativeWindow(SolvViewRef view);
SOLV_ENGINE_EXPORT void solvNativeWindowSetTitle(SolvNativeWindowRef window, const char* title);
/* Position and size in logical pixels. */
SOLV_ENGINE_EXPORT void solvNativeWindowSetGeometry(SolvNativeWindowRef window, int x, int y, int width,
                                                    int height);
SOLV_ENGINE_EXPORT bool solvNativeWindowShow(SolvNativeWindowRef window);
SOLV_ENGINE_EXPORT bool solvNativeWindowIsVisible(SolvNativeWindowRef window);
SOLV_ENGINE_EXPORT bool solvNativeWindowIsValid(SolvNativeWindowRef window);
/* Full screen on the window's own screen, and back to the previous geometry. */
SOLV_ENGINE_EXPORT bool solvNativeWindowSetFullscreen(SolvNativeWindowRef window, bool fullscreen);
SOLV_ENGINE_EXPORT bool solvNativeWindowIsFullscreen(SolvNativeWindowRef window);
/* Runs `callback` once when the user closes the window. */
SOLV_ENGINE_EXPORT void solvNativeWindowSetCloseCallback(SolvNativeWindowRef window,
                                                         void (*callback)(void* userData), void* userData);

/* ---- process-wide ---- */
/* DPI of a monitor (index into the screens, -1 for the primary one; an HMONITOR on Windows);
   96 when unknown. */
SOLV_ENGINE_EXPORT unsigned solvGetDpiForMonitor(intptr_t monitor);
SOLV_ENGINE_EXPORT void solvResyncOutputStreams(void);
/* Runs the UI event loop until solvQuit; returns the code given to solvQuit. */
SOLV_ENGINE_EXPORT int solvRunEventLoop(void);
SOLV_ENGINE_EXPORT void solvQuit(int exitCode);

/* ---- messenger ---- */
/* A reply: `size` 0 is the empty reply. The bytes are valid during the call only. */
typedef void (*SolvBinaryReply)(const uint8_t* data, size_t size, void* userData);

typedef struct {
    const char* channel;
    const uint8_t* message;
    size_t messageSize;
    SolvResponseHandleRef responseHandle;
} SolvPlatformMessage;

/* Handles a message sent on one channel. Every message must be answered once with
   solvMessengerSendResponse; a handle released unanswered answers the empty reply. */
typedef void (*SolvMessageCallback)(SolvMessengerRef messenger, const SolvPlatformMessage* message,
                                    void* userData);

/* Sends a message; `reply` runs later on the UI thread, once. A channel with no handler gets the
   empty reply. */
SOLV_ENGINE_EXPORT bool solvMessengerSend(SolvMessengerRef messenger, const char* channel,
                                          const uint8_t* message, size_t size, SolvBinaryReply reply,
                                          void* userData);
SOLV_ENGINE_EXPORT void solvMessengerSendResponse(SolvMessengerRef messenger, SolvResponseHandleRef handle,
                                                  const uint8_t* data, size_t size);
/* A null callback removes the channel's handler. */
SOLV_ENGINE_EXPORT void solvMessengerSetCallback(SolvMessengerRef messenger, const char* channel,
                                                 SolvMessageCallback callback, void* userData);

/* ---- plug-in registrar ---- */
SOLV_ENGINE_EXPORT SolvMessengerRef solvPluginRegistrarGetMessenger(SolvPluginRegistrarRef registrar);
SOLV_ENGINE_EXPORT SolvEngineRef solvPluginRegistrarGetEngine(SolvPluginRegistrarRef registrar);
SOLV_ENGINE_EXPORT const char* solvPluginRegistrarGetKey(SolvPluginRegistrarRef registrar);
/* Runs `callback` once when the engine shuts down, before its messenger goes, so a plug-in can
   release what it bound to the engine. */
SOLV_ENGINE_EXPORT void solvPluginRegistrarSetDestructionCallback(SolvPluginRegistrarRef registrar,
                                                                  void (*callback)(void* userData),
                                                                  void* userData);

#ifdef __cplusplus
}
#endif

#endif
