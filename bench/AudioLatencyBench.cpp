// Latency of a click from a pipe source to a null sink's monitor, through the
// audio layer's capture and render streams (a minimal loopback, buffers as the
// engine opens them by default) and, in the same run, through the server's own
// module-loopback with latency_msec=20, and (when the engine's pipelines are
// built) through the engine's whole monitoring path: capture pipeline, render
// ring, render pipeline. Prints each, their ratios to module-loopback, and the
// capture thread's CPU time per second of audio.
//
//   build/bin/kmAudioLatencyBench [--clicks N] [--capture-ms M] [--render-ms M] [--server ADDRESS]
//                                 [--hold-minutes M]
//
// With --hold-minutes the monitoring runs on for that long, with a click on
// each path every 600 ms, and a table shows each path's median latency per
// minute, the first minute and the last one beside module-loopback's: whether
// the latency stays where it started.
//
// Without --server it starts a private PulseAudio server (the test kit's; with
// KM_TEST_SERVER=pipewire a private PipeWire server with its pulse server).
// A feeder thread writes 5 ms of noise floor every 5 ms into each pipe source and,
// into one of them at a time in turn, a click; a reader on each sink's monitor notes
// when the click comes out. All monitors are read the same way, so their own
// latency is part of every number alike.
//
// The feed stays out of the figures: the pipes are written without blocking (a
// full pipe holds up no other path), and while a pipe holds more than 20 ms the
// feeder leaves a piece of noise floor out, so a pipe source that fell behind
// catches up. PipeWire's pipe sources fall behind now and then (in ten-minute
// runs each fell 0.3 to 1 s behind: 65 to 197 pieces left out) and do not catch
// up by themselves: without this, after ten loaded minutes every path,
// module-loopback's too, measured the full pipe, about 340 ms. The report shows
// per path the most sound queued ahead of a click and what was left out.
// Each path's pipe source and null sink share a node.group, so PipeWire runs the
// path on its own sink's clock; a pipe source drives nothing, and without the
// group the layer's source joined the engine's sink's graph, with the engine's
// extra streams.
//
// On PipeWire (0.3.65 here) the pulse server holds a record stream's sound
// back while any other message waits for the same client connection and then
// sends it in one go: the layer gives every stream a connection of its own, so
// each reader here, the capture streams and the render streams each have
// theirs. The report shows how long the layer's capture stream (opened as the
// engine opens its own) held its sound back, as shares of the frames.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef KM_BENCH_ENGINE
#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CAudioRender.h"
#endif
#include "kmPlatform/kmAudioClient.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmSupport/kmConvert.h"
#include "kmTestKit/kmTestPulse.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kRate = 48000;
constexpr unsigned kChunk = 240; // 5 ms
// A path's clicks alternate between two heights, so that a click that comes
// out after the path's next one was sent (later than 600 ms) is not taken for
// that next one.
constexpr float kClick = 0.9f, kSoftClick = 0.5f;
constexpr float kLoud = 0.3f, kStrong = 0.7f; // the reader's thresholds
// The most sound a pipe may hold before the feeder leaves out a piece of
// noise floor: a pipe source that fell behind catches up instead of putting
// its backlog into every later click's latency.
constexpr unsigned kMaxBacklogFrames = 960; // 20 ms

using kmtest::Run;

struct Stream {
    std::shared_ptr<kmAudioClient> client;
    std::shared_ptr<kmAudioCaptureClient> capture;
    std::shared_ptr<kmAudioRenderClient> render;
    std::shared_ptr<kmAudioEvent> event = std::make_shared<kmAudioEvent>();
    uint32_t bufferFrames = 0;
    unsigned channels = 0;

    bool Open(kmAudioEnumerator& enumerator, const std::string& id, int64_t duration) {
        std::shared_ptr<kmAudioEndpoint> endpoint;
        WAVEFORMATEXTENSIBLE format;
        if (FAILED(enumerator.GetEndpoint(ConvertUTF8ToUnicode(id), endpoint)) ||
            FAILED(endpoint->ActivateClient(client)) || FAILED(client->GetMixFormat(format)) ||
            format.SubFormat != KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ||
            FAILED(client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK, duration, &format.Format)) ||
            FAILED(client->GetBufferSize(bufferFrames)) || FAILED(client->SetEventHandle(event)))
            return false;
        channels = format.Format.nChannels;
        return endpoint->GetDataFlow() == kmDataFlow::Capture ? SUCCEEDED(client->GetCaptureClient(capture))
                                                              : SUCCEEDED(client->GetRenderClient(render));
    }
};

