// Video capture with FFmpeg's libraries: every retrace a frame, scaled nearest-neighbour so
// each PCjr pixel stays one solid block; made into the encoder's pixels only when the
// shown picture changed (the game changes it about twelve times a second), by table from
// the 16 colours (no general converter needed), so a capture costs little more than the
// encoder's own work on repeated frames.
//
// nethop is not linked with FFmpeg: its libraries are loaded when the first video is asked
// for. Linked, they and the codec libraries they need (over a hundred in all) were mapped
// and relocated at every start, most of the cost of `nethop --version`. FFmpeg's headers
// still give every type and declaration; the libraries' names are those the build found
// (video_libraries.h, made by platform/host/ffmpeg.cmake).
#include "platform/host/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/host/picture.h"
#include "video_libraries.h"

namespace {

// The libraries, each loaded after those it needs.
enum VideoLibrary { AVUTIL, SWRESAMPLE, AVCODEC, AVFORMAT, LIBRARY_COUNT };
constexpr const char* LIBRARY_NAMES[LIBRARY_COUNT] = {VIDEO_SONAME_AVUTIL, VIDEO_SONAME_SWRESAMPLE,
                                                      VIDEO_SONAME_AVCODEC, VIDEO_SONAME_AVFORMAT};

// The major version a soname ends in ("libavcodec.so.59": 59), or -1 when it does not begin
// with `stem`.
constexpr int soname_major(const char* soname, const char* stem)
{
    for (; *stem; soname++, stem++) {
        if (*soname != *stem)
            return -1;
    }
    int major = 0;
    for (; *soname >= '0' && *soname <= '9'; soname++)
        major = major * 10 + (*soname - '0');
    return *soname ? -1 : major;
}
// The functions are called through the headers' declarations: the libraries loaded must be
// the ABI those headers describe.
static_assert(soname_major(VIDEO_SONAME_AVUTIL, "libavutil.so.") == LIBAVUTIL_VERSION_MAJOR,
              "libavutil's headers and library differ in major version");
static_assert(soname_major(VIDEO_SONAME_SWRESAMPLE, "libswresample.so.") ==
                  LIBSWRESAMPLE_VERSION_MAJOR,
              "libswresample's headers and library differ in major version");
static_assert(soname_major(VIDEO_SONAME_AVCODEC, "libavcodec.so.") == LIBAVCODEC_VERSION_MAJOR,
              "libavcodec's headers and library differ in major version");
static_assert(soname_major(VIDEO_SONAME_AVFORMAT, "libavformat.so.") == LIBAVFORMAT_VERSION_MAJOR,
              "libavformat's headers and library differ in major version");

// Every FFmpeg function the capture calls, with the library that defines it.
#define VIDEO_FUNCTIONS(X)                                                                         \
    X(AVUTIL, av_audio_fifo_alloc)                                                                 \
    X(AVUTIL, av_audio_fifo_free)                                                                  \
    X(AVUTIL, av_audio_fifo_read)                                                                  \
    X(AVUTIL, av_audio_fifo_realloc)                                                               \
    X(AVUTIL, av_audio_fifo_size)                                                                  \
    X(AVUTIL, av_audio_fifo_write)                                                                 \
    X(AVUTIL, av_channel_layout_copy)                                                              \
    X(AVUTIL, av_dict_free)                                                                        \
    X(AVUTIL, av_dict_set)                                                                         \
    X(AVUTIL, av_frame_alloc)                                                                      \
    X(AVUTIL, av_frame_free)                                                                       \
    X(AVUTIL, av_frame_get_buffer)                                                                 \
    X(AVUTIL, av_frame_make_writable)                                                              \
    X(AVUTIL, av_frame_unref)                                                                      \
    X(AVUTIL, av_free)                                                                             \
    X(AVUTIL, av_freep)                                                                            \
    X(AVUTIL, av_log_set_level)                                                                    \
    X(AVUTIL, av_malloc)                                                                           \
    X(AVUTIL, av_reduce)                                                                           \
    X(AVUTIL, av_samples_alloc_array_and_samples)                                                  \
    X(AVUTIL, av_samples_set_silence)                                                              \
    X(AVUTIL, av_strerror)                                                                         \
    X(SWRESAMPLE, swr_alloc_set_opts2)                                                             \
    X(SWRESAMPLE, swr_convert)                                                                     \
    X(SWRESAMPLE, swr_free)                                                                        \
    X(SWRESAMPLE, swr_get_out_samples)                                                             \
    X(SWRESAMPLE, swr_init)                                                                        \
    X(AVCODEC, av_packet_alloc)                                                                    \
    X(AVCODEC, av_packet_free)                                                                     \
    X(AVCODEC, av_packet_rescale_ts)                                                               \
    X(AVCODEC, avcodec_alloc_context3)                                                             \
    X(AVCODEC, avcodec_find_encoder_by_name)                                                       \
    X(AVCODEC, avcodec_free_context)                                                               \
    X(AVCODEC, avcodec_open2)                                                                      \
    X(AVCODEC, avcodec_parameters_from_context)                                                    \
    X(AVCODEC, avcodec_receive_packet)                                                             \
    X(AVCODEC, avcodec_send_frame)                                                                 \
    X(AVFORMAT, av_interleaved_write_frame)                                                        \
    X(AVFORMAT, av_write_trailer)                                                                  \
    X(AVFORMAT, avformat_alloc_output_context2)                                                    \
    X(AVFORMAT, avformat_free_context)                                                             \
    X(AVFORMAT, avformat_new_stream)                                                               \
    X(AVFORMAT, avformat_write_header)                                                             \
    X(AVFORMAT, avio_alloc_context)                                                                \
    X(AVFORMAT, avio_context_free)                                                                 \
    X(AVFORMAT, avio_flush)

// The functions as loaded, each of its declared type (decltype names the function without
// making the program need it at link time).
struct Ffmpeg {
#define VIDEO_POINTER(library, name) decltype(&::name) name = nullptr;
    VIDEO_FUNCTIONS(VIDEO_POINTER)
#undef VIDEO_POINTER
};

// Loaded once for the process: libraries stay mapped once a video has needed them.
struct VideoLoad {
    bool tried = false;
    bool loaded = false;
};
Ffmpeg ff;
VideoLoad load;

// Open each library and find each function; false with the dynamic loader's reason.
bool libraries_open(std::string* error)
{
    void* handles[LIBRARY_COUNT] = {};
    for (int i = 0; i < LIBRARY_COUNT; i++) {
        // Never unmapped, even when a later one fails: what a library allocated as it
        // loaded stays its own, not memory nobody holds.
        handles[i] = dlopen(LIBRARY_NAMES[i], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handles[i]) {
            const char* why = dlerror();
            *error = why ? why : LIBRARY_NAMES[i];
            while (i > 0)
                dlclose(handles[--i]);
            return false;
        }
    }
    Ffmpeg found;
    bool whole = true;
#define VIDEO_FIND(library, name)                                                                  \
    if (whole) {                                                                                   \
        found.name = reinterpret_cast<decltype(found.name)>(dlsym(handles[library], #name));       \
        if (!found.name) {                                                                         \
            *error = std::string(LIBRARY_NAMES[library]) + " has no " #name;                       \
            whole = false;                                                                         \
        }                                                                                          \
    }
    VIDEO_FUNCTIONS(VIDEO_FIND)
#undef VIDEO_FIND
    if (!whole) {
        for (int i = LIBRARY_COUNT; i > 0;)
            dlclose(handles[--i]);
        return false;
    }
    ff = found;
    return true;
}

// One container and its two codecs.
struct VideoFormat {
    const char* extension;
    const char* muxer;
    const char* video_codec;
    AVPixelFormat pixels;
    const char* audio_codec;
    uint32_t audio_rate;  // 0: the machine's own
    int64_t audio_bitrate;
};

// FFV1 in 32-bit RGB keeps the palette's colours exactly; FLAC at the machine's own rate
// keeps every sample. Opus runs only at 48 kHz, so the webm's sound is resampled.
constexpr VideoFormat FORMATS[] = {
    {".mp4", "mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", 0, 128000},
    {".webm", "webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", 48000, 96000},
    {".mkv", "matroska", "ffv1", AV_PIX_FMT_0RGB32, "flac", 0, 0},
};

const VideoFormat* format_of(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return nullptr;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const VideoFormat& f : FORMATS) {
        if (ext == f.extension)
            return &f;
    }
    return nullptr;
}

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff.av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

struct VideoCapture {
    const VideoFormat* format = nullptr;
    AtomicFile out;
    std::string path;
    int width = 0, height = 0;
    uint32_t sound_rate = 0;

    AVFormatContext* mux = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vstream = nullptr;
    AVStream* astream = nullptr;
    AVFrame* picture = nullptr;  // the converted frame, sent again while nothing changes
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwrContext* resample = nullptr;
    AVAudioFifo* fifo = nullptr;

    PictureShown shown;  // what the last converted frame showed
    std::vector<uint8_t> rgb = std::vector<uint8_t>(PICTURE_MAX_BYTES);
    std::vector<uint8_t> index;  // the picture as palette colours (0-15)
    int picture_w = 0, picture_h = 0;
    bool picture_fresh = true;  // the frame must be made again before it is sent

    std::vector<int16_t> pending;  // sound not yet handed on (at most a retrace's)
    uint64_t frames = 0;
    uint64_t samples_in = 0;   // machine samples handed to the resampler
    int64_t samples_out = 0;   // encoder samples sent, the sound's next pts
    bool failed = false;
    std::string error;
};

namespace {

void fail(VideoCapture* v, const std::string& why)
{
    if (!v->failed) {
        v->failed = true;
        v->error = why;
    }
}

// The container writes through the whole-file writer's stream.
int io_write(void* opaque, uint8_t* data, int size)
{
    VideoCapture* v = static_cast<VideoCapture*>(opaque);
    if (std::fwrite(data, 1, size_t(size), v->out.file) != size_t(size)) {
        const int err = errno ? errno : EIO;
        atomic_file_fail(&v->out, err);
        return AVERROR(err);
    }
    return size;
}

int64_t io_seek(void* opaque, int64_t offset, int whence)
{
    VideoCapture* v = static_cast<VideoCapture*>(opaque);
    if (whence == AVSEEK_SIZE)
        return -1;
    if (fseeko(v->out.file, off_t(offset), whence & ~AVSEEK_FORCE) != 0)
        return AVERROR(errno);
    return int64_t(ftello(v->out.file));
}

// Hand every packet the encoder has ready to the container.
void packets_drain(VideoCapture* v, AVCodecContext* enc, AVStream* stream)
{
    for (;;) {
        const int r = ff.avcodec_receive_packet(enc, v->packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0) {
            fail(v, "the encoder failed: " + av_error_text(r));
            return;
        }
        ff.av_packet_rescale_ts(v->packet, enc->time_base, stream->time_base);
        v->packet->stream_index = stream->index;
        const int w = ff.av_interleaved_write_frame(v->mux, v->packet);
        if (w < 0) {
            fail(v, v->out.error ? std::strerror(v->out.error) : av_error_text(w));
            return;
        }
    }
}

void encode(VideoCapture* v, AVCodecContext* enc, AVStream* stream, AVFrame* frame)
{
    if (v->failed)
        return;
    const int r = ff.avcodec_send_frame(enc, frame);
    if (r < 0 && r != AVERROR_EOF) {
        fail(v, "the encoder refused a frame: " + av_error_text(r));
        return;
    }
    packets_drain(v, enc, stream);
}

// Encode whole encoder frames from the FIFO; with `last`, the rest too (padded with
// silence when the encoder takes only whole frames).
void sound_encode(VideoCapture* v, bool last)
{
    const int size = v->aenc->frame_size > 0 ? v->aenc->frame_size : 1024;
    const bool small_last = v->aenc->codec->capabilities &
                            (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    while (!v->failed) {
        const int have = ff.av_audio_fifo_size(v->fifo);
        if (have == 0 || (have < size && !last))
            return;
        const int take = std::min(have, size);
        AVFrame* f = v->sound;
        ff.av_frame_unref(f);
        f->format = v->aenc->sample_fmt;
        f->sample_rate = v->aenc->sample_rate;
        ff.av_channel_layout_copy(&f->ch_layout, &v->aenc->ch_layout);
        f->nb_samples = (take < size && !small_last) ? size : take;
        if (ff.av_frame_get_buffer(f, 0) < 0) {
            fail(v, "out of memory");
            return;
        }
        if (f->nb_samples > take)
            ff.av_samples_set_silence(f->data, 0, f->nb_samples, 1, v->aenc->sample_fmt);
        ff.av_audio_fifo_read(v->fifo, reinterpret_cast<void**>(f->data), take);
        f->pts = v->samples_out;
        v->samples_out += f->nb_samples;
        encode(v, v->aenc, v->astream, f);
    }
}

// Machine samples through the resampler (or its end, with samples null) into the FIFO.
void sound_feed(VideoCapture* v, const int16_t* samples, size_t n)
{
    if (v->failed)
        return;
    const int room = ff.swr_get_out_samples(v->resample, int(n));
    if (room > 0 && ff.av_audio_fifo_realloc(v->fifo, ff.av_audio_fifo_size(v->fifo) + room) < 0) {
        fail(v, "out of memory");
        return;
    }
    uint8_t** planes = nullptr;
    int linesize = 0;
    if (room > 0 && ff.av_samples_alloc_array_and_samples(&planes, &linesize, 1, room,
                                                       v->aenc->sample_fmt, 0) < 0) {
        fail(v, "out of memory");
        return;
    }
    const uint8_t* in = reinterpret_cast<const uint8_t*>(samples);
    const int made = room > 0 ? ff.swr_convert(v->resample, planes, room, samples ? &in : nullptr,
                                            int(n))
                              : 0;
    if (made > 0)
        ff.av_audio_fifo_write(v->fifo, reinterpret_cast<void**>(planes), made);
    if (planes) {
        ff.av_freep(&planes[0]);
        ff.av_freep(&planes);
    }
    if (made < 0)
        fail(v, "the resampler failed: " + av_error_text(made));
    v->samples_in += samples ? n : 0;
    sound_encode(v, false);
}

// Pass on the pending sound that falls within the frames made so far.
void sound_flush(VideoCapture* v)
{
    const uint64_t limit = video_samples_for_frames(v->frames, v->sound_rate);
    const uint64_t room = limit > v->samples_in ? limit - v->samples_in : 0;
    const size_t n = size_t(std::min<uint64_t>(room, v->pending.size()));
    if (n > 0)
        sound_feed(v, v->pending.data(), n);
    v->pending.erase(v->pending.begin(), v->pending.begin() + std::ptrdiff_t(n));
}

// The palette colour of an RGB pixel of picture_render: each channel of the 16 colours is
// 00, 55, AA or FF, told apart by its top two bits.
uint8_t colour_of(const uint8_t* p)
{
    static const struct Table {
        uint8_t index[64] = {};
        Table()
        {
            for (int c = 0; c < 16; c++) {
                const uint8_t* rgb = picture_palette[c];
                index[(rgb[0] >> 6) << 4 | (rgb[1] >> 6) << 2 | rgb[2] >> 6] = uint8_t(c);
            }
        }
    } table;
    return table.index[(p[0] >> 6) << 4 | (p[1] >> 6) << 2 | p[2] >> 6];
}

// The 16 colours in the YUV formats' BT.601 limited range, chroma doubled (summed over
// two pixels, halved after the second pair).
struct Yuv {
    uint8_t y;
    int u, v;
};
const Yuv* yuv_palette()
{
    static const struct Table {
        Yuv colour[16];
        Table()
        {
            for (int c = 0; c < 16; c++) {
                const double r = picture_palette[c][0], g = picture_palette[c][1],
                             b = picture_palette[c][2];
                colour[c].y = uint8_t(16.5 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
                colour[c].u = int(128.5 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
                colour[c].v = int(128.5 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
            }
        }
    } table;
    return table.colour;
}

// Make the frame from the shown picture, nearest-neighbour: output pixel (x, y) shows
// source pixel (x * source width / width, y * source height / height), so each source
// pixel is a solid block of whole pixels.
void picture_make(VideoCapture* v)
{
    if (ff.av_frame_make_writable(v->picture) < 0) {
        fail(v, "out of memory");
        return;
    }
    AVFrame* f = v->picture;
    const int pw = std::max(v->picture_w, 1), ph = std::max(v->picture_h, 1);
    // Nothing shown yet: black.
    if (v->picture_w == 0)
        std::fill(v->index.begin(), v->index.end(), 0);
    std::vector<int> column(size_t(v->width));
    for (int x = 0; x < v->width; x++)
        column[size_t(x)] = x * pw / v->width;
    uint8_t* line = v->index.data() + size_t(pw) * ph;  // one scaled row of colours
    int line_of = -1;                                   // the source row it holds
    // True when the row differs from the last one made (the same source row repeats).
    auto scaled_row = [&](int y) {
        const int sy = y * ph / v->height;
        if (sy == line_of)
            return false;
        line_of = sy;
        const uint8_t* row = v->index.data() + size_t(sy) * pw;
        for (int x = 0; x < v->width; x++)
            line[x] = row[column[size_t(x)]];
        return true;
    };
    if (v->picture_w > 0) {
        for (int i = 0; i < pw * ph; i++)
            v->index[size_t(i)] = colour_of(&v->rgb[size_t(i) * 3]);
    }
    if (v->format->pixels == AV_PIX_FMT_0RGB32) {
        for (int y = 0; y < v->height; y++) {
            uint32_t* out = reinterpret_cast<uint32_t*>(f->data[0] + size_t(y) * f->linesize[0]);
            if (!scaled_row(y)) {
                std::memcpy(out, f->data[0] + size_t(y - 1) * f->linesize[0], size_t(v->width) * 4);
                continue;
            }
            for (int x = 0; x < v->width; x++) {
                const uint8_t* p = picture_palette[line[x]];
                out[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        return;
    }
    // 4:2:0: each chroma sample the mean of its 2x2 pixels.
    const Yuv* yuv = yuv_palette();
    std::vector<int> u(size_t(v->width / 2)), w(size_t(v->width / 2));
    for (int y = 0; y < v->height; y++) {
        const bool fresh = scaled_row(y);
        uint8_t* luma = f->data[0] + size_t(y) * f->linesize[0];
        if (y % 2 == 0) {
            std::fill(u.begin(), u.end(), 0);
            std::fill(w.begin(), w.end(), 0);
        }
        if (fresh) {
            for (int x = 0; x < v->width; x++)
                luma[x] = yuv[line[x]].y;
        } else {
            std::memcpy(luma, luma - f->linesize[0], size_t(v->width));
        }
        for (int x = 0; x < v->width; x += 2) {
            const Yuv& a = yuv[line[x]];
            const Yuv& b = yuv[line[x + 1]];
            u[size_t(x / 2)] += a.u + b.u;
            w[size_t(x / 2)] += a.v + b.v;
        }
        if (y % 2 == 1) {
            uint8_t* cb = f->data[1] + size_t(y / 2) * f->linesize[1];
            uint8_t* cr = f->data[2] + size_t(y / 2) * f->linesize[2];
            for (int x = 0; x < v->width / 2; x++) {
                cb[x] = uint8_t((u[size_t(x)] + 2) / 4);
                cr[x] = uint8_t((w[size_t(x)] + 2) / 4);
            }
        }
    }
}

bool video_stream_open(VideoCapture* v, std::string* error)
{
    const AVCodec* codec = ff.avcodec_find_encoder_by_name(v->format->video_codec);
    if (!codec) {
        *error = std::string("this FFmpeg has no ") + v->format->video_codec + " encoder";
        return false;
    }
    v->vstream = ff.avformat_new_stream(v->mux, nullptr);
    v->venc = ff.avcodec_alloc_context3(codec);
    if (!v->vstream || !v->venc) {
        *error = "out of memory";
        return false;
    }
    AVCodecContext* c = v->venc;
    c->width = v->width;
    c->height = v->height;
    c->pix_fmt = v->format->pixels;
    // One frame is 262 lines of 912 crystal periods: the PCjr's exact rate.
    ff.av_reduce(&c->time_base.num, &c->time_base.den, int64_t(MACHINE_FRAME_PERIODS),
              int64_t(MACHINE_CRYSTAL_HZ), INT32_MAX);
    c->framerate = av_inv_q(c->time_base);
    c->sample_aspect_ratio = AVRational{1, 1};
    c->gop_size = 600;  // a key frame every ten seconds or so, for seeking
    if (v->format->pixels == AV_PIX_FMT_YUV420P) {
        c->colorspace = AVCOL_SPC_BT470BG;
        c->color_primaries = AVCOL_PRI_BT470BG;
        c->color_trc = AVCOL_TRC_GAMMA22;
        c->color_range = AVCOL_RANGE_MPEG;
    }
    AVDictionary* opts = nullptr;
    if (std::strcmp(v->format->video_codec, "libx264") == 0) {
        // Fast enough for a replay at many times real time; the picture is flat colour.
        ff.av_dict_set(&opts, "preset", "ultrafast", 0);
        ff.av_dict_set(&opts, "tune", "animation", 0);
        ff.av_dict_set(&opts, "crf", "18", 0);
        // No B-frames: a fragmented MP4 starts its video at the first frame shown, so a
        // reordering delay would show every picture late against the sound.
        c->max_b_frames = 0;
    } else if (std::strcmp(v->format->video_codec, "libvpx-vp9") == 0) {
        ff.av_dict_set(&opts, "deadline", "realtime", 0);
        ff.av_dict_set(&opts, "cpu-used", "8", 0);
        ff.av_dict_set(&opts, "row-mt", "1", 0);
        ff.av_dict_set(&opts, "crf", "30", 0);
        ff.av_dict_set(&opts, "b", "0", 0);
    } else {
        ff.av_dict_set(&opts, "level", "3", 0);
        ff.av_dict_set(&opts, "slicecrc", "1", 0);
    }
    if (v->mux->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = ff.avcodec_open2(c, codec, &opts);
    ff.av_dict_free(&opts);
    if (r < 0) {
        *error = std::string("cannot start the ") + v->format->video_codec +
                 " encoder: " + av_error_text(r);
        return false;
    }
    ff.avcodec_parameters_from_context(v->vstream->codecpar, c);
    v->vstream->time_base = c->time_base;
    v->vstream->avg_frame_rate = c->framerate;
    v->vstream->r_frame_rate = c->framerate;

    v->picture = ff.av_frame_alloc();
    if (!v->picture) {
        *error = "out of memory";
        return false;
    }
    v->picture->format = c->pix_fmt;
    v->picture->width = c->width;
    v->picture->height = c->height;
    if (ff.av_frame_get_buffer(v->picture, 0) < 0) {
        *error = "out of memory";
        return false;
    }
    // The picture's colours, then one scaled row.
    v->index.resize(size_t(PICTURE_MAX_W) * PICTURE_MAX_H + size_t(v->width));
    return true;
}

bool audio_stream_open(VideoCapture* v, std::string* error)
{
    const AVCodec* codec = ff.avcodec_find_encoder_by_name(v->format->audio_codec);
    if (!codec) {
        *error = std::string("this FFmpeg has no ") + v->format->audio_codec + " encoder";
        return false;
    }
    v->astream = ff.avformat_new_stream(v->mux, nullptr);
    v->aenc = ff.avcodec_alloc_context3(codec);
    if (!v->astream || !v->aenc) {
        *error = "out of memory";
        return false;
    }
    AVCodecContext* c = v->aenc;
    const uint32_t rate = v->format->audio_rate ? v->format->audio_rate : v->sound_rate;
    c->sample_rate = int(rate);
    c->time_base = AVRational{1, int(rate)};
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    ff.av_channel_layout_copy(&c->ch_layout, &mono);
    // The encoder's first sample format; 16-bit when it takes it (FLAC keeps it whole).
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; f++) {
        if (*f == AV_SAMPLE_FMT_S16)
            c->sample_fmt = AV_SAMPLE_FMT_S16;
    }
    if (v->format->audio_bitrate)
        c->bit_rate = v->format->audio_bitrate;
    if (v->mux->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    // FFmpeg's AAC encoder's default search costs more than the whole picture's encoding.
    if (std::strcmp(v->format->audio_codec, "aac") == 0)
        ff.av_dict_set(&opts, "aac_coder", "fast", 0);
    const int r = ff.avcodec_open2(c, codec, &opts);
    ff.av_dict_free(&opts);
    if (r < 0) {
        *error = std::string("cannot start the ") + v->format->audio_codec +
                 " encoder: " + av_error_text(r);
        return false;
    }
    ff.avcodec_parameters_from_context(v->astream->codecpar, c);
    v->astream->time_base = c->time_base;

    if (ff.swr_alloc_set_opts2(&v->resample, &c->ch_layout, c->sample_fmt, c->sample_rate, &mono,
                            AV_SAMPLE_FMT_S16, int(v->sound_rate), 0, nullptr) < 0 ||
        ff.swr_init(v->resample) < 0) {
        *error = "cannot convert the sound";
        return false;
    }
    v->fifo = ff.av_audio_fifo_alloc(c->sample_fmt, 1, 4096);
    v->sound = ff.av_frame_alloc();
    if (!v->fifo || !v->sound) {
        *error = "out of memory";
        return false;
    }
    return true;
}

void capture_free(VideoCapture* v)
{
    ff.avcodec_free_context(&v->venc);
    ff.avcodec_free_context(&v->aenc);
    ff.av_frame_free(&v->picture);
    ff.av_frame_free(&v->sound);
    ff.av_packet_free(&v->packet);
    ff.swr_free(&v->resample);
    if (v->fifo)
        ff.av_audio_fifo_free(v->fifo);
    if (v->io) {
        ff.av_freep(&v->io->buffer);
        ff.avio_context_free(&v->io);
    }
    if (v->mux)
        ff.avformat_free_context(v->mux);
    delete v;
}

}  // namespace

bool video_libraries_load(std::string* error)
{
    error->clear();
    if (!load.tried) {
        load.tried = true;
        load.loaded = libraries_open(error);
    }
    return load.loaded;
}

const char* video_libraries_packages()
{
    return VIDEO_PACKAGES;
}

bool video_format_known(const std::string& path)
{
    return format_of(path) != nullptr;
}

bool video_size_parse(const std::string& text, int* width, int* height, std::string* error)
{
    // Digits only, each number held at 4097 once past the largest size, so that no number
    // is long enough to wrap round to a size that fits.
    const auto number = [](const std::string& digits, int* value) {
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        int n = 0;
        for (char c : digits)
            n = std::min(n * 10 + (c - '0'), 4097);
        *value = n;
        return true;
    };
    const size_t x = text.find_first_of("xX");
    int w = 0, h = 0;
    const bool read = x != std::string::npos && number(text.substr(0, x), &w) &&
                      number(text.substr(x + 1), &h);
    if (!read || w < 2 || h < 2 || w > 4096 || h > 4096 || w % 2 || h % 2) {
        *error = "--video-size needs WIDTHxHEIGHT, even numbers from 2 to 4096 (such as 960x720), "
                 "not \"" + text + "\"";
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

uint64_t video_samples_for_frames(uint64_t frames, uint32_t rate)
{
    // Split so that the product stays in 64 bits for any run (an hour is ~216,000 frames).
    const uint64_t periods = frames * MACHINE_FRAME_PERIODS;
    return periods / MACHINE_CRYSTAL_HZ * rate + periods % MACHINE_CRYSTAL_HZ * rate /
                                                     MACHINE_CRYSTAL_HZ;
}

VideoCapture* video_open(const char* path, int width, int height, uint32_t sound_rate,
                         std::string* error)
{
    const VideoFormat* format = format_of(path);
    if (!format) {
        *error = "a video's name must end in .mp4, .webm or .mkv";
        return nullptr;
    }
    ff.av_log_set_level(AV_LOG_ERROR);
    VideoCapture* v = new VideoCapture;
    v->format = format;
    v->path = path;
    v->width = width;
    v->height = height;
    v->sound_rate = sound_rate;
    if (!atomic_file_open(&v->out, path)) {
        *error = std::strerror(v->out.error);
        delete v;
        return nullptr;
    }
    bool ok = ff.avformat_alloc_output_context2(&v->mux, nullptr, format->muxer, path) >= 0;
    constexpr int IO_BUFFER = 1 << 16;
    uint8_t* buffer = ok ? static_cast<uint8_t*>(ff.av_malloc(IO_BUFFER)) : nullptr;
    if (buffer) {
        const bool seekable = !atomic_file_direct(v->out);
        v->io = ff.avio_alloc_context(buffer, IO_BUFFER, 1, v, nullptr, io_write,
                                   seekable ? io_seek : nullptr);
        if (!v->io)
            ff.av_free(buffer);
        else
            v->io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    }
    v->packet = ff.av_packet_alloc();
    if (!ok || !v->io || !v->packet) {
        *error = "out of memory";
        video_discard(v);
        return nullptr;
    }
    v->mux->pb = v->io;
    v->mux->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (!video_stream_open(v, error) || !audio_stream_open(v, error)) {
        video_discard(v);
        return nullptr;
    }
    AVDictionary* opts = nullptr;
    // A fragmented MP4: a whole MP4's index is held in memory until the end (about 10 MB
    // more after half an hour), while a fragment's goes out with it, so a capture of any
    // length keeps the same memory; and a pipe or device cannot be seeked back to write
    // an index anyway.
    if (std::strcmp(format->muxer, "mp4") == 0)
        ff.av_dict_set(&opts, "movflags", "frag_keyframe+delay_moov+default_base_moof", 0);
    const int r = ff.avformat_write_header(v->mux, &opts);
    ff.av_dict_free(&opts);
    if (r < 0) {
        *error = v->out.error ? std::strerror(v->out.error) : av_error_text(r);
        video_discard(v);
        return nullptr;
    }
    return v;
}

void video_sound(VideoCapture* video, const int16_t* samples, size_t n)
{
    if (video->failed)
        return;
    video->pending.insert(video->pending.end(), samples, samples + n);
    sound_flush(video);
}

void video_frame(VideoCapture* video, const MachineDisplay& display)
{
    if (video->failed)
        return;
    if (picture_shown_update(&video->shown, display)) {
        int w = 0, h = 0;
        // A mode with no picture keeps the last one, as the window does.
        if (picture_render(display.mode, display.memory, video->rgb.data(), &w, &h)) {
            video->picture_w = w;
            video->picture_h = h;
            video->picture_fresh = true;
        }
    }
    if (video->picture_fresh) {
        picture_make(video);
        video->picture_fresh = false;
    }
    video->picture->pts = int64_t(video->frames);
    encode(video, video->venc, video->vstream, video->picture);
    video->frames++;
    sound_flush(video);
}

uint64_t video_frames(const VideoCapture* video)
{
    return video->frames;
}

bool video_close(VideoCapture* video, std::string* error)
{
    VideoCapture* v = video;
    // The sound to the end of the last frame, to the sample.
    sound_flush(v);
    const uint64_t limit = video_samples_for_frames(v->frames, v->sound_rate);
    static const int16_t silence[1024] = {};
    while (!v->failed && v->samples_in < limit)
        sound_feed(v, silence, size_t(std::min<uint64_t>(1024, limit - v->samples_in)));
    sound_feed(v, nullptr, 0);
    sound_encode(v, true);
    encode(v, v->venc, v->vstream, nullptr);
    encode(v, v->aenc, v->astream, nullptr);
    if (!v->failed) {
        const int r = ff.av_write_trailer(v->mux);
        if (r < 0)
            fail(v, v->out.error ? std::strerror(v->out.error) : av_error_text(r));
    }
    if (!v->failed)
        ff.avio_flush(v->io);
    if (!v->failed && v->out.error)
        fail(v, std::strerror(v->out.error));
    if (!atomic_file_commit(&v->out, !v->failed))
        fail(v, std::strerror(v->out.error));
    const bool ok = !v->failed;
    if (!ok)
        *error = v->error;
    capture_free(v);
    return ok;
}

void video_discard(VideoCapture* video)
{
    atomic_file_discard(&video->out);
    capture_free(video);
}
