#include "support/hostile_pictures.h"

#include <cassert>

namespace velmo::test {
namespace {

void be16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Entropy-coded bits, most significant first, with 0xFF stuffed and the end padded with 1s.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = uint8_t((byte_ << 1) | ((bits >> i) & 1u));
            if (++filled_ == 8) flushByte();
        }
    }
    void finish() {
        while (filled_ != 0) put(1, 1);
    }

private:
    void flushByte() {
        out_.push_back(byte_);
        if (byte_ == 0xFF) out_.push_back(0x00);
        byte_ = 0;
        filled_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint8_t byte_ = 0;
    int filled_ = 0;
};

void scanHeader(std::vector<uint8_t>& out, int ss, int se, int ah, int al) {
    out.insert(out.end(), {0xFF, 0xDA});
    be16(out, 8);
    out.insert(out.end(), {1, 1, 0x00, uint8_t(ss), uint8_t(se), uint8_t((ah << 4) | al)});
}

}  // namespace

std::vector<uint8_t> progressiveJpeg(uint32_t width, uint32_t height, int acScans, bool withDc) {
    assert(width > 0 && height > 0 && width <= 65535 && height <= 65535 && acScans >= 0 && acScans <= 63 * 14);
    std::vector<uint8_t> out = {0xFF, 0xD8};
    // Quantisation table 0: all ones.
    out.insert(out.end(), {0xFF, 0xDB});
    be16(out, 67);
    out.push_back(0);
    out.insert(out.end(), 64, 1);
    // Progressive frame, one grey component sampled 1x1.
    out.insert(out.end(), {0xFF, 0xC2});
    be16(out, 11);
    out.push_back(8);
    be16(out, height);
    be16(out, width);
    out.insert(out.end(), {1, 1, 0x11, 0});
    // DC table 0: the one symbol "difference 0", code "0".
    out.insert(out.end(), {0xFF, 0xC4});
    be16(out, 2 + 17 + 1);
    out.push_back(0x00);
    out.push_back(1);
    out.insert(out.end(), 15, 0);
    out.push_back(0x00);
    // AC table 0: the fifteen end-of-band runs EOB0..EOB14, four-bit codes 0000..1110.
    out.insert(out.end(), {0xFF, 0xC4});
    be16(out, 2 + 17 + 15);
    out.push_back(0x10);
    out.insert(out.end(), {0, 0, 0, 15});
    out.insert(out.end(), 12, 0);
    for (uint8_t run = 0; run <= 14; ++run) out.push_back(uint8_t(run << 4));

    const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    if (withDc) {
        scanHeader(out, 0, 0, 0, 0);
        BitWriter bits(out);
        for (uint64_t i = 0; i < blocks; ++i) bits.put(0, 1);
        bits.finish();
    }
    int written = 0;
    for (int band = 1; band <= 63 && written < acScans; ++band) {
        for (int step = 0; step < 14 && written < acScans; ++step, ++written) {
            // First the band at precision 2^13, then each refinement down to the last bit.
            const int al = 13 - step;
            scanHeader(out, band, band, step == 0 ? 0 : al + 1, al);
            BitWriter bits(out);
            for (uint64_t left = blocks; left > 0;) {
                // EOBr covers 2^r .. 2^(r+1)-1 blocks: r then r extra bits of the run's rest.
                int r = 14;
                while ((uint64_t{1} << r) > left) --r;
                const uint64_t run = left < (uint64_t{2} << r) ? left : (uint64_t{2} << r) - 1;
                bits.put(uint32_t(r), 4);
                if (r > 0) bits.put(uint32_t(run - (uint64_t{1} << r)), r);
                left -= run;
            }
            bits.finish();
        }
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace velmo::test