// Clicks of one path: when each was written, and the latencies measured.
struct Path {
    explicit Path(const char* n) : name(n) {}
    const char* name;
    std::string pipe;
    int clicks = 0;
    std::mutex mutex;
    Clock::time_point clickAt{};
    bool pending = false;
    bool pendingStrong = false; // the height of the click sent last
    int late = 0;               // clicks that came out after the next one was sent
    std::vector<double> latenciesMs;
    std::vector<double> heardAtSeconds; // since the feeding began, one per latency
    // The feed's share, written by the feeder only: sound queued in the pipe
    // ahead of each click, and what the pipe would not take.
    double maxBacklogMs = 0;
    unsigned long long silenceLeftOut = 0, writesFailed = 0;
};

void ReadMonitor(Stream& monitor, Path& path, const std::atomic<bool>& stop, Clock::time_point from) {
    Clock::time_point quietSince = Clock::now();
    while (!stop) {
        monitor.event->Wait(50);
        uint8_t* data;
        uint32_t frames, flags;
        while (monitor.capture->GetNextPacket(data, frames, flags) == S_OK) {
            const auto now = Clock::now();
            const auto* samples = reinterpret_cast<const float*>(data);
            float peak = 0.0f;
            if ((flags & KM_AUDIO_BUFFERFLAGS_SILENT) == 0) {
                for (uint32_t i = 0; i < frames * monitor.channels; ++i)
                    peak = std::max(peak, std::fabs(samples[i]));
            }
            const bool loud = peak > kLoud;
            if (loud && now - quietSince > std::chrono::milliseconds(50)) {
                std::lock_guard lock(path.mutex);
                if (path.pending && (peak > kStrong) != path.pendingStrong) {
                    ++path.late;
                } else if (path.pending) {
                    path.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(now - path.clickAt).count());
                    path.heardAtSeconds.push_back(std::chrono::duration<double>(now - from).count());
                    path.pending = false;
                }
            }
            if (loud)
                quietSince = now;
            monitor.capture->ReleaseBuffer(frames);
        }
    }
}

// The layer's loopback: capture packets (mono) go into the render stream
// (stereo); what does not fit is dropped and counted.
// Also counts how the capture stream hands the sound over: the frames waiting
// at each wake, the largest such batch and the batches of more than 20 ms.
// And how long the sound was held back before it came: a batch of n frames
// that comes at once held its oldest frame back n frames' time, its newest
// none; heldMs[k] counts the frames held back k to k+1 ms.
struct Bursts {
    uint64_t wakes = 0, over20ms = 0;
    uint32_t largest = 0;
    std::vector<uint64_t> heldMs = std::vector<uint64_t>(2001, 0); // the last: 2 s and more

    void Add(uint32_t waiting) {
        ++wakes;
        largest = std::max(largest, waiting);
        if (waiting > kRate / 50)
            ++over20ms;
        constexpr uint32_t perMs = kRate / 1000;
        for (uint32_t age = 0; age * perMs < waiting; ++age)
            heldMs[std::min<size_t>(age, heldMs.size() - 1)] += std::min(perMs, waiting - age * perMs);
    }
    // The hold-back that this share of the sound stays within, in ms.
    double Quantile(double share) const {
        uint64_t total = 0;
        for (uint64_t n : heldMs)
            total += n;
        uint64_t sum = 0;
        for (size_t k = 0; k < heldMs.size(); ++k) {
            sum += heldMs[k];
            if (total > 0 && double(sum) >= share * double(total))
                return double(k + 1);
        }
        return 0;
    }
};

