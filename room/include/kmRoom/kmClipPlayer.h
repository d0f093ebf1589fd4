// Plays a clip (mono float samples at 48000 Hz) through one output endpoint,
// as a stream of its own beside whatever else plays there. Blocking: run it on
// a worker thread. `stop` ends it early (checked every 50 ms at most).
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>

class kmAudioEndpoint;

// True when the whole clip was played (or stopped on request); false with a message.
bool kmPlayClip(const std::shared_ptr<kmAudioEndpoint>& output, std::span<const float> samples,
                const std::atomic<bool>& stop, std::string& error);
