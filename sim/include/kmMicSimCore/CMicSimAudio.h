// The simulator's audio side: a pipe source per plugged microphone
// (CMicAudioSource), driven by the server through IMicSimObserver.
//
// Threads: the observer calls come on the server's threads under its lock;
// they only store the DSP settings (CDspSnapshot) and queue plug and unplug
// work. One worker thread loads and unloads the sources, so the server never
// waits for the sound server; it also offers a source again when the sound
// server lost it (a restarted server). Stop() (also run by the destructor) joins the
// worker and unloads every source that is still loaded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kmMicSimCore/CMicAudioSource.h"
#include "kmMicSimCore/CMicSimBridge.h"

class CMicSimAudio : public IMicSimObserver {
public:
    // `signal` for every microphone but those `signals` names by serial.
    explicit CMicSimAudio(CSignalGenerator::Setting signal,
                          std::map<std::string, CSignalGenerator::Setting> signals = {});
    ~CMicSimAudio() override;
    CMicSimAudio(const CMicSimAudio&) = delete;
    CMicSimAudio& operator=(const CMicSimAudio&) = delete;

    // Connects to the sound server (`server` as libpulse takes it; empty for
    // $PULSE_SERVER or the user's own), makes the folder of the pipes and
    // starts the worker. False with a message when no server answers.
    bool Start(const std::string& server, std::string& error);
    void Stop();

    void OnPlugged(const kmSimMicIdentity& mic, const std::string& devicePath,
                   const CMicFirmware::Settings& dsp) override;
    void OnUnplugged(const kmSimMicIdentity& mic, const std::string& devicePath) override;
    void OnDspChanged(const kmSimMicIdentity& mic, const CMicFirmware::Settings& dsp) override;

private:
    struct Work {
        bool plug;
        kmSimMicIdentity mic;
        std::string devicePath;
    };
    void Run();
    // The worker's look, every kRecheck: a loaded source the server no longer
    // has (a restarted server) is loaded again.
    void OfferAgain();
    static constexpr std::chrono::milliseconds kRecheck{250};
    std::shared_ptr<CDspSnapshot> Snapshot(const std::string& serial,
                                           const CMicFirmware::Settings& dsp); // locked

    const CSignalGenerator::Setting m_signal;
    const std::map<std::string, CSignalGenerator::Setting> m_signals;
    std::shared_ptr<kmAudioEnumerator> m_enumerator;
    std::string m_folder;

    std::mutex m_mutex; // the queue and the snapshots
    std::condition_variable m_cv;
    std::deque<Work> m_queue;
    std::map<std::string, std::shared_ptr<CDspSnapshot>> m_snapshots;
    bool m_stopping = false;
    std::thread m_worker;

    // The worker's own: the loaded sources by serial.
    std::map<std::string, std::unique_ptr<CMicAudioSource>> m_sources;
};