void Loopback(Stream& in, Stream& out, const std::atomic<bool>& stop, std::atomic<uint64_t>& dropped,
              Bursts& bursts) {
    while (!stop) {
        in.event->Wait(50);
        uint32_t waiting = 0;
        if (SUCCEEDED(in.client->GetCurrentPadding(waiting)) && waiting > 0)
            bursts.Add(waiting);
        uint8_t* data;
        uint32_t frames, flags;
        while (in.capture->GetNextPacket(data, frames, flags) == S_OK) {
            uint32_t padding = 0;
            out.client->GetCurrentPadding(padding);
            const uint32_t n = std::min(frames, out.bufferFrames - padding);
            dropped += frames - n;
            uint8_t* buffer;
            if (n > 0 && SUCCEEDED(out.render->GetBuffer(n, buffer))) {
                const auto* mono = reinterpret_cast<const float*>(data);
                auto* to = reinterpret_cast<float*>(buffer);
                for (uint32_t i = 0; i < n; ++i)
                    for (unsigned c = 0; c < out.channels; ++c)
                        to[i * out.channels + c] = mono[i];
                out.render->ReleaseBuffer(n, flags & KM_AUDIO_BUFFERFLAGS_SILENT);
            }
            in.capture->ReleaseBuffer(frames);
        }
    }
}

void Feed(std::vector<Path*> paths, int clicks, std::atomic<bool>& done, Clock::time_point from) {
    const int count = static_cast<int>(paths.size());
    std::vector<int> fds(paths.size());
    // Not blocking: a full pipe must not hold up the other paths' feeds, and a
    // server that is gone (no reader) fails the open instead of hanging it.
    for (int p = 0; p < count; ++p) {
        fds[p] = open(paths[p]->pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fds[p] < 0)
            std::fprintf(stderr, "open %s: %s\n", paths[p]->pipe.c_str(), std::strerror(errno));
    }
    // Between clicks a microphone's noise floor (-80 dB), not digital zeros:
    // the audio layer flags an all-zero packet silent, and the engine's capture
    // thread forwards nothing of a silent packet.
    std::vector<float> silence(kChunk);
    for (unsigned i = 0; i < kChunk; ++i)
        silence[i] = (i % 2 ? 1e-4f : -1e-4f);
    std::vector<float> strong = silence, soft = silence;
    std::fill(strong.begin(), strong.begin() + 24, kClick);
    std::fill(soft.begin(), soft.begin() + 24, kSoftClick);
    auto next = from;
    const int warmup = 40;         // 200 ms before the first click
    const int period = 40 * count; // 200 ms between clicks of different paths
    const int total = warmup + clicks * period + 80;
    for (int k = 0; k < total; ++k) {
        next += std::chrono::microseconds(1000000 * kChunk / kRate);
        std::this_thread::sleep_until(next);
        const int phase = k - warmup;
        for (int p = 0; p < count; ++p) {
            const bool isClick = phase >= 0 && phase < clicks * period && phase % period == p * 40;
            Path& path = *paths[p];
            const bool strongClick = path.clicks % 2 == 0;
            const std::vector<float>& chunk = !isClick ? silence : strongClick ? strong : soft;
            int queued = 0;
            if (ioctl(fds[p], FIONREAD, &queued) != 0)
                queued = 0;
            if (!isClick && static_cast<unsigned>(queued) > kMaxBacklogFrames * sizeof(float)) {
                ++path.silenceLeftOut;
                continue;
            }
            const ssize_t bytes = static_cast<ssize_t>(chunk.size() * sizeof(float));
            const Clock::time_point now = Clock::now();
            // A full pipe takes nothing (a piece of a chunk would shift the
            // samples): that click is not counted as sent.
            if (write(fds[p], chunk.data(), static_cast<size_t>(bytes)) != bytes) {
                ++path.writesFailed;
                continue;
            }
            if (isClick) {
                std::lock_guard lock(path.mutex);
                path.clickAt = now;
                path.pending = true;
                path.pendingStrong = strongClick;
                ++path.clicks;
                path.maxBacklogMs = std::max(path.maxBacklogMs, 1000.0 * queued / sizeof(float) / kRate);
            }
        }
    }
    for (int fd : fds)
        close(fd);
    done = true;
}

struct Stats {
    size_t n = 0;
    double median = 0, min = 0, max = 0;
};

// The latencies of the clicks heard in [fromSeconds, toSeconds) of the feeding.
std::vector<double> Between(const Path& path, double fromSeconds, double toSeconds) {
    std::vector<double> v;
    for (size_t i = 0; i < path.latenciesMs.size(); ++i)
        if (path.heardAtSeconds[i] >= fromSeconds && path.heardAtSeconds[i] < toSeconds)
            v.push_back(path.latenciesMs[i]);
    return v;
}

