/*
 * Turns encoded WAV, MP3 or Ogg Vorbis bytes into sound clips of interleaved 16-bit samples, mono
 * or stereo. Each format has a decoder whose open() checks the stream and finds its length before
 * a sample is delivered; openDecoder() picks one by format. The factory's decode() then either
 * reads the whole clip into memory or, above a length limit, keeps the encoded bytes for
 * openStream() to decode piece by piece. Loaders at the end wrap this in two styles: some return
 * an error, others log a line and give null. Lengths count sample frames, one sample per channel.
 */
#include "platform/audio/sound_clip.h"

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/assets/asset_package.h"
#include "platform/assets/resources.h"
#include "platform/log.h"

namespace velmo {
namespace {

// Upper bound for the WAV and Ogg rates, which are read from the file as 32-bit or long values and
// must fit the int sampleRate_.
constexpr int kMaxSampleRate = 384000;

// Bytes in memory read front to back, with a position: the source every decoder reads.
struct MemoryReader {
    // A view, not a copy: the bytes must stay alive as long as a decoder reads through it.
    std::span<const uint8_t> bytes;
    size_t position = 0;

    size_t read(void* out, size_t wanted) {
        // The position never goes past the end, because seek() refuses such targets, so the
        // subtraction cannot wrap. At the end this returns 0, which the decoding libraries take as
        // end of file.
        const size_t n = std::min(wanted, bytes.size() - position);
        if (n > 0) std::memcpy(out, bytes.data() + position, n);
        position += n;
        return n;
    }
    // whence as in fseek; returns the new position or -1.
    int64_t seek(int64_t offset, int whence) {
        int64_t base = 0;
        if (whence == SEEK_CUR) base = static_cast<int64_t>(position);
        else if (whence == SEEK_END) base = static_cast<int64_t>(bytes.size());
        else if (whence != SEEK_SET) return -1;
        const int64_t target = base + offset;
        // Seeking to exactly the end is allowed, as libraries do it to learn the size. A refused
        // seek leaves the position as it was.
        if (target < 0 || target > static_cast<int64_t>(bytes.size())) return -1;
        position = static_cast<size_t>(target);
        return target;
    }
};

// Built from single bytes, so it works at odd addresses and in any host byte order.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Maps -1..1 to -32767..32767. Louder input saturates instead of wrapping: 2.0 becomes 32767 and
// -2.0 becomes -32768. The value must not be NaN, which the clamp would let through to the cast.
int16_t clampToInt16(double v) {
    const double scaled = std::nearbyint(v * 32767.0);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// --- WAV ---------------------------------------------------------------------------------

class WavDecoder final : public PcmDecoder {
public:
    // Walks the RIFF chunks after the 12-byte file header. Unknown chunks are skipped, "fmt " must
    // come before "data", and the walk ends at the first data chunk. The decoder keeps a view of
    // the sample bytes and copies nothing.
    static Result<std::unique_ptr<WavDecoder>> open(std::span<const uint8_t> b) {
        if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
            return fail("not a RIFF WAVE file");
        }
        auto d = std::make_unique<WavDecoder>();
        bool haveFormat = false;
        size_t at = 12;
        while (at + 8 <= b.size()) {
            const uint8_t* chunk = b.data() + at;
            const uint32_t size = le32(chunk + 4);
            const size_t bodyAt = at + 8;
            // The loop condition guarantees the 8-byte chunk header is inside the file, so this
            // cannot wrap. Sizes are compared with what is left rather than added to an offset
            // first.
            const size_t left = b.size() - bodyAt;
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                if (size < 16 || size > left) return fail("WAV format chunk is cut short");
                const uint8_t* f = b.data() + bodyAt;
                uint16_t tag = le16(f);
                d->channels_ = le16(f + 2);
                const uint32_t rate = le32(f + 4);
                d->blockAlign_ = le16(f + 12);
                d->bits_ = le16(f + 14);
                if (tag == 0xFFFE) {
                    // The sub-format lies at bytes 24 to 39 of the chunk body. The size was
                    // already checked against the file, so 40 declared bytes are really there.
                    if (size < 40) return fail("WAV extensible format chunk is cut short");
                    tag = le16(f + 24);  // the sub-format GUID starts with the format tag
                }
                if (tag == 1) d->isFloat_ = false;
                else if (tag == 3) d->isFloat_ = true;
                else return fail("WAV encoding ", std::to_string(tag), " is not PCM or float");
                if (d->channels_ < 1 || d->channels_ > 2) {
                    return fail("WAV has ", std::to_string(d->channels_), " channels (1 or 2 play)");
                }
                if (rate < 1 || rate > kMaxSampleRate) return fail("WAV sample rate ", std::to_string(rate), " is out of range");
                d->sampleRate_ = static_cast<int>(rate);
                const bool bitsOk = d->isFloat_ ? (d->bits_ == 32 || d->bits_ == 64)
                                                : (d->bits_ == 8 || d->bits_ == 16 || d->bits_ == 24 || d->bits_ == 32);
                if (!bitsOk) return fail("WAV sample size of ", std::to_string(d->bits_), " bits is not supported");
                // 16-bit stereo must state 2 × 16 / 8 = 4 bytes. With this equality read() can
                // step through values of bits / 8 bytes and stay aligned with the frames, and the
                // divisor blockAlign_ is not zero.
                if (d->blockAlign_ != static_cast<size_t>(d->channels_ * d->bits_ / 8)) return fail("WAV block size does not match its format");
                haveFormat = true;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                if (!haveFormat) return fail("WAV data comes before its format");
                if (size > left) {
                    return fail("WAV header claims ", std::to_string(size), " data bytes, the file holds ",
                                std::to_string(left));
                }
                // Drops an incomplete last frame: 10 bytes of 4-byte frames keep 8.
                d->data_ = b.subspan(bodyAt, size - size % d->blockAlign_);
                return d;
            }
            if (size > left) return fail("WAV chunk runs past the end of the file");
            // RIFF pads chunks to an even length without counting the pad byte: a chunk of 5 bytes
            // takes up 6.
            at = bodyAt + size + (size & 1u);
        }
        return fail(haveFormat ? "WAV has no data chunk" : "WAV has no format chunk");
    }

