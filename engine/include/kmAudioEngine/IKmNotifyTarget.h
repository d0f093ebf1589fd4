// Where the engine tells the studio about device events. The engine is free of
// any user-interface kit: the studio hands Init an object implementing this
// interface (its main window, through its own event queue) instead of a window
// handle. Message numbers and parameters are those of the studio's handlers.
#pragma once

#include <cstdint>

#include "kmEngineExport.h"

using KM_WPARAM = uint64_t;
using KM_LPARAM = int64_t;

inline constexpr uint32_t KM_WM_USER = 1024;
// The default output endpoint changed (posted; wParam 0, lParam 0).
inline constexpr uint32_t KM_MSG_RENDER_CHANGED = KM_WM_USER + 200; // 1224
// The microphone list changed: sent with wParam 0 after the list was refilled,
// posted with wParam 1 after one record was removed (lParam carries nothing).
inline constexpr uint32_t KM_MSG_MIC_LIST_CHANGED = KM_WM_USER + 204; // 1228
// Another party changed the monitoring session's volume or mute (posted; the
// low 32 bits of wParam hold the volume's 32-bit float pattern, lParam the mute state).
inline constexpr uint32_t KM_MSG_RENDER_VOLUME_CHANGED = KM_WM_USER + 210; // 1234

class KMENGINE_API IKmNotifyTarget {
public:
    // Queues the message for the target's own thread and returns at once.
    virtual void PostNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) = 0;
    // Delivers the message and returns once the target has handled it. The
    // engine never calls it while it holds one of its own locks. A target that
    // is shutting the engine down must not make the caller wait for it.
    virtual void SendNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) = 0;

protected:
    ~IKmNotifyTarget() = default;
};
