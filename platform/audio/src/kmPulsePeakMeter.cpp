#include "kmPulsePeakMeter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "kmPulseContext.h"

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

kmPulsePeakMeter::kmPulsePeakMeter(std::shared_ptr<kmPulseContext> context) : m_context(std::move(context)) {}

kmPulsePeakMeter::~kmPulsePeakMeter() {
    kmPulseContext::LoopLock lock(*m_context);
    if (m_registered)
        m_context->Taps().RemoveMeter(m_source, this);
    if (m_stream != nullptr) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY ||
            pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    m_connection.reset();
}

HRESULT kmPulsePeakMeter::Open(const std::string& sourceName) {
    KM_ASSERT_LOOP_UNLOCKED(m_context->Loop()); // it waits for the loop thread
    const int rate = std::clamp(m_context->Options().meterRate, 1, 1000);
    // A period that brought no value is no silence: servers deliver the values
    // in bunches (PipeWire's pulse server every few hundred milliseconds at
    // times), so the newest value holds until it is older than two seconds (or
    // three periods, whichever is longer); only then the device counts as
    // delivering nothing.
    m_staleNs = std::max<int64_t>(2000000000LL, 3 * 1000000000LL / rate);
    m_perPeriod = static_cast<size_t>(std::max(1, kDetectRate / rate));
    auto connection = std::make_unique<kmPulseStreamConnection>(*m_context);
    const HRESULT opened = connection->Open();
    {
        kmPulseContext::LoopLock lock(*m_context);
        m_connection = std::move(connection);
        pa_context* c = m_connection->Get();
        if (FAILED(opened) || c == nullptr)
            return FAILED(opened) ? opened : KM_AUDIO_E_SERVICE_NOT_RUNNING;
        const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(kDetectRate), 1};
        m_stream = pa_stream_new(c, "Peak meter", &sampleSpec, nullptr);
        if (m_stream == nullptr)
            return kmPulseContext::ResultOf(pa_context_errno(c));
        pa_stream_set_state_callback(m_stream, &kmPulsePeakMeter::OnState, this);
        pa_stream_set_read_callback(m_stream, &kmPulsePeakMeter::OnRead, this);
        // A fragment of one period; PipeWire's pulse server (0.3.65) ends when a
        // peak-detecting stream asks for fragments of more than one value, and
        // bunches the values by itself.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>((m_context->OnPipeWire() ? 1 : m_perPeriod) * sizeof(float));
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY |
                                           PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
        if (pa_stream_connect_record(m_stream, sourceName.c_str(), &attr, flags) < 0)
            return kmPulseContext::ResultOf(pa_context_errno(c));
    }
    // Until the server has created the stream it cannot be disconnected: a
    // meter freed that early would leave its stream recording on the server.
    // A stream that failed reports that through GetPeakValue.
    m_context->WaitFor([this] { return m_settled.load(); });
    kmPulseContext::LoopLock lock(*m_context);
    if (!m_failed.load()) {
        m_source = sourceName;
        m_registered = true;
        m_context->Taps().AddMeter(m_source, this);
    }
    return S_OK;
}

void kmPulsePeakMeter::SetTapped(bool tapped) {
    KM_ASSERT_LOOP_LOCKED(m_context->Loop());
    m_tapFrames = 0;
    m_tapPeak = 0.0f;
    if (m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    if (pa_operation* op = pa_stream_cork(m_stream, tapped ? 1 : 0, nullptr, nullptr))
        pa_operation_unref(op);
}

void kmPulsePeakMeter::PushTapped(float peak, size_t frames, uint32_t rate) {
    KM_ASSERT_LOOP_LOCKED(m_context->Loop());
    const int meterRate = std::clamp(m_context->Options().meterRate, 1, 1000);
    const size_t periodFrames = std::max<size_t>(1, rate / static_cast<uint32_t>(meterRate));
    m_tapPeak = std::max(m_tapPeak, peak);
    m_tapFrames += frames;
    if (m_tapFrames < periodFrames)
        return;
    // A metering period is complete: its loudest value is the reading.
    m_peak.store(std::min(m_tapPeak, 1.0f), std::memory_order_relaxed);
    m_lastNs.store(NowNs(), std::memory_order_release);
    m_tapFrames = 0;
    m_tapPeak = 0.0f;
}

HRESULT kmPulsePeakMeter::GetPeakValue(float& peak) {
    peak = 0.0f;
    if (m_failed.load(std::memory_order_acquire))
        return KM_AUDIO_E_DEVICE_INVALIDATED;
    if (NowNs() - m_lastNs.load(std::memory_order_acquire) <= m_staleNs)
        peak = m_peak.load(std::memory_order_relaxed);
    return S_OK;
}

void kmPulsePeakMeter::OnState(pa_stream* s, void* userdata) {
    auto* self = static_cast<kmPulsePeakMeter*>(userdata);
    KM_ASSERT_LOOP_LOCKED(self->m_context->Loop()); // pa_stream_connect_record calls it too (Open)
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->m_failed.store(true, std::memory_order_release);
    if (state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        self->m_settled.store(true);
        self->m_context->NotifyWaiters();
    }
}

void kmPulsePeakMeter::OnRead(pa_stream* s, size_t readable, void* userdata) {
    auto* self = static_cast<kmPulsePeakMeter*>(userdata);
    KM_ASSERT_LOOP_THREAD(self->m_context->Loop());
    float newest = -1.0f; // none yet
    // What the server says is readable, without a last peek that finds nothing.
    while (readable > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            break;
        // The loudest value of the newest period: a bunch may hold several.
        const size_t count = data != nullptr ? bytes / sizeof(float) : 0;
        if (count > 0) {
            const size_t from = count > self->m_perPeriod ? count - self->m_perPeriod : 0;
            float loudest = 0.0f;
            for (size_t i = from; i < count; ++i) {
                float v;
                std::memcpy(&v, static_cast<const uint8_t*>(data) + i * sizeof(float), sizeof v);
                loudest = std::max(loudest, std::fabs(v));
            }
            newest = count >= self->m_perPeriod ? loudest : std::max(newest, loudest);
        }
        pa_stream_drop(s);
        readable -= std::min(readable, bytes);
    }
    if (newest >= 0.0f) {
        self->m_peak.store(std::min(newest, 1.0f), std::memory_order_relaxed);
        self->m_lastNs.store(NowNs(), std::memory_order_release);
    }
}