Stats Summarise(std::vector<double> v, size_t skip) {
    Stats s;
    if (v.size() <= skip)
        return s;
    v.erase(v.begin(), v.begin() + static_cast<long>(skip));
    std::sort(v.begin(), v.end());
    s.n = v.size();
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

// Per minute of the hold: each path's median, its clicks heard, and its ratio
// to module-loopback's median of the same minute; then the first minute
// against the last.
void PrintHold(const std::vector<std::pair<Path*, Stats>>& rows, const Path& reference, double seconds) {
    const int minutes = std::max(1, static_cast<int>(seconds / 60.0));
    std::printf("\nhold: median click latency per minute (ms), clicks heard, ratio to module-loopback\n");
    std::printf("  %-6s", "minute");
    for (const auto& row : rows)
        std::printf("  %-34.34s", row.first->name);
    std::printf("\n");
    auto minute = [&](const Path& p, int m) {
        // The first minute leaves out the first second, while the buffers settle.
        return Summarise(Between(p, m == 0 ? 1.0 : 60.0 * m, m + 1 == minutes ? 1e9 : 60.0 * (m + 1)), 0);
    };
    for (int m = 0; m < minutes; ++m) {
        const Stats ref = minute(reference, m);
        std::printf("  %-6d", m + 1);
        for (const auto& row : rows) {
            const Stats s = minute(*row.first, m);
            char cell[64];
            std::snprintf(cell, sizeof cell, "%6.1f (n=%3zu) x%.2f", s.median, s.n,
                          ref.median > 0 ? s.median / ref.median : 0.0);
            std::printf("  %-34s", cell);
        }
        std::printf("\n");
    }
    const Stats refStart = minute(reference, 0), refEnd = minute(reference, minutes - 1);
    for (const auto& row : rows) {
        const Stats start = minute(*row.first, 0), end = minute(*row.first, minutes - 1);
        std::printf(
            "  %-34s start %6.1f ms (x%.2f)  after %d min %6.1f ms (x%.2f, max %.1f)  heard %zu of %d\n",
            row.first->name, start.median, refStart.median > 0 ? start.median / refStart.median : 0.0,
            minutes, end.median, refEnd.median > 0 ? end.median / refEnd.median : 0.0, end.max,
            row.first->latenciesMs.size(), row.first->clicks);
    }
}

} // namespace