    int64_t frames() const { return static_cast<int64_t>(data_.size() / blockAlign_); }

    // Delivers whole frames only and returns their number, not the number of values; 0 means the
    // end, or a buffer too small for one frame.
    size_t read(std::span<int16_t> out) override {
        const size_t wanted = out.size() / static_cast<size_t>(channels_);
        const size_t available = data_.size() / blockAlign_ - frame_;
        const size_t n = std::min(wanted, available);
        const uint8_t* p = data_.data() + frame_ * blockAlign_;
        const size_t values = n * static_cast<size_t>(channels_);
        const size_t step = bits_ / 8u;
        for (size_t i = 0; i < values; ++i, p += step) out[i] = convert(p);
        frame_ += n;
        return n;
    }
    bool rewind() override {
        frame_ = 0;
        return true;
    }

private:
    // Converts one stored value of bits_ / 8 bytes; open() has limited bits_ to the sizes handled
    // here.
    int16_t convert(const uint8_t* p) const {
        if (isFloat_) {
            double v;
            if (bits_ == 32) {
                float f;
                std::memcpy(&f, p, 4);
                v = f;
            } else {
                std::memcpy(&v, p, 8);
            }
            // NaN and infinities become silence, since casting NaN to an integer is undefined.
            if (!std::isfinite(v)) v = 0.0;
            return clampToInt16(v);
        }
        switch (bits_) {
            // 8-bit WAV is unsigned with its middle at 128: 0 becomes -32768, 128 becomes 0 and
            // 255 becomes 32512.
            case 8: return static_cast<int16_t>((p[0] - 128) << 8);
            case 16: return static_cast<int16_t>(le16(p));
            // Wider integers keep their top 16 bits. Being little-endian, these are the last two
            // bytes, so 24-bit skips one byte and the 32-bit case below skips two.
            case 24: return static_cast<int16_t>(le16(p + 1));
            default: return static_cast<int16_t>(le16(p + 2));
        }
    }

