// One device the pipelines may open: the name the user sees and the endpoint
// (null for a microphone whose endpoint was not found).
//
// The capture side keeps copies of the engine's microphone records; it asks
// for them through a kmPipelineDeviceSource, which the engine implements by
// taking its engine lock and copying each record's display name and endpoint.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kmPlatform/kmAudioEndpoint.h"

struct kmPipelineDevice {
    std::wstring name;
    std::shared_ptr<kmAudioEndpoint> endpoint;
};

// Fills the list with the engine's current microphones, in order. Called with
// the capture side's list lock held, so it may take the engine lock (never the
// other way round).
using kmPipelineDeviceSource = std::function<void(std::vector<kmPipelineDevice>&)>;
