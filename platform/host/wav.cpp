// WAV writing: a header with the sizes patched at the end, to a temporary file renamed
// into place, so a run that fails or stops half-way leaves no half-written file.
#include "platform/host/wav.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint64_t kMaxData = 0xFFFFFFFFull - kHeaderBytes + 8;
// A stream (to a device or FIFO) cannot have its sizes patched: it says "as long as it goes".
constexpr uint32_t kStreamData = 0xFFFFFFFFu - 36;

// Little-endian 16 bits.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Little-endian 32 bits.
void put32(uint8_t* p, uint32_t v)
{
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The 44-byte header of a mono 16-bit PCM file with data_bytes of samples.
void header_build(uint8_t* h, uint32_t rate, uint32_t data_bytes)
{
    std::copy_n("RIFF", 4, h);
    put32(h + 4, 36 + data_bytes);
    std::copy_n("WAVEfmt ", 8, h + 8);
    put32(h + 16, 16);  // format chunk size
    put16(h + 20, 1);   // PCM
    put16(h + 22, 1);   // mono
    put32(h + 24, rate);
    put32(h + 28, rate * 2);  // bytes a second
    put16(h + 32, 2);         // bytes a frame
    put16(h + 34, 16);        // bits a sample
    std::copy_n("data", 4, h + 36);
    put32(h + 40, data_bytes);
}

// The writer has failed for good; err (an errno) says why.
void fail(WavWriter* w, int err)
{
    w->failed = true;
    if (w->error == 0)
        w->error = err != 0 ? err : EIO;
    atomic_file_fail(&w->out, w->error);
}

}  // namespace

bool wav_open(WavWriter* w, const char* path, uint32_t rate)
{
    *w = WavWriter{};
    w->path = path;
    w->rate = rate;
    if (!atomic_file_open(&w->out, path)) {
        w->failed = true;
        w->error = w->out.error;
        return false;
    }
    uint8_t h[kHeaderBytes];
    header_build(h, rate, atomic_file_direct(w->out) ? kStreamData : 0);
    if (std::fwrite(h, 1, sizeof h, w->out.file) != sizeof h) {
        fail(w, errno);
        atomic_file_discard(&w->out);
        return false;
    }
    return true;
}

// Samples go out little-endian whatever the host's order.
bool wav_write(WavWriter* w, const int16_t* samples, size_t n)
{
    if (!w->out.file || w->failed)
        return false;
    if (w->data_bytes + 2 * static_cast<uint64_t>(n) > kMaxData) {
        fail(w, EFBIG);
        return false;
    }
    uint8_t buf[8192];
    while (n > 0) {
        size_t chunk = std::min(n, sizeof buf / 2);
        for (size_t i = 0; i < chunk; ++i)
            put16(buf + 2 * i, static_cast<uint16_t>(samples[i]));
        if (std::fwrite(buf, 2, chunk, w->out.file) != chunk) {
            fail(w, errno);
            return false;
        }
        w->data_bytes += 2 * chunk;
        samples += chunk;
        n -= chunk;
    }
    return true;
}

// Sizes first, then flush to the disk, then the rename that makes the file appear whole.
bool wav_close(WavWriter* w)
{
    if (!w->out.file)
        return !w->failed;
    bool ok = !w->failed;
    if (ok && !atomic_file_direct(w->out)) {
        uint8_t h[kHeaderBytes];
        header_build(h, w->rate, static_cast<uint32_t>(w->data_bytes));
        if (std::fseek(w->out.file, 0, SEEK_SET) != 0 ||
            std::fwrite(h, 1, sizeof h, w->out.file) != sizeof h)
            fail(w, errno), ok = false;
    }
    if (!atomic_file_commit(&w->out, ok)) {
        w->failed = true;
        if (w->error == 0)
            w->error = w->out.error;
        return false;
    }
    return true;
}

bool wav_is_open(const WavWriter& w)
{
    return w.out.file != nullptr;
}
