// SIGINT and SIGTERM as events of the main thread: Block() (first thing in
// main, before any thread exists, so that every thread inherits the mask)
// turns the two signals into a signalfd; the object watches it and calls its
// handler on the main thread, which closes the main window as its close
// button does, so that a logout or Ctrl-C loses no setting.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class CSignalCloser : public QObject {
    Q_OBJECT
public:
    // Blocks SIGINT and SIGTERM for the calling thread and its later threads.
    static bool Block();

    explicit CSignalCloser(std::function<void()> onSignal, QObject* parent = nullptr);
    ~CSignalCloser() override;
    bool Ok() const { return m_fd >= 0; }

private:
    void Read();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_onSignal;
};
