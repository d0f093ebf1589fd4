// Device reset without its wait dialog: the factory-reset command, about ten
// seconds for the microphone to restore its settings and restart, then the
// connection is restarted.
#pragma once

#include <chrono>

#include "kmEditorCore/IMicLink.h"

struct kmResetSettings {
    std::chrono::milliseconds afterCommand{100};  // after the reset command
    int passes = 101;                             // progress 0 to passes - 1
    std::chrono::milliseconds passPause{100};     // after each pass
    std::chrono::milliseconds restartPause{1000}; // before and after the restart
};

class IResetObserver {
public:
    virtual ~IResetObserver() = default;
    // Once per pass, on the calling thread: the progress bar's value. The editor
    // keeps its windows alive here.
    virtual void OnResetProgress(int /*pass*/) {}
};

class CDeviceResetFlow {
public:
    explicit CDeviceResetFlow(IMicLink& link, kmResetSettings settings = {});
    // Returns the result of the reset command; the wait and the restart happen whatever it is.
    HRESULT Run(int deviceNumber, IResetObserver* observer);

private:
    IMicLink& m_link;
    kmResetSettings m_settings;
};
