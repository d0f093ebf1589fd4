/*
 * Turns SIGINT and SIGTERM into a Qt signal on the event loop: BlockSignals holds both back, the
 * constructor opens a signalfd for the same set, and a notifier calls Read when one is pending.
 */
#include "kmUiKit/CSignalWatch.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

bool CSignalWatch::BlockSignals() {
    const sigset_t set = TerminationSignals();
    // The mask covers the calling thread and threads it starts later, so call this before other
    // threads exist.
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

CSignalWatch::CSignalWatch(QObject* parent) : QObject(parent) {
    const sigset_t set = TerminationSignals();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CSignalWatch::Read);
}

CSignalWatch::~CSignalWatch() {
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void CSignalWatch::Read() {
    signalfd_siginfo info{};
    // Reads until the non-blocking descriptor is empty, since both signals may be pending at one
    // wake-up.
    while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        emit terminateRequested(static_cast<int>(info.ssi_signo));
}
