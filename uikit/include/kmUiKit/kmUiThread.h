// The user-interface thread rule, checked: widgets, the setters programs call
// on them and the slots that queued signals reach run on the thread of the
// application object. KM_ASSERT_UI_THREAD() at a function's entry aborts with
// the place and the rule on stderr when it runs elsewhere (a setter called
// from a worker; a slot a worker reached through a direct connection where a
// queued one was meant), in builds with KM_THREAD_CHECKS (Debug builds, or the
// CMake option of that name); in other builds it compiles to nothing.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include "kmSupport/kmThreadCheck.h"

// True on the application object's thread, and before there is one.
inline bool kmOnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

#if defined(KM_THREAD_CHECKS) && KM_THREAD_CHECKS
#define KM_ASSERT_UI_THREAD()                                                                                \
    do {                                                                                                     \
        if (!kmOnUiThread())                                                                                 \
            kmThreadRuleBroken(__FILE__, __LINE__, "called on the user-interface thread");                   \
    } while (false)
#else
#define KM_ASSERT_UI_THREAD()                                                                                \
    do {                                                                                                     \
    } while (false)
#endif
