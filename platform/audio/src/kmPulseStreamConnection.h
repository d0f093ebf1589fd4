// A connection of its own for a peak meter's stream, served by the process
// connection's loop thread (a capture or render stream's connection is run by
// the thread that waits for its sound instead: kmPulseStreamLoop). PipeWire's pulse server holds back a record stream's sound for
// as long as any other message waits for the same client connection (a volume
// answer, a change event, another stream's data) and then sends everything it
// held in one go: captured sound came in batches of a third of a second while
// the capture stream shared the connection. Every stream therefore has its own
// connection; requests, volumes and change events stay on the process's one.
//
// Threads: Open runs on a caller's thread (never the loop thread) and waits
// without the loop lock; Get and the destructor run with the loop lock held.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>

#include "kmPlatform/kmAudioTypes.h"

class kmPulseContext;

class kmPulseStreamConnection {
public:
    explicit kmPulseStreamConnection(kmPulseContext& owner) : m_owner(owner) {}
    ~kmPulseStreamConnection(); // loop lock held
    kmPulseStreamConnection(const kmPulseStreamConnection&) = delete;
    kmPulseStreamConnection& operator=(const kmPulseStreamConnection&) = delete;

    // Connects to the owner's server and waits until the connection is ready,
    // at most the owner's operation timeout. Not on the loop thread, loop lock not held.
    HRESULT Open();
    // The ready connection (loop lock held), null before Open succeeded or after it failed.
    pa_context* Get() const;

private:
    static void OnState(pa_context* c, void* userdata);
    kmPulseContext& m_owner;
    pa_context* m_context = nullptr; // loop lock
    std::atomic<int> m_state{PA_CONTEXT_UNCONNECTED};
};
