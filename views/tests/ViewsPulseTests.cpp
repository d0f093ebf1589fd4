// The views on the real engine: a private PulseAudio server, the simulator's
// microphone playing a 1 kHz tone, monitoring into the server's null sink. The
// spectrum's curve peaks near x 600 of a 1000-pixel view, the meter's capture
// bar lights up, and shutting the engine down while the workers draw is safe.
#include <gtest/gtest.h>

#include <memory>

#include "CKmMicSimProcess.h"
#include "CKmRecordingNotifyTarget.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmEngineTestSupport.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmTestKit/kmTestPulse.h"
#include "kmViewsTestSupport.h"

namespace {

using namespace kmViewsTest;

const QColor kIn(0xC3, 0xDA, 0xED);
const QColor kMin(0xC3, 0xDA, 0xED);

// The column where the spectrum's "in" curve is highest (its topmost pixel).
int HighestColumn(const QImage& image) {
    int best = -1, bestY = image.height();
    for (int x = 30; x <= image.width() - 30; ++x) {
        for (int y = 0; y < bestY; ++y) {
            if (SameColor(image.pixelColor(x, y), kIn, 3)) {
                bestY = y;
                best = x;
                break;
            }
        }
    }
    return best;
}

TEST(ViewsOnTheEngine, A1kHzToneShowsNearColumn600AndLightsTheCaptureBar) {
    kmtest::PulseServer server;
    ASSERT_TRUE(server.Ok()) << "no private PulseAudio server";
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    CKmMicSimProcess sim({"SN-V1:Q3000"}, true, {"--signal", "tone:1000:-6"});
    ASSERT_TRUE(sim.IsRunning());
    {
        // The simulator loads its source after it answers on its socket.
        std::shared_ptr<kmAudioEnumerator> enumerator;
        ASSERT_EQ(kmAudioCreateEnumerator(enumerator), S_OK);
        ASSERT_TRUE(WaitUntil([&] {
            std::shared_ptr<kmAudioEndpoint> endpoint;
            return SUCCEEDED(enumerator->GetEndpoint(L"source:kmmicsim_SN-V1", endpoint)) &&
                   endpoint->GetState() == KM_DEVICE_STATE_ACTIVE;
        }));
    }

    CKmLogCapture log;
    CKmRecordingNotifyTarget target;
    auto engine = std::make_unique<CKMAudioEngine>();
    engine->SetLog(log.Log());
    engine->Init(&target); // opens the first microphone and the first output
    ASSERT_EQ(engine->GetCaptureDeviceCount(), 1u);
    engine->Start();
    ASSERT_TRUE(engine->IsStarted());

    CKMCoreSpectrumWnd spectrum;
    CKMCorePeakWnd meter;
    CKMCoreWaveformWnd waveform;
    for (CKMCoreWnd* view : {static_cast<CKMCoreWnd*>(&spectrum), static_cast<CKMCoreWnd*>(&meter),
                             static_cast<CKMCoreWnd*>(&waveform)}) {
        view->SetCore(engine.get());
        Resize(*view, view == &meter ? 60 : 1000, 360);
        view->CreateResource();
        view->DoStart();
    }

    int column = -1;
    EXPECT_TRUE(WaitUntil([&] {
        column = HighestColumn(spectrum.GetFrame());
        return std::abs(column - 600) <= 2;
    })) << "highest column "
        << column;
    // -6 dBFS: the meter shows about 85 %, its capture bar lit far up.
    EXPECT_TRUE(WaitUntil([&] { return meter.GetCaptureLevel() > 80.0f; })) << meter.GetCaptureLevel();
    EXPECT_TRUE(WaitUntil([&] {
        const QImage image = meter.GetFrame();
        return !image.isNull() && SameColor(image.pixelColor(60 - 50, 300), kMin, 3) &&
               SameColor(image.pixelColor(60 - 50, 100), kMin, 3);
    }));
    // The waveform's newest entries (at the left) carry the tone: a line-scale
    // column of about 0.5 reaches well above the centre.
    EXPECT_TRUE(WaitUntil([&] {
        const QImage image = waveform.GetFrame();
        return !image.isNull() && SameColor(image.pixelColor(20, 180), QColor(0xC3, 0xDA, 0xED), 3) &&
               image.pixelColor(20, 110) != image.pixelColor(900, 110);
    }));

    // The engine shuts down while the three workers keep drawing; they then
    // draw from an engine without parts until they are stopped.
    engine->Shutdown();
    const uint64_t passes = spectrum.GetPassCount();
    EXPECT_TRUE(WaitUntil([&] { return spectrum.GetPassCount() > passes + 1; }));
    for (CKMCoreWnd* view : {static_cast<CKMCoreWnd*>(&spectrum), static_cast<CKMCoreWnd*>(&meter),
                             static_cast<CKMCoreWnd*>(&waveform)}) {
        view->DoStop();
        view->SetCore(nullptr);
    }
    engine.reset();
}

} // namespace