    std::span<const uint8_t> data_;
    size_t frame_ = 0;
    // Starts at 1 rather than 0 because frames() and read() divide by it.
    size_t blockAlign_ = 1;
    int bits_ = 16;
    bool isFloat_ = false;
};

// --- MP3 ---------------------------------------------------------------------------------

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The frame count a Xing or Info header states (LAME and most encoders write one into the
// first frame, after any ID3v2 tag), or absent when the file has none or does not start with
// a Layer III frame there.
std::optional<uint32_t> xingFrameCount(std::span<const uint8_t> b) {
    size_t at = 0;
    while (b.size() >= at + 10 && b[at] == 'I' && b[at + 1] == 'D' && b[at + 2] == '3') {
        // ID3v2 sizes hold 7 bits per byte: 0, 0, 2, 1 means 2 × 128 + 1 = 257. The 10-byte header
        // is not included, nor is the 10-byte footer that flag 0x10 announces. The loop also
        // passes several tags in a row.
        const uint32_t size = (uint32_t{b[at + 6]} & 0x7F) << 21 | (uint32_t{b[at + 7]} & 0x7F) << 14 |
                              (uint32_t{b[at + 8]} & 0x7F) << 7 | (uint32_t{b[at + 9]} & 0x7F);
        at += 10 + size + ((b[at + 5] & 0x10) != 0 ? 10 : 0);
    }
    // A frame header begins with eleven set bits. A tag size pointing beyond the file fails the
    // length test here, so nothing is read out of range.
    if (b.size() < at + 4 || b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (b[at + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (b[at + 1] >> 1) & 3;    // 1: Layer III
    if (version == 1 || layer != 1) return std::nullopt;
    const bool mono = ((b[at + 3] >> 6) & 3) == 3;
    // The tag follows the side information, whose length depends on MPEG version and channel mode.
    // For MPEG-1 stereo it begins 4 + 32 = 36 bytes into the frame.
    const size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // A frame with a checksum has two more bytes after its header. Both places are tried instead
    // of trusting the protection bit.
    for (const size_t crc : {size_t{0}, size_t{2}}) {
        const size_t tag = at + 4 + crc + sideInfo;
        if (b.size() < tag + 12) continue;
        const bool named = (std::memcmp(&b[tag], "Xing", 4) == 0 || std::memcmp(&b[tag], "Info", 4) == 0);
        // Bit 0 of the flags says that a frame count is present; it is then the first field after
        // them.
        if (named && (be32(&b[tag + 4]) & 1u) != 0) return be32(&b[tag + 8]);
    }
    return std::nullopt;
}

void initMpg123() {
    // Initialising mpg123 concerns the whole library, so it runs once however many clips are
    // opened and from whichever thread comes first.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

mpg123_ssize_t mpgRead(void* handle, void* out, size_t n) {
    return static_cast<mpg123_ssize_t>(static_cast<MemoryReader*>(handle)->read(out, n));
}
off_t mpgSeek(void* handle, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<MemoryReader*>(handle)->seek(offset, whence));
}

class Mp3Decoder final : public PcmDecoder {
public:
    // Opens the stream, fixes its rate and channels, then scans all of it for the true length.
    // Early returns need no cleanup of their own, because the destructor frees the handle.
    static Result<std::unique_ptr<Mp3Decoder>> open(std::span<const uint8_t> b) {
        initMpg123();
        auto d = std::make_unique<Mp3Decoder>();
        d->reader_.bytes = b;
        int err = MPG123_OK;
        d->handle_ = mpg123_new(nullptr, &err);
        if (d->handle_ == nullptr) return fail("MP3 decoder could not start: ", mpg123_plain_strerror(err));
        mpg123_handle* h = d->handle_;
        // Gapless mode trims the encoder's delay and padding when the file states them, so a
        // looping clip repeats without added silence. The resync limit below bounds how many bytes
        // mpg123 searches for the next frame header.
        mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
        mpg123_param(h, MPG123_RESYNC_LIMIT, 4096, 0.0);
        // Clears the accepted output formats and then allows only signed 16-bit at each rate
        // mpg123 knows, because read() has mpg123 write straight into an int16_t buffer.
        mpg123_format_none(h);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        // mpg123 keeps the address of reader_. The decoder is already on the heap here, so the
        // address stays valid when the unique_ptr is moved.
        if (mpg123_replace_reader_handle(h, mpgRead, mpgSeek, nullptr) != MPG123_OK ||
            mpg123_open_handle(h, &d->reader_) != MPG123_OK) {
            return fail("MP3 could not be opened: ", mpg123_strerror(h));
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) {
            return fail("no MP3 audio frames found (", mpg123_strerror(h), ")");
        }
        if (channels < 1 || channels > 2 || rate < 1) return fail("MP3 format is not playable");
        d->sampleRate_ = static_cast<int>(rate);
        d->channels_ = channels;
        // A Xing or Info header, when there is one, states the file's frame count; scanning
        // every frame gives the real one. Fewer than stated means the file was cut short (one
        // frame of slack: some encoders count the header's own frame). Without such a header
        // a cut file cannot be told from a shorter one and plays what it holds.
        if (mpg123_scan(h) != MPG123_OK) return fail("MP3 frames could not be scanned: ", mpg123_strerror(h));
        // Counts sample frames, whereas mpg123_framelength() below counts MPEG frames, the unit of
        // the Xing header. The two must not be mixed.
        const off_t actual = mpg123_length(h);
        if (actual <= 0) return fail("MP3 holds no audio frames");
        const off_t scannedFrames = mpg123_framelength(h);
        // If the header states 101 frames, 100 scanned ones pass and 99 are refused. A negative
        // count means the library does not know it, and the check is skipped.
        if (const std::optional<uint32_t> stated = xingFrameCount(b); stated && scannedFrames >= 0 &&
                                                                        scannedFrames + 1 < static_cast<off_t>(*stated)) {
            return fail("MP3 is truncated: its header promises ", std::to_string(*stated), " frames, it holds ",
                        std::to_string(scannedFrames));
        }
        d->frames_ = actual;
        // Puts the decoder back at the first sample, so that the first read() starts there
        // whatever the steps above consumed.
        if (mpg123_seek(h, 0, SEEK_SET) < 0) return fail("MP3 could not be rewound: ", mpg123_strerror(h));
        return d;
    }

    ~Mp3Decoder() override {
        if (handle_ != nullptr) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    int64_t frames() const { return frames_; }

    // Fills the buffer as far as it can, calling mpg123 repeatedly because one call may deliver
    // less than asked. Fewer frames than fit mean the stream has ended, and ended_ keeps later
    // calls at 0 until rewind().
    size_t read(std::span<int16_t> out) override {
        size_t frames = 0;
        const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(channels_);
        auto* bytes = reinterpret_cast<unsigned char*>(out.data());
        // Rounded down to whole frames, so left and right samples are not split between two calls.
        size_t room = (out.size() / static_cast<size_t>(channels_)) * frameBytes;
        while (room > 0 && !ended_) {
            size_t done = 0;
            const int rc = mpg123_read(handle_, bytes, room, &done);
            // Counted before the result code is looked at, because mpg123 can hand over samples
            // together with an end or error code.
            bytes += done;
            room -= done;
            frames += done / frameBytes;
            if (rc == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(handle_, &rate, &channels, &encoding);
                // A stream that changes its format midway is cut there.
                if (rate != sampleRate_ || channels != channels_) ended_ = true;
            } else if (rc != MPG123_OK) {
                ended_ = true;
            } else if (done == 0) {
                // A successful call without data would otherwise repeat forever.
                ended_ = true;
            }
        }
        return frames;
    }
    bool rewind() override {
        // Cleared so that read() decodes again; a looping stream depends on this after reaching
        // its end.
        ended_ = false;
        return mpg123_seek(handle_, 0, SEEK_SET) >= 0;
    }

private:
    MemoryReader reader_;
    mpg123_handle* handle_ = nullptr;
    int64_t frames_ = 0;
    bool ended_ = false;
};

// --- Ogg Vorbis --------------------------------------------------------------------------

size_t oggRead(void* out, size_t size, size_t count, void* handle) {
    // Follows fread: the result counts items, not bytes. The early return avoids dividing by zero.
    if (size == 0) return 0;
    return static_cast<MemoryReader*>(handle)->read(out, size * count) / size;
}
// Follows fseek, where success is 0; the new position that seek() returns would be taken for an
// error.
int oggSeek(void* handle, ogg_int64_t offset, int whence) {
    return static_cast<MemoryReader*>(handle)->seek(offset, whence) < 0 ? -1 : 0;
}
long oggTell(void* handle) { return static_cast<long>(static_cast<MemoryReader*>(handle)->position); }

// Lets vorbisfile pull the encoded bytes through the callbacks above and decode them directly into
// the caller's 16-bit buffer.
class OggDecoder final : public PcmDecoder {
public:
    static Result<std::unique_ptr<OggDecoder>> open(std::span<const uint8_t> b) {
        auto d = std::make_unique<OggDecoder>();
        d->reader_.bytes = b;
        // No close callback, as there is nothing to close for bytes in memory. Seek and tell are
        // needed: without them vorbisfile treats the stream as unseekable and cannot give its
        // total length.
        const ov_callbacks callbacks{oggRead, oggSeek, nullptr, oggTell};
        const int rc = ov_open_callbacks(&d->reader_, &d->file_, nullptr, 0, callbacks);
        if (rc != 0) return fail("not a readable Ogg Vorbis stream (error ", std::to_string(rc), ")");
        // Set only after a successful open, so the destructor calls ov_clear() just for a file
        // that was really opened.
        d->open_ = true;
        const vorbis_info* info = ov_info(&d->file_, -1);
        if (info == nullptr) return fail("Ogg Vorbis stream has no header");
        if (info->channels < 1 || info->channels > 2) {
            return fail("Ogg Vorbis has ", std::to_string(info->channels), " channels (1 or 2 play)");
        }
        if (info->rate < 1 || info->rate > kMaxSampleRate) return fail("Ogg Vorbis sample rate is out of range");
        d->channels_ = info->channels;
        d->sampleRate_ = static_cast<int>(info->rate);
        // Total over all chained streams, in sample frames. Errors are negative and are refused
        // together with an empty stream.
        const ogg_int64_t total = ov_pcm_total(&d->file_, -1);
        if (total <= 0) return fail("Ogg Vorbis holds no audio");
        d->frames_ = total;
        return d;
    }
    ~OggDecoder() override {
        if (open_) ov_clear(&file_);
    }

    int64_t frames() const { return frames_; }

    size_t read(std::span<int16_t> out) override {
        const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(channels_);
        auto* bytes = reinterpret_cast<char*>(out.data());
        size_t room = (out.size() / static_cast<size_t>(channels_)) * frameBytes;
        size_t written = 0;
        int holes = 0;
        while (room > 0 && !ended_) {
            int section = 0;
            // Asks for little-endian, 2-byte, signed samples, at most 65536 bytes at a time.
            // ov_read() usually returns less than asked, hence the loop.
            const long got = ov_read(&file_, bytes, static_cast<int>(std::min<size_t>(room, 1 << 16)), 0, 2, 1, &section);
            // A hole is a gap in the data after which decoding can go on. Up to 15 are skipped per
            // read() call; the 16th falls through to the test below and ends the stream, so a
            // badly damaged file cannot hold the loop for long.
            if (got == OV_HOLE && ++holes < 16) continue;
            if (got <= 0) {
                ended_ = true;
                break;
            }
            // Checked after each piece, because a chained stream may start with other parameters;
            // such a piece is not counted in the result.
            const vorbis_info* info = ov_info(&file_, section);
            if (info == nullptr || info->channels != channels_ || info->rate != sampleRate_) {
                ended_ = true;  // a chained stream in another format is cut there
                break;
            }
            bytes += got;
            room -= static_cast<size_t>(got);
            written += static_cast<size_t>(got);
        }
        return written / frameBytes;
    }
    bool rewind() override {
        ended_ = false;
        return ov_pcm_seek(&file_, 0) == 0;
    }

private:
    MemoryReader reader_;
    OggVorbis_File file_{};
    bool open_ = false;
    int64_t frames_ = 0;
    bool ended_ = false;
};

// Carries the length beside the decoder because the PcmDecoder pointer no longer gives access to
// the concrete class's frames().
struct Opened {
    std::unique_ptr<PcmDecoder> decoder;
    int64_t frames = 0;
};

Result<Opened> openDecoder(SoundFormat format, std::span<const uint8_t> bytes) {
    auto take = [](auto result) -> Result<Opened> {
        if (!result) return result.error();
        // Read before the decoder is moved out of the result in the next line.
        const int64_t frames = result.value()->frames();
        return Opened{std::move(result).value(), frames};
    };
    switch (format) {
        case SoundFormat::wav: return take(WavDecoder::open(bytes));
        case SoundFormat::mp3: return take(Mp3Decoder::open(bytes));
        case SoundFormat::ogg: return take(OggDecoder::open(bytes));
    }
    return fail("unknown sound format");
}

}  // namespace

// Drops both the decoded and the encoded form, after which openStream() returns null. A reader
// that openStream() made from decoded samples shares their ownership and can finish.
void SoundClip::releaseAudioData() {
    samples_.reset();
    encoded_.reset();
}

// Makes a new, independent reader on each call, so several voices can stand at different places in
// one clip. Returns null when the audio data was released or the encoded bytes do not open.
std::unique_ptr<PcmDecoder> SoundClip::openStream() const {
    if (encoded_ != nullptr) {
        Result<Opened> opened = openDecoder(format_, encoded_->encoded);
        if (opened) return std::move(opened.value().decoder);
        return nullptr;
    }
    if (samples_ == nullptr) return nullptr;
    // A whole clip read as a stream: its samples in pieces.
    class SampleReader final : public PcmDecoder {
    public:
        SampleReader(std::shared_ptr<const std::vector<int16_t>> samples, int rate, int channels)
            : samples_(std::move(samples)) {
            sampleRate_ = rate;
            channels_ = channels;
        }
        size_t read(std::span<int16_t> out) override {
            // Dividing and multiplying rounds down to whole frames: room for 7 values in stereo
            // takes 6.
            const size_t n = std::min(out.size() / static_cast<size_t>(channels_) * static_cast<size_t>(channels_),
                                      samples_->size() - at_);
            std::copy_n(samples_->begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
            at_ += n;
            return n / static_cast<size_t>(channels_);
        }
        bool rewind() override {
            at_ = 0;
            return true;
        }

    private:
        std::shared_ptr<const std::vector<int16_t>> samples_;
        size_t at_ = 0;
    };
    return std::make_unique<SampleReader>(samples_, sampleRate_, channels_);
}

// Errors carry the bare reason; the public form puts the clip's name before it.
struct SoundClipFactory {
static Result<std::shared_ptr<SoundClip>> decode(std::shared_ptr<const SoundClipData> data,
                                              const SoundDecodeOptions& options) {
    if (data == nullptr) return fail("no sound data");
    // A copy, because data may be moved into the clip further down.
    const std::string name = data->name;
    if (data->encoded.empty()) return fail("the sound entry is empty");
    // The format is found from the bytes themselves; the one stored in the data is not consulted.
    Result<SoundFormat> format = inspectSound(data->encoded);
    if (!format) return format.error();
    Result<Opened> opened = openDecoder(*format, data->encoded);
    if (!opened) return opened.error();
    PcmDecoder& decoder = *opened->decoder;

    auto clip = std::make_shared<SoundClip>(SoundClip::Key{});
    clip->name_ = name;
    clip->format_ = *format;
    clip->sampleRate_ = decoder.sampleRate();
    clip->channels_ = decoder.channels();
    const double declaredSeconds = static_cast<double>(opened->frames) / decoder.sampleRate();
    // Only clips strictly longer than the limit are streamed: 480000 frames at 48000 Hz are 10 s,
    // and a limit of 10 still decodes them whole. A streamed clip keeps the encoded data alive
    // itself.
    if (declaredSeconds > options.streamAboveSeconds) {
        clip->streaming_ = true;
        clip->frames_ = opened->frames;
        clip->encoded_ = std::move(data);
        return clip;
    }
    // Decode whole. The declared length bounds the buffer (it was checked against the
    // stream: WAV data size, MP3 frame scan, Ogg granule positions).
    const auto channels = static_cast<size_t>(decoder.channels());
    auto samples = std::make_shared<std::vector<int16_t>>(static_cast<size_t>(opened->frames) * channels);
    size_t frames = 0;
    while (frames < static_cast<size_t>(opened->frames)) {
        const size_t got = decoder.read(std::span<int16_t>(*samples).subspan(frames * channels));
        // The stream ended before its declared length. What was decoded is kept, and the resize
        // below cuts the silent rest, so the clip's length is what it really holds.
        if (got == 0) break;
        frames += got;
    }
    if (frames == 0) return fail("no audio could be decoded");
    samples->resize(frames * channels);
    clip->frames_ = static_cast<int64_t>(frames);
    clip->samples_ = std::move(samples);
    return clip;
}
};

Result<std::shared_ptr<SoundClip>> decodeSoundClip(std::shared_ptr<const SoundClipData> data,
                                                   const SoundDecodeOptions& options) {
    // Taken before data is moved into decode(), since the error message needs it afterwards.
    std::string name = data ? data->name : std::string();
    Result<std::shared_ptr<SoundClip>> clip = SoundClipFactory::decode(std::move(data), options);
    if (!clip) return fail(name, ": ", clip.message());
    return clip;
}

Result<std::shared_ptr<SoundClip>> decodeSoundClip(std::string name, std::span<const uint8_t> bytes,
                                                   const SoundDecodeOptions& options) {
    auto data = std::make_shared<SoundClipData>();
    data->name = std::move(name);
    // Copies the caller's bytes, because a streaming clip goes on reading them after this call
    // returns.
    data->encoded = SharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // A failure is not reported here: decode() inspects the same bytes again and returns the
    // reason.
    if (Result<SoundFormat> format = inspectSound(bytes)) data->format = *format;
    return decodeSoundClip(std::move(data), options);
}

// Errors of the package are passed on as they come; only decoding errors get the clip's name put
// before them.
Result<std::shared_ptr<SoundClip>> loadSoundClip(AssetPackage& package, std::string_view entryName,
                                                 const SoundDecodeOptions& options) {
    Result<std::shared_ptr<const SoundClipData>> data = package.loadSoundClip(entryName);
    if (!data) return data.error();
    return decodeSoundClip(std::move(data).value(), options);
}

namespace {
// Null data gives null without a log line. It uses the factory directly because the line already
// carries the label, and decodeSoundClip() would add the name a second time.
std::shared_ptr<SoundClip> decodeOrLog(std::shared_ptr<const SoundClipData> data, std::string_view label) {
    if (data == nullptr) return nullptr;
    Result<std::shared_ptr<SoundClip>> clip = SoundClipFactory::decode(std::move(data), {});
    if (!clip) {
        logLine("sound clip unusable:", label, " (", clip.message(), ")");
        return nullptr;
    }
    return std::move(clip).value();
}
}  // namespace

// An entry that does not exist or is of another kind gives null silently; a sound entry that
// cannot be loaded or decoded is logged as well.
std::shared_ptr<SoundClip> soundClip(AssetPackage& package, std::string_view entryName) {
    const EntryInfo* entry = package.find(entryName);
    if (entry == nullptr || entry->kind != AssetKind::soundClip) return nullptr;
    Result<std::shared_ptr<const SoundClipData>> data = package.loadSoundClip(entryName);
    if (!data) {
        logLine("sound clip unusable:", entryName, " (", data.message(), ")");
        return nullptr;
    }
    return decodeOrLog(std::move(data).value(), entryName);
}

std::shared_ptr<SoundClip> resourceSoundClip(BuiltInResources& resources, std::string_view name) {
    return decodeOrLog(resources.soundClip(name), name);
}

}  // namespace velmo
