// SIGINT and SIGTERM as a Qt signal on the user-interface thread: the two
// signals are blocked in every thread (BlockSignals, before the first thread
// starts) and read from a signalfd by the event loop, so no handler ever runs.
// The studio and the editor close their windows on it.
#pragma once

#include <kmUiKit/kmUiKitExport.h>

#include <QObject>

class QSocketNotifier;

class KMUIKIT_API CSignalWatch : public QObject {
    Q_OBJECT
public:
    // Blocks SIGINT and SIGTERM for this thread and every thread it starts later;
    // false when they could not be blocked.
    static bool BlockSignals();

    explicit CSignalWatch(QObject* parent = nullptr);
    ~CSignalWatch() override;
    bool IsValid() const { return m_fd >= 0; }

signals:
    void terminateRequested(int signal);

private:
    void Read();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
