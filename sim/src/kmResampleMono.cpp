/*
 * Converts mono float samples from one rate to another with libswresample. The whole input goes
 * through one conversion call, and a loop then drains what the resampler still delays. Refused
 * input and failed library calls both give an empty vector, with no reason attached.
 */
#include "kmMicSimCore/kmResampleMono.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <climits>

namespace {

// The resampler context, freed on every way out.
struct SwrOwner {
    SwrContext* context = swr_alloc();
    ~SwrOwner() { swr_free(&context); }
};

} // namespace

std::vector<float> kmResampleMono(std::span<const float> samples, uint32_t from, uint32_t to) {
    // libswresample counts samples in int, so a longer input could not be passed in the one call
    // below.
    if (from == 0 || to == 0 || samples.size() > size_t(INT_MAX))
        return {};
    if (from == to)
        return {samples.begin(), samples.end()};
    SwrOwner swr;
    if (!swr.context)
        return {};
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_opt_set_chlayout(swr.context, "in_chlayout", &mono, 0);
    av_opt_set_chlayout(swr.context, "out_chlayout", &mono, 0);
    av_opt_set_int(swr.context, "in_sample_rate", from, 0);
    av_opt_set_int(swr.context, "out_sample_rate", to, 0);
    av_opt_set_sample_fmt(swr.context, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
    av_opt_set_sample_fmt(swr.context, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
    if (swr_init(swr.context) < 0)
        return {};

    // An upper estimate of the output plus some slack; made below is the real count.
    const int64_t room = swr_get_out_samples(swr.context, int(samples.size())) + 64;
    if (room <= 0 || room > INT_MAX)
        return {};
    std::vector<float> out(static_cast<size_t>(room));
    const uint8_t* in = reinterpret_cast<const uint8_t*>(samples.data());
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    const int made = swr_convert(swr.context, &dst, int(room), &in, int(samples.size()));
    if (made < 0)
        return {};
    size_t total = size_t(made);
    // What the filter still holds.
    for (;;) {
        // Null input with count 0 tells swr_convert to flush. dst is taken anew after each resize,
        // which may move the buffer.
        const int64_t rest = swr_get_out_samples(swr.context, 0) + 64;
        out.resize(total + size_t(rest));
        dst = reinterpret_cast<uint8_t*>(out.data() + total);
        const int flushed = swr_convert(swr.context, &dst, int(rest), nullptr, 0);
        if (flushed <= 0)
            break;
        total += size_t(flushed);
    }
    // Cuts off the unused room, which would otherwise play as silence.
    out.resize(total);
    return out;
}
