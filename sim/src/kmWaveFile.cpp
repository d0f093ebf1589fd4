/*
 * Reads a WAV file into one channel of float samples between -1 and 1, together with its rate.
 * kmReadWaveFile loads the file into memory and hands the bytes to kmParseWave, which checks the
 * header itself, lets libsndfile decode from memory, and averages the channels. The header is
 * judged twice, first from the raw fmt chunk for precise messages and then from what libsndfile
 * made of it. A failure at any stage returns no clip and puts the reason into the error string.
 */
#include "kmMicSimCore/kmWaveFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace {

// This limit and the next are applied in both CheckFormatChunk and CheckInfo. The "1 to 32" in
// their messages is written out and has to follow kMaxChannels.
constexpr int kMaxRate = 768000;
constexpr int kMaxChannels = 32;
constexpr sf_count_t kBlockFrames = 4096;

// The bytes as a file for libsndfile's virtual I/O: read-only, never past the end.
struct CMemoryFile {
    // A view, not a copy: the caller's bytes have to outlive the decoding.
    std::span<const uint8_t> bytes;
    sf_count_t position = 0;

    static CMemoryFile& Of(void* user) { return *static_cast<CMemoryFile*>(user); }
    static sf_count_t Length(void* user) { return sf_count_t(Of(user).bytes.size()); }
    // A target outside the file returns -1 and leaves the position unchanged. The end itself is
    // allowed, so position stays between 0 and Length, which Read relies on for its clamp.
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        CMemoryFile& f = Of(user);
        const sf_count_t base = whence == SEEK_CUR ? f.position : whence == SEEK_END ? Length(user) : 0;
        const sf_count_t to = base + offset;
        if (to < 0 || to > Length(user))
            return -1;
        f.position = to;
        return to;
    }
    // A request that goes past the end is cut to what is left, and at the end it returns 0, which
    // libsndfile takes as the end of the file. With 100 bytes, position 90 and count 16, it copies
    // 10.
    static sf_count_t Read(void* destination, sf_count_t count, void* user) {
        CMemoryFile& f = Of(user);
        const sf_count_t n = std::clamp<sf_count_t>(count, 0, Length(user) - f.position);
        std::memcpy(destination, f.bytes.data() + f.position, size_t(n));
        f.position += n;
        return n;
    }
    // Present because libsndfile's table has a slot for it; the file is opened with SFM_READ only.
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* user) { return Of(user).position; }
};

// RIFF numbers are little-endian. Putting them together byte by byte works at any alignment and on
// any host: 0x44 0xAC gives 0xAC44, which is 44100.
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What libsndfile would take but the simulator does not, or would refuse with a
// vaguer message: the fmt chunk's fields, checked before libsndfile reads the file.
bool CheckFormatChunk(std::span<const uint8_t> bytes, std::string& error) {
    constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
    for (size_t at = 12; bytes.size() - at >= 8;) {
        const uint8_t* header = bytes.data() + at;
        const size_t available = bytes.size() - at - 8;
        const size_t size = U32(header + 4);
        // Meeting the data chunk first ends the search, so a fmt chunk that comes after the
        // samples is not accepted.
        if (std::memcmp(header, "data", 4) == 0) {
            error = "its data chunk comes before its fmt chunk";
            return false;
        }
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // Limited to the bytes present, so a chunk that claims more than the file holds is
            // judged by what is really there.
            const std::span<const uint8_t> chunk = bytes.subspan(at + 8, std::min(size, available));
            if (chunk.size() < 16) {
                error = "its fmt chunk is too short";
                return false;
            }
            // Offsets within the chunk: format tag at 0, channels at 2, rate at 4, bits per sample
            // at 14. Together these need the 16 bytes checked above.
            uint16_t tag = U16(&chunk[0]);
            const uint16_t channels = U16(&chunk[2]), bits = U16(&chunk[14]);
            const uint32_t rate = U32(&chunk[4]);
            if (tag == kExtensible) {
                // The extensible form has 24 more bytes after the basic 16, and the sub-format
                // GUID starts at offset 24.
                if (chunk.size() < 40) {
                    error = "its extensible fmt chunk is too short";
                    return false;
                }
                tag = U16(&chunk[24]); // the sub-format GUID's first two bytes
            }
            if (tag != kPcm && tag != kFloat) {
                error = "it is neither PCM nor float (format " + std::to_string(tag) + ")";
                return false;
            }
            const bool pcmBits = bits == 8 || bits == 16 || bits == 24 || bits == 32;
            // Float is taken at 32 bits only, so a file of 64-bit doubles is refused here with its
            // bit count in the message.
            if ((tag == kPcm && !pcmBits) || (tag == kFloat && bits != 32)) {
                error = "its samples of " + std::to_string(bits) + " bits are not read";
                return false;
            }
            if (channels == 0 || channels > kMaxChannels) {
                error = "it has " + std::to_string(channels) + " channels (1 to 32 are read)";
                return false;
            }
            if (rate == 0 || rate > uint32_t(kMaxRate)) {
                error = "its rate " + std::to_string(rate) + " Hz is out of range";
                return false;
            }
            return true;
        }
        if (size > available)
            break;
        at += 8 + size + (size & 1); // chunks are padded to an even length
    }
    error = "it has no fmt chunk";
    return false;
}

