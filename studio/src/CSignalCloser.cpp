/*
 * Gathers pending SIGINT and SIGTERM into one callback through a signalfd watched by a
 * QSocketNotifier. Without Block first, a signal would take its default action instead of reaching
 * the descriptor.
 */
#include "CSignalCloser.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
sigset_t Signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

bool CSignalCloser::Block() {
    const sigset_t set = Signals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

CSignalCloser::CSignalCloser(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    const sigset_t set = Signals();
    m_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CSignalCloser::Read);
}

CSignalCloser::~CSignalCloser() {
    // Deleted before the close; as a child object it would otherwise outlive the descriptor it
    // watches.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void CSignalCloser::Read() {
    signalfd_siginfo info{};
    bool any = false;
    // Reads until the non-blocking descriptor is empty, so two waiting signals make one call.
    while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        any = true;
    if (any && m_onSignal)
        m_onSignal();
}
