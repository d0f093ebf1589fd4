/*
 * Writes mono float samples to a WAV or FLAC file and reads sound files back as floats through
 * libsndfile. Both functions report failure through their return value and the error text, and the
 * smart pointer closes the file on every early return.
 */
#include "kmRoom/kmSoundFile.h"

#include <sndfile.h>

#include <memory>

namespace {

struct CloseSndfile {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

int FormatWord(kmClipFormat format) {
    switch (format) {
    case kmClipFormat::WavFloat:
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case kmClipFormat::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    // Any other format value falls back to 16-bit WAV.
    default:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    }
}

} // namespace

bool kmWriteClip(const std::string& path, std::span<const float> samples, uint32_t rate, kmClipFormat format,
                 std::string& error) {
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 1;
    info.format = FormatWord(format);
    std::unique_ptr<SNDFILE, CloseSndfile> file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        error = "cannot write \"" + path + "\": " + sf_strerror(nullptr);
        return false;
    }
    // Integer files: full scale is clipped rather than wrapped.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The call counts frames, which equal samples because the file has one channel.
    if (sf_writef_float(file.get(), samples.data(), sf_count_t(samples.size())) !=
        sf_count_t(samples.size())) {
        error = "cannot write \"" + path + "\": " + sf_strerror(file.get());
        return false;
    }
    // Closing by hand lets a failure at the end be reported, which the deleter would ignore.
    // Releasing first prevents a second close.
    if (sf_close(file.release()) != 0) {
        error = "cannot finish \"" + path + "\"";
        return false;
    }
    return true;
}

std::optional<kmClipFile> kmReadClip(const std::string& path, std::string& error) {
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, CloseSndfile> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = "cannot read \"" + path + "\": " + sf_strerror(nullptr);
        return std::nullopt;
    }
    kmClipFile clip;
    clip.rate = uint32_t(info.samplerate);
    clip.channels = info.channels;
    clip.format = info.format;
    clip.samples.resize(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(file.get(), clip.samples.data(), info.frames);
    // Cuts the buffer to what was really read, in case the file ends early. Three stereo frames
    // make six interleaved values.
    clip.samples.resize(size_t(got) * size_t(info.channels));
    return clip;
}
