// The engine as kmvox runs it: its log, the check that a sound server answers,
// the notify mailbox and Init; Close undoes them in the safe order (mailbox
// closed before Shutdown, the log closed last).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmAudioEngine/CKmNotifyMailbox.h"
#include "kmSupport/CKmLog.h"

class CVoxConsole;
class kmAudioEnumerator;

class CVoxSession {
public:
    // wake: called on the engine's notification thread for every queued message.
    CVoxSession(CVoxConsole& console, std::function<void()> wake);
    ~CVoxSession(); // Close
    CVoxSession(const CVoxSession&) = delete;
    CVoxSession& operator=(const CVoxSession&) = delete;

    // Starts the log "kmvox" in logDir (empty: the suite's default folder),
    // makes sure a sound server answers, then Init. kmVoxExitOk, or the exit
    // code after the reason went to standard error.
    int Open(const std::string& logDir);
    // Mailbox closed (no sender waits for us any more), engine shut down, log
    // closed. Does nothing the second time.
    void Close();

    CKMAudioEngine& Engine() { return m_engine; }
    CKmNotifyMailbox& Mailbox() { return m_mailbox; }
    CKmLog& Log() { return m_log; }

private:
    CVoxConsole& m_console;
    CKmLog m_log; // outlives the engine, which logs through it
    CKmNotifyMailbox m_mailbox;
    // Keeps the connection to the sound server that the check made, which the
    // engine's own enumerators then share.
    std::shared_ptr<kmAudioEnumerator> m_server;
    CKMAudioEngine m_engine;
    bool m_open = false;
};
