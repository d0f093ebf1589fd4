// The audio layer on the sound server (PulseAudio, or PipeWire's pulse
// server) through libpulse.
//
// The process keeps one connection per server: one threaded main loop and one
// context, created by the first enumerator and shared by everything handed out
// since, and closed when the last of those objects is gone. Sources are capture
// endpoints (monitors of sinks excepted), sinks render endpoints; the server's
// default sink and source are the default endpoints for every role.
//
// When the server goes away every endpoint becomes KM_DEVICE_STATE_NOTPRESENT
// (notified), streams and meters fail with KM_AUDIO_E_DEVICE_INVALIDATED, and
// the enumerator's calls with KM_AUDIO_E_SERVICE_NOT_RUNNING; the connection
// retries on its own and reports the endpoints it finds again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kmAudioEnumerator.h"

struct kmAudioPulseOptions {
    // Server address as libpulse takes it ("unix:/path"); empty for the
    // default server ($PULSE_SERVER, then the user's own).
    std::string server;
    // Longest wait for any answer of the server (connect, start, stop, volume).
    int operationTimeoutMs = 2000;
    // Pause between attempts to reach a lost server again; 0 never retries.
    int reconnectIntervalMs = 1000;
    // Updates per second of the peak meters.
    int meterRate = 50;

    bool operator==(const kmAudioPulseOptions&) const = default;
};

// An enumerator on the connection to `options.server`, sharing the
// connection that already exists for the same options. Waits until the
// server's endpoints are known (at most the operation timeout). If the server
// cannot be reached, the enumerator is still handed out and the result is
// KM_AUDIO_E_SERVICE_NOT_RUNNING: its calls fail with that code until the
// server appears, which is reported to registered notification clients.
HRESULT kmAudioCreateEnumerator(std::shared_ptr<kmAudioEnumerator>& enumerator,
                                const kmAudioPulseOptions& options = {});

// Server modules, through the connection of an enumerator made by
// kmAudioCreateEnumerator (E_NOINTERFACE for any other enumerator). The
// simulator gives each microphone a pipe source this way.
HRESULT kmAudioLoadModule(const std::shared_ptr<kmAudioEnumerator>& enumerator, const std::string& name,
                          const std::string& arguments, uint32_t& moduleIndex);
HRESULT kmAudioUnloadModule(const std::shared_ptr<kmAudioEnumerator>& enumerator, uint32_t moduleIndex);

// A source fed through a named pipe, in the pipe's sample format.
struct kmAudioPipeSource {
    std::string sourceName; // the source's name: its endpoint id is "source:<name>"
    std::string pipePath;   // created by the server when missing
    std::string format = "float32le";
    uint32_t rate = 48000;
    uint32_t channels = 1;
    // Properties of the source (device.description, sysfs.path, ...), any text.
    std::vector<std::pair<std::string, std::string>> properties;
};
HRESULT kmAudioLoadPipeSource(const std::shared_ptr<kmAudioEnumerator>& enumerator,
                              const kmAudioPipeSource& source, uint32_t& moduleIndex);
// The module argument text for a pipe source, every value quoted so that no
// text of a name or property can add arguments of its own.
std::string kmAudioPipeSourceArguments(const kmAudioPipeSource& source);

// A source that behaves like a sound card's: a null sink as its feed, into
// which a program plays with an ordinary playback stream, and a remap source of
// the feed's monitor with the source's name and properties. The server paces
// the feed, so no backlog builds up ahead of the sound and no hole opens when
// the feeding program is late (a pipe source has both). Float samples.
struct kmAudioFedSource {
    std::string sourceName; // the source's name: its endpoint id is "source:<name>"
    uint32_t rate = 48000;
    uint32_t channels = 1;
    // Properties of the source (device.description, sysfs.path, ...), any text.
    std::vector<std::pair<std::string, std::string>> properties;
};
// The feed's sink name: "<sourceName>.feed"; its endpoint id is "sink:<that>".
std::string kmAudioFeedSinkName(const std::string& sourceName);
// Loads the feed, then the source; on failure nothing stays loaded.
HRESULT kmAudioLoadFedSource(const std::shared_ptr<kmAudioEnumerator>& enumerator,
                             const kmAudioFedSource& source, uint32_t& feedModule, uint32_t& sourceModule);
// The argument texts of the two modules, quoted as a pipe source's.
std::string kmAudioFeedSinkArguments(const kmAudioFedSource& source);
std::string kmAudioFedSourceArguments(const kmAudioFedSource& source);