int main(int argc, char** argv) {
    int clicks = 30;
    int captureMs = 20, renderMs = 30;
    double holdMinutes = 0;
    std::string server;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--clicks")
            clicks = std::max(2, std::atoi(argv[i + 1]));
        else if (option == "--capture-ms")
            captureMs = std::max(3, std::atoi(argv[i + 1]));
        else if (option == "--render-ms")
            renderMs = std::max(3, std::atoi(argv[i + 1]));
        else if (option == "--hold-minutes")
            holdMinutes = std::max(0.0, std::atof(argv[i + 1]));
        else if (option == "--server")
            server = argv[i + 1];
    }

    std::unique_ptr<kmtest::PulseServer> own;
    std::string dir;
    if (server.empty()) {
        own = std::make_unique<kmtest::PulseServer>();
        if (!own->Ok()) {
            std::fprintf(stderr, "could not start a private sound server\n");
            return 1;
        }
        server = own->Address();
        dir = own->Folder();
    }
    int result = 1;
    {
        kmAudioPulseOptions options;
        options.server = server;
        std::shared_ptr<kmAudioEnumerator> enumerator;
        if (FAILED(kmAudioCreateEnumerator(enumerator, options))) {
            std::fprintf(stderr, "no server at %s\n", server.c_str());
            return 1;
        }
        const std::string pipeDir = dir.empty() ? std::filesystem::temp_directory_path().string() : dir;
        const std::string tag = std::to_string(getpid());
        Path layer("layer capture -> render"), module("module-loopback latency_msec=20");
        Path engine("engine capture -> ring -> render");
        layer.pipe = pipeDir + "/kmlat_a_" + tag + ".fifo";
        module.pipe = pipeDir + "/kmlat_b_" + tag + ".fifo";
        engine.pipe = pipeDir + "/kmlat_c_" + tag + ".fifo";
        const std::string srcC = "kmlat_src_c_" + tag, sinkC = "kmlat_sink_c_" + tag;
        const std::string srcA = "kmlat_src_a_" + tag, srcB = "kmlat_src_b_" + tag;
        const std::string sinkA = "kmlat_sink_a_" + tag, sinkB = "kmlat_sink_b_" + tag;
        std::vector<uint32_t> modules;
        auto load = [&](const std::string& name, const std::string& args) {
            uint32_t index;
            if (FAILED(kmAudioLoadModule(enumerator, name, args, index)))
                return false;
            modules.push_back(index);
            return true;
        };
        // Each path's pipe source and null sink form a group: PipeWire runs a
        // group on one driver, the path's sink. A pipe source drives nothing,
        // and left alone it joins whichever graph PipeWire picks, the streams
        // of another path included (PulseAudio keeps the property and ignores it).
        auto pipeArgs = [&](const std::string& path) {
            return " format=float32le rate=48000 channels=1 source_properties=node.group=kmlat_" + path +
                   "_" + tag;
        };
        auto sinkArgs = [&](const std::string& path) {
            return " format=float32le rate=48000 channels=2 sink_properties=node.group=kmlat_" + path + "_" +
                   tag;
        };
        bool ok =
            load("module-pipe-source", "source_name=" + srcA + " file=" + layer.pipe + pipeArgs("a")) &&
            load("module-pipe-source", "source_name=" + srcB + " file=" + module.pipe + pipeArgs("b")) &&
            load("module-null-sink", "sink_name=" + sinkA + sinkArgs("a")) &&
            load("module-null-sink", "sink_name=" + sinkB + sinkArgs("b")) &&
            load("module-loopback", "source=" + srcB + " sink=" + sinkB +
                                        " latency_msec=20 source_dont_move=true sink_dont_move=true");
#ifdef KM_BENCH_ENGINE
        ok = ok &&
             load("module-pipe-source", "source_name=" + srcC + " file=" + engine.pipe + pipeArgs("c")) &&
             load("module-null-sink", "sink_name=" + sinkC + sinkArgs("c"));
#endif
        // Wait until the connection's cache knows the new devices.
        for (int i = 0; ok && i < 200; ++i) {
            std::shared_ptr<kmAudioEndpoint> e;
            if (SUCCEEDED(enumerator->GetEndpoint(ConvertUTF8ToUnicode("source:" + sinkB + ".monitor"), e)) &&
                SUCCEEDED(enumerator->GetEndpoint(ConvertUTF8ToUnicode("source:" + sinkA + ".monitor"), e)) &&
                SUCCEEDED(enumerator->GetEndpoint(ConvertUTF8ToUnicode("source:" + srcA), e))
#ifdef KM_BENCH_ENGINE
                &&
                SUCCEEDED(enumerator->GetEndpoint(ConvertUTF8ToUnicode("source:" + sinkC + ".monitor"), e)) &&
                SUCCEEDED(enumerator->GetEndpoint(ConvertUTF8ToUnicode("source:" + srcC), e))
#endif
            )
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Stream in, out, monitorA, monitorB;
        ok = ok && in.Open(*enumerator, "source:" + srcA, captureMs * 10000LL) &&
             out.Open(*enumerator, "sink:" + sinkA, renderMs * 10000LL) &&
             monitorA.Open(*enumerator, "source:" + sinkA + ".monitor", 100000) &&
             monitorB.Open(*enumerator, "source:" + sinkB + ".monitor", 100000);
        std::vector<Path*> paths = {&layer, &module};
#ifdef KM_BENCH_ENGINE
        // The engine's pipelines, wired as the engine wires them (no log).
        _KM_ENGINE_SWITCHES switches;
        CAudioRender render(nullptr, enumerator);
        CAudioCapture capture(nullptr, &switches);
        capture.SetRender(&render);
        render.SetRing(&capture.GetRenderRing(), &capture.GetBufferLock());
        Stream monitorC;
        std::shared_ptr<kmAudioEndpoint> micC, sinkEndpointC;
        ok = ok && monitorC.Open(*enumerator, "source:" + sinkC + ".monitor", 100000) &&
             SUCCEEDED(enumerator->GetEndpoint(ConvertUTF8ToUnicode("source:" + srcC), micC)) &&
             SUCCEEDED(enumerator->GetEndpoint(ConvertUTF8ToUnicode("sink:" + sinkC), sinkEndpointC)) &&
             render.SetAudioDevice(sinkEndpointC) == S_OK && capture.SetAudioDevice(micC) == S_OK;
        // The render side opens its stream at half volume; the monitor would
        // show the click too low for the detector, so it plays at full volume here.
        if (ok)
            render.GetStreamVolume()->SetMasterVolume(1.0f, nullptr);
        paths.push_back(&engine);
#endif
        if (ok) {
            for (Stream* s : {&monitorA, &monitorB, &out, &in})
                s->client->Start();
            std::vector<std::string> sinks = {sinkA, sinkB};
#ifdef KM_BENCH_ENGINE
            monitorC.client->Start();
            render.StartRender(); // render side first, then capture, as the engine starts them
            capture.StartCapture();
            sinks.push_back(sinkC);
#endif
            // An idle null sink of PulseAudio renders in 2 s blocks until it is
            // woken once. PipeWire's follows its streams by itself, and suspending
            // it there drops what the streams queued: it is left alone.
            std::string info;
            Run({"pactl", "-s", server, "info"}, &info);
            const bool pipeWire = info.find("PipeWire") != std::string::npos;
            for (const std::string& sink : sinks) {
                if (pipeWire)
                    break;
                Run({"pactl", "-s", server, "suspend-sink", sink, "1"});
                Run({"pactl", "-s", server, "suspend-sink", sink, "0"});
            }
            std::atomic<bool> stop{false}, fed{false};
            std::atomic<uint64_t> dropped{0};
            Bursts bursts;
            // A click on each path every 600 ms (three paths) for the hold.
            if (holdMinutes > 0)
                clicks = std::max(2, static_cast<int>(holdMinutes * 60.0 / (0.2 * double(paths.size()))));
            const auto fedFrom = Clock::now();
            std::thread readerA(ReadMonitor, std::ref(monitorA), std::ref(layer), std::cref(stop), fedFrom);
            std::thread readerB(ReadMonitor, std::ref(monitorB), std::ref(module), std::cref(stop), fedFrom);
            std::thread loop(Loopback, std::ref(in), std::ref(out), std::cref(stop), std::ref(dropped),
                             std::ref(bursts));
#ifdef KM_BENCH_ENGINE
            std::thread readerC(ReadMonitor, std::ref(monitorC), std::ref(engine), std::cref(stop), fedFrom);
            const double cpuStart = capture.GetThreadCpuSeconds();
            // Where the engine's path keeps its sound: the render ring's fill,
            // looked at every 5 ms.
            std::vector<double> ringMs;
            std::thread ringWatch([&] {
                const uint32_t frameSize = std::max<uint32_t>(1, render.GetFrameSize());
                while (!stop) {
                    const uint64_t fill = capture.GetRenderRing().GetState().fill / frameSize;
                    ringMs.push_back(1000.0 * double(fill) / kRate);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
#endif
            std::thread feeder(Feed, paths, clicks, std::ref(fed), fedFrom);
            feeder.join();
            const double fedSeconds = std::chrono::duration<double>(Clock::now() - fedFrom).count();
#ifdef KM_BENCH_ENGINE
            // As the feed ends: the output runs dry after it, which is no fault.
            const CAudioRender::QueueCounters q = render.GetQueueCounters();
#endif
#ifdef KM_BENCH_ENGINE
            const double cpuSeconds = capture.GetThreadCpuSeconds() - cpuStart;
#endif
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
            readerA.join();
            readerB.join();
            loop.join();
#ifdef KM_BENCH_ENGINE
            readerC.join();
            ringWatch.join();
            capture.StopCapture();
            render.StopRender();
#endif

            const size_t skip = 3; // the first clicks meet buffers still settling
            const Stats a = Summarise(layer.latenciesMs, skip);
            const Stats b = Summarise(module.latenciesMs, skip);
            const Stats c = Summarise(engine.latenciesMs, skip);
            std::printf(
                "click latency, pipe source -> null sink monitor (%d clicks per path, first %zu skipped)\n",
                clicks, skip);
            std::printf("  layer buffers: capture %d ms, render %d ms; monitors read with 10 ms buffers\n",
                        captureMs, renderMs);
            std::vector<std::pair<Path*, Stats>> rows = {{&layer, a}, {&module, b}};
            if (paths.size() > 2)
                rows.emplace_back(&engine, c);
            for (auto [path, s] : rows)
                std::printf(
                    "  %-34s n=%2zu  median %6.1f ms  min %6.1f ms  max %6.1f ms  (%zu of %d clicks heard, "
                    "%d later than the next click)\n",
                    path->name, s.n, s.median, s.min, s.max, path->latenciesMs.size(), path->clicks,
                    path->late);
            std::printf("  frames the layer's loopback dropped (render buffer full): %llu\n",
                        static_cast<unsigned long long>(dropped.load()));
            std::printf("  layer capture stream: %llu wakes with sound waiting, the largest batch %.1f ms, "
                        "%llu batches over 20 ms\n",
                        static_cast<unsigned long long>(bursts.wakes), 1000.0 * bursts.largest / kRate,
                        static_cast<unsigned long long>(bursts.over20ms));
            std::printf(
                "  layer capture stream (opened as the engine opens its own), sound held back: "
                "50 %% <= %.0f ms, 90 %% <= %.0f ms, 99 %% <= %.0f ms (target 20), 99.9 %% <= %.0f ms\n",
                bursts.Quantile(0.5), bursts.Quantile(0.9), bursts.Quantile(0.99), bursts.Quantile(0.999));
            for (auto [path, s] : rows)
                std::printf(
                    "  feed of %-34s most queued ahead of a click %5.1f ms, silence left out %llu x 5 ms, "
                    "writes refused %llu\n",
                    path->name, path->maxBacklogMs, path->silenceLeftOut, path->writesFailed);
            if (a.n > 0 && b.n > 0) {
                std::printf("  ratio layer / module-loopback (medians): %.2f\n", a.median / b.median);
                result = 0;
                if (paths.size() > 2) {
                    if (c.n > 0)
                        std::printf("  ratio engine / module-loopback (medians): %.2f (target <= 1.5)\n",
                                    c.median / b.median);
                    else
                        std::printf("  too few clicks arrived through the engine's path\n");
                }
            } else {
                std::printf("  too few clicks arrived to compare\n");
            }
            if (holdMinutes > 0)
                PrintHold(rows, module, fedSeconds);
#ifdef KM_BENCH_ENGINE
            const double perMs = render.GetMixFormat().Format.nSamplesPerSec / 1000.0;
            std::printf("  engine render queue (ring + output): target %.1f ms, filtered (least through "
                        "250 ms) %.1f ms, drift estimate %+d ppm, correction %+d ppm, %llu corrections, "
                        "%llu target raises\n",
                        q.targetFrames / perMs, q.filteredFrames / perMs, q.driftPpm, q.correctionPpm,
                        static_cast<unsigned long long>(q.corrections),
                        static_cast<unsigned long long>(q.targetRaises));
            std::printf("  engine render side while fed: %llu underruns (dry as the padding showed), %llu "
                        "underflows (silence played, by the server's account), %llu frames dropped in %llu "
                        "cuts\n",
                        static_cast<unsigned long long>(q.underruns),
                        static_cast<unsigned long long>(q.serverUnderflows),
                        static_cast<unsigned long long>(q.droppedFrames),
                        static_cast<unsigned long long>(q.cuts));
            std::printf("  render buffers granted: layer %.1f ms, engine %.1f ms\n",
                        1000.0 * out.bufferFrames / kRate, 1000.0 * render.GetBufferFrames() / kRate);
            if (!ringMs.empty()) {
                std::sort(ringMs.begin(), ringMs.end());
                auto at = [&](double q) {
                    return ringMs[std::min(ringMs.size() - 1, size_t(q * double(ringMs.size())))];
                };
                std::printf("  engine render ring every 5 ms: 10 %% %.1f ms, median %.1f ms, 90 %% %.1f ms, "
                            "99 %% %.1f ms, most %.1f ms\n",
                            at(0.1), at(0.5), at(0.9), at(0.99), ringMs.back());
            }
            std::printf("  engine capture thread CPU: %.2f ms per second of audio (%.3f s over %.2f s, "
                        "stereo float 48000 in and out)\n",
                        1000.0 * cpuSeconds / fedSeconds, cpuSeconds, fedSeconds);
#endif
        } else {
            std::fprintf(stderr, "could not set up the streams and modules\n");
        }
        for (auto it = modules.rbegin(); it != modules.rend(); ++it)
            kmAudioUnloadModule(enumerator, *it);
    }
    return result;
}