// Lets unique_ptr close the handle, so every early return in kmParseWave releases it.
struct CloseSndfile {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// Bits of the sample formats read; 0 for any other.
int SampleBits(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    default:
        return 0;
    }
}

// Applies the limits again to what libsndfile reports, because those values, not the raw header's,
// drive the decoding in kmParseWave. The division by channels and the block size depend on
// channels being 1 to 32.
bool CheckInfo(const SF_INFO& info, std::string& error) {
    // SF_INFO packs the container and the sample encoding into one number; the two masks take them
    // apart.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
        error = "it is not a RIFF/WAVE file";
        return false;
    }
    if (SampleBits(subtype) == 0) {
        if (subtype == SF_FORMAT_DOUBLE)
            error = "its samples of 64 bits are not read";
        else if (subtype == SF_FORMAT_PCM_S8)
            error = "its samples of 8 bits are not read";
        else
            error = "it is neither PCM nor float of 8 to 32 bits";
        return false;
    }
    if (info.channels <= 0 || info.channels > kMaxChannels) {
        error = "it has " + std::to_string(info.channels) + " channels (1 to 32 are read)";
        return false;
    }
    if (info.samplerate <= 0 || info.samplerate > kMaxRate) {
        error = "its rate " + std::to_string(info.samplerate) + " Hz is out of range";
        return false;
    }
    if (info.frames <= 0) {
        error = "it holds no samples";
        return false;
    }
    return true;
}

} // namespace

std::optional<kmWaveClip> kmParseWave(std::span<const uint8_t> bytes, std::string& error) {
    // libsndfile reads many containers; the simulator plays RIFF/WAVE only.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "it is not a RIFF/WAVE file";
        return std::nullopt;
    }
    // CheckFormatChunk starts at byte 12, so it relies on the length check above.
    if (!CheckFormatChunk(bytes, error))
        return std::nullopt;
    // file and io are declared before sound and so are destroyed after it. That order is needed,
    // since libsndfile may still call back into them until the handle is closed.
    CMemoryFile file{bytes};
    SF_VIRTUAL_IO io{CMemoryFile::Length, CMemoryFile::Seek, CMemoryFile::Read, CMemoryFile::Write,
                     CMemoryFile::Tell};
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, CloseSndfile> sound(sf_open_virtual(&io, SFM_READ, &info, &file));
    if (!sound) {
        // libsndfile's own words, e.g. "No 'data' chunk marker."
        error = std::string("it cannot be read: ") + sf_strerror(nullptr);
        return std::nullopt;
    }
    if (!CheckInfo(info, error))
        return std::nullopt;

    kmWaveClip clip;
    clip.rate = uint32_t(info.samplerate);
    clip.samples.reserve(size_t(info.frames));
    // Holds whole frames with interleaved channels; at 32 channels that is 131072 floats.
    std::vector<float> block(size_t(kBlockFrames * info.channels));
    for (;;) {
        // Returns frames, not single values, and scales integer samples to the range -1 to 1. The
        // last block may be shorter than kBlockFrames.
        const sf_count_t got = sf_readf_float(sound.get(), block.data(), kBlockFrames);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            double sum = 0.0;
            for (int c = 0; c < info.channels; ++c)
                sum += block[size_t(i * info.channels + c)];
            // The average keeps channels from adding up past full scale: left 0.5 and right -0.25
            // give 0.125.
            const double v = sum / info.channels;
            // Float files may hold NaN or values past full scale.
            clip.samples.push_back(v == v ? float(std::clamp(v, -1.0, 1.0)) : 0.0f);
        }
    }
    // CheckInfo saw only the announced frame count; this catches a file whose first read yields
    // nothing.
    if (clip.samples.empty()) {
        error = "it holds no samples";
        return std::nullopt;
    }
    return clip;
}

// Adds the path to every message, while kmParseWave knows only bytes and begins its reasons with
// "it".
std::optional<kmWaveClip> kmReadWaveFile(const std::string& path, std::string& error) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    // Both the size query and the opening have to succeed. After a failed query size holds no real
    // length, so it is not used before this check.
    if (ec || !in) {
        error = "cannot read \"" + path + "\"";
        return std::nullopt;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxWaveFileBytes) {
        error = "\"" + path + "\" is larger than 256 MiB";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size);
    // read fails if fewer bytes arrive than were asked for, for example when the file shrank after
    // its size was taken.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        error = "cannot read \"" + path + "\"";
        return std::nullopt;
    }
    auto clip = kmParseWave(bytes, error);
    if (!clip)
        error = "\"" + path + "\": " + error;
    return clip;
}
