/* The transform plugin interface: what a plugin library for the studio offers,
 * and what the studio offers a plugin in return.
 *
 * A plugin is a shared library named "kmPlugin_<name>.so" (the extension in any
 * letter case) placed directly in the folder of the studio's executable; the
 * studio loads plugins from nowhere else. It exports, with C linkage:
 *
 *   int32_t kmGetPluginInfo(_KM_PLUGIN_INFO* info);
 *       Fills the description part of the record (the plugin's own layout; the
 *       suite never reads it). Non-zero accepts the plugin, zero refuses it.
 *       The engine calls it once at start-up, on the studio's user-interface
 *       thread, and unloads the library right after: keep it free of side
 *       effects (no windows, no threads).
 *
 *   int32_t kmOpenPlugin(void* mainWindow);
 *       Called by the studio when the user chooses the plugin in the ribbon's
 *       "Plugins" menu. The result is not used.
 *
 * What kmOpenPlugin may rely on:
 *
 *   - mainWindow is the studio's main window, a QMainWindow* passed as void*
 *     (Qt 6 Widgets, the Qt of the studio's process). A plugin built with Qt
 *     casts it back with static_cast<QMainWindow*>(mainWindow) and may
 *     use it as the parent of its own windows (a top-level window with
 *     Qt::Window and the main window as parent is destroyed with it), read its
 *     properties (below) and show dialogs over it. It must not delete the main
 *     window, reparent or delete the studio's own children, nor keep the pointer
 *     beyond the main window's destruction (connect to its destroyed() signal).
 *   - Thread: kmOpenPlugin runs on the studio's user-interface (GUI) thread, as
 *     every Qt widget call must. It should return promptly: the window is
 *     unresponsive while it runs. A plugin that starts threads of its own stops
 *     and joins them before its windows are destroyed.
 *   - Repeats: every choice of the plugin calls kmOpenPlugin again (a plugin that
 *     shows one window brings the open one to the front instead of a second).
 *   - Lifetime: the studio loads the library on the first kmOpenPlugin and keeps
 *     it loaded until the studio exits, after its main window and every window
 *     parented to it are gone. A plugin library is never unloaded while code of
 *     it can still run.
 *   - Failures are silent: a library that does not load or lacks kmOpenPlugin is
 *     skipped without a message.
 *
 * The studio's live analysis: the main window carries the property named
 * KM_PLUGIN_HOST_PROPERTY ("kmPluginHost"), a QVariant holding a void* that
 * points to a _KM_PLUGIN_HOST (below), valid as long as the main window lives:
 *
 *     auto* window = static_cast<QMainWindow*>(mainWindow);
 *     const auto* host = static_cast<const _KM_PLUGIN_HOST*>(
 *         window->property(KM_PLUGIN_HOST_PROPERTY).value<void*>());
 *
 * Check host for null and host->size before using a field added after the
 * first version. Its functions may be called from the GUI thread only.
 *
 * The record layouts are fixed: plugins are compiled against them. This header
 * is plain C and C++ and needs nothing else of the suite.
 */
#ifndef KM_AUDIO_ENGINE_KM_PLUGIN_H
#define KM_AUDIO_ENGINE_KM_PLUGIN_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#endif

#define KM_PLUGIN_DESCRIPTION_BYTES 524
#define KM_PLUGIN_PATH_UNITS 260

/* One plugin: 1044 bytes. */
typedef struct _KM_PLUGIN_INFO {
    /* written by the plugin */
    unsigned char description[KM_PLUGIN_DESCRIPTION_BYTES];
    /* written by the engine: full path of the library, UTF-16, NUL-terminated */
    char16_t path[KM_PLUGIN_PATH_UNITS];
} _KM_PLUGIN_INFO;

#ifdef __cplusplus
static_assert(sizeof(_KM_PLUGIN_INFO) == 1044, "_KM_PLUGIN_INFO is 1044 bytes");
static_assert(offsetof(_KM_PLUGIN_INFO, path) == 524, "the path starts at offset 524");
static_assert(sizeof(char16_t) == 2, "the path is UTF-16");
#else
_Static_assert(sizeof(_KM_PLUGIN_INFO) == 1044, "_KM_PLUGIN_INFO is 1044 bytes");
_Static_assert(offsetof(_KM_PLUGIN_INFO, path) == 524, "the path starts at offset 524");
_Static_assert(sizeof(char16_t) == 2, "the path is UTF-16");
#endif

/* The studio's analysis of the monitored microphone, for plugins. The held
 * power spectrum comes from a 4096-point transform at 48000 Hz: bin k lies at
 * k * 48000 / 4096 Hz (11.72 Hz apart) and bins 0 to 2047 carry power; a power
 * of 10^4 is the top of the studio's spectrum view (0 dB on its scale, so the
 * level of a bin is 10 * log10(power) - 40 dB). */
#define KM_PLUGIN_HOST_PROPERTY "kmPluginHost"
#define KM_PLUGIN_HOST_VERSION 1
#define KM_PLUGIN_SPECTRUM_BINS 2048
#define KM_PLUGIN_SAMPLE_RATE 48000
#define KM_PLUGIN_TRANSFORM_SIZE 4096

typedef struct _KM_PLUGIN_HOST {
    /* sizeof(_KM_PLUGIN_HOST) as the studio was built: fields beyond a
     * plugin's own sizeof exist only when size says so */
    uint32_t size;
    /* KM_PLUGIN_HOST_VERSION of the studio */
    uint32_t version;
    /* Copies the newest held power spectrum of the microphone's input, bins 0
     * to count - 1 (count at most KM_PLUGIN_SPECTRUM_BINS); returns the number
     * of bins copied, 0 when the studio has no analysis. While nothing is
     * monitored the spectrum decays towards the floor. */
    int32_t (*CopySpectrum)(float* power, int32_t count);
    /* The input meter's deflection in percent (0 to 100, the peak meter's
     * scale); 0 while nothing is monitored. */
    float (*GetInputLevel)(void);
    /* 1 while the studio monitors a microphone, else 0. */
    int32_t (*IsMonitoring)(void);
} _KM_PLUGIN_HOST;

typedef int32_t (*KM_GET_PLUGIN_INFO)(_KM_PLUGIN_INFO* info);
typedef int32_t (*KM_OPEN_PLUGIN)(void* mainWindow);

#define KM_PLUGIN_FILE_PREFIX "kmPlugin_"
#define KM_PLUGIN_FILE_EXTENSION ".so"
#define KM_PLUGIN_GET_INFO_EXPORT "kmGetPluginInfo"
#define KM_PLUGIN_OPEN_EXPORT "kmOpenPlugin"

/* Put in front of the two exports of a plugin. */
#ifdef __cplusplus
#define KM_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define KM_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#endif /* KM_AUDIO_ENGINE_KM_PLUGIN_H */
