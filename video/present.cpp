// The back buffer and background, the dirty list, its hand-over to the retrace interrupt,
// the rectangle copy and the statistics of the presents.
#include "video/present.h"

#include <cstring>

#include "platform/pc.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

// Ticks a queued copy may wait for the interrupt before the copies go back to polling.
constexpr uint32_t COPY_TIMEOUT_TICKS = 3;
constexpr uint16_t STRATEGY_LAST_FIT = 2;

// A pixel rectangle, inclusive corners.
struct PixelBox {
    int x0, y0, x1, y1;
};

// The presents' process-wide state. The queue and its count, and irq_copies, are shared
// with the retrace interrupt; the count is the hand-over.
struct PresentState {
    FrameBuffer back;
    FrameBuffer background;
    DirtyRect list[DIRTY_MAX];
    int list_count;
    int box_active;
    PixelBox box;
    DirtyRect queue[DIRTY_MAX];
    volatile uint16_t queue_count;
    PresentStats stats;
    int initialised;
    int copies_in_retrace;
    int exit_registered;
};

PresentState state;

// The top row of a rectangle, read back from its offset and bank.
int rect_top(const DirtyRect& r)
{
    return ((r.offset & 0x1FFF) / ROW_BYTES) * 4 + r.bank;
}

// The pixel extent a rectangle covers, widened to whole bytes.
PixelBox rect_extent(const DirtyRect& r)
{
    const int y0 = rect_top(r);
    const int x0 = ((r.offset & 0x1FFF) % ROW_BYTES) * 2;
    return {x0, y0, x0 + 2 * r.bytes - 1, y0 + r.rows - 1};
}

// Clip a rectangle to the screen; false when nothing of it is left.
bool clip(PixelBox* b)
{
    if (b->x0 < 0)
        b->x0 = 0;
    if (b->y0 < 0)
        b->y0 = 0;
    if (b->x1 > SCREEN_W - 1)
        b->x1 = SCREEN_W - 1;
    if (b->y1 > SCREEN_H - 1)
        b->y1 = SCREEN_H - 1;
    return b->x0 <= b->x1 && b->y0 <= b->y1;
}

// The DirtyRect of a clipped pixel rectangle.
DirtyRect box_rect(const PixelBox& b)
{
    return dirty_rect_of(static_cast<int16_t>(b.x0), static_cast<int16_t>(b.y0),
                   static_cast<int16_t>(b.x1 - b.x0 + 1), static_cast<int16_t>(b.y1 - b.y0 + 1));
}

// Grow a box to take another in.
void box_grow(PixelBox* box, const PixelBox& b)
{
    if (b.x0 < box->x0)
        box->x0 = b.x0;
    if (b.y0 < box->y0)
        box->y0 = b.y0;
    if (b.x1 > box->x1)
        box->x1 = b.x1;
    if (b.y1 > box->y1)
        box->y1 = b.y1;
}

// dirty_add on int corners, so that callers' sums cannot wrap 16 bits before clipping.
void dirty_add_box(PixelBox b)
{
    if (!clip(&b))
        return;
    if (state.box_active) {
        box_grow(&state.box, b);
        return;
    }
    if (state.list_count == DIRTY_MAX) {
        state.box = b;
        for (int k = 0; k < DIRTY_MAX; ++k)
            box_grow(&state.box, rect_extent(state.list[k]));
        state.box_active = 1;
        state.stats.merges++;
        return;
    }
    state.list[state.list_count++] = box_rect(b);
}

// Stable insertion sort of the dirty list by top row, so copies run top to bottom.
void list_sort()
{
    for (int k = 1; k < state.list_count; ++k) {
        const DirtyRect r = state.list[k];
        const int top = rect_top(r);
        int j = k;
        while (j > 0 && rect_top(state.list[j - 1]) > top) {
            state.list[j] = state.list[j - 1];
            --j;
        }
        state.list[j] = r;
    }
}

// Copy a list from the back buffer onto the screen, if the screen has been resolved.
void copy_to_screen(const DirtyRect* list, int n)
{
    const FrameBuffer screen = screen_handle();
    if (screen == SCREEN_UNRESOLVED || screen == 0 || state.back == 0)
        return;
    rect_copy(screen, state.back, list, n);
}

// Second retrace hook: copy the queued list, all of it, in this retrace.
void copy_in_retrace()
{
    const uint16_t n = state.queue_count;
    if (n == 0)
        return;
    copy_to_screen(state.queue, n);
    state.stats.irq_copies++;
    state.queue_count = 0;
}

}  // namespace

void rect_copy(FrameBuffer dst, FrameBuffer src, const DirtyRect* list, int n)
{
    if (n <= 0 || dst == 0 || src == 0)
        return;
    uint8_t* const d = mem_ptr(dst);
    const uint8_t* const s = mem_ptr(src);
    for (int k = 0; k < n; ++k) {
        const DirtyRect& r = list[k];
        uint16_t p = r.offset;
        unsigned bank = r.bank & 3;
        for (unsigned row = 0; row < r.rows; ++row) {
            // A rectangle that reaches past the buffer is a caller's fault; stop at its
            // end rather than write into whatever follows.
            if (p + r.bytes > FRAME_BYTES)
                break;
            std::memmove(d + p, s + p, r.bytes);
            p = static_cast<uint16_t>(p + row_step[bank]);
            bank = (bank + 1) & 3;
        }
    }
}

DirtyRect dirty_rect_of(int16_t x, int16_t y, int16_t w, int16_t h)
{
    return {rect_offset(x, y), static_cast<uint16_t>(y & 3), static_cast<uint16_t>(h),
            rect_bytes(x, static_cast<int16_t>(x + w - 1))};
}

int present_init()
{
    if (state.initialised)
        return 0;
    const uint16_t saved_strategy = dos_strategy_get();
    dos_strategy_set(STRATEGY_LAST_FIT);
    uint16_t below = 0;
    const FrameBuffer back = buffer_alloc(&below);
    const FrameBuffer background = buffer_alloc();
    dos_strategy_set(saved_strategy);
    if (back == 0 || background == 0) {
        dos_printf("FATAL: DOS has no room for the two 32 KB frame buffers.\n");
        buffer_free(back);
        buffer_free(background);
        state.back = 0;
        state.background = 0;
        return -1;
    }
    state.back = back;
    state.background = background;
    if (below)
        dos_printf("Note: the back buffer is below 128 KB (segment %04X): slower drawing.\n", back);
    state.stats = PresentStats{};
    state.list_count = 0;
    state.box_active = 0;
    state.queue_count = 0;
    state.initialised = 1;
    if (!state.exit_registered) {
        dos_atexit(present_shutdown);
        state.exit_registered = 1;
    }
    retrace_copy_enable();
    return 0;
}

void present_shutdown()
{
    if (!state.initialised)
        return;
    if (state.copies_in_retrace) {
        present_wait();
        retrace_set_second_hook(nullptr);
        state.copies_in_retrace = 0;
    }
    buffer_free(state.back);
    buffer_free(state.background);
    state.back = 0;
    state.background = 0;
    state.initialised = 0;
}

void retrace_copy_enable()
{
    if (state.copies_in_retrace || !state.initialised || !retrace_installed())
        return;
    retrace_set_second_hook(copy_in_retrace);
    state.copies_in_retrace = 1;
}

FrameBuffer back_buffer_handle()
{
    return state.back;
}

FrameBuffer background_handle()
{
    return state.background;
}

const PresentStats& present_stats()
{
    return state.stats;
}

void dirty_add(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
{
    dirty_add_box({x0, y0, x1, y1});
}

void dirty_add_size(int16_t x, int16_t y, int16_t w, int16_t h)
{
    dirty_add_box({x, y, x + w - 1, y + h - 1});
}

void frame_restore(int16_t x, int16_t y, int16_t w, int16_t h)
{
    PixelBox b = {x, y, x + w - 1, y + h - 1};
    if (!clip(&b))
        return;
    const DirtyRect r = box_rect(b);
    rect_copy(state.back, state.background, &r, 1);
    dirty_add_box(b);
}

void frame_restore_all()
{
    frame_copy(state.back, state.background);
}

int present()
{
    if (state.list_count == 0 && !state.box_active)
        return 0;
    if (state.copies_in_retrace && state.queue_count != 0) {
        state.stats.waits++;
        present_wait();
    }
    if (state.box_active) {
        state.box_active = 0;
        state.list_count = 0;
        dirty_add_box(state.box);
    }
    list_sort();
    // Summed in 32 bits; the 16-bit peak saturates instead of wrapping.
    uint32_t bytes = 0;
    for (int k = 0; k < state.list_count; ++k)
        bytes += uint32_t{state.list[k].rows} * state.list[k].bytes;
    PresentStats& st = state.stats;
    st.presents++;
    st.bytes_total += bytes;
    const uint16_t bytes16 = bytes > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(bytes);
    if (bytes16 > st.peak_bytes)
        st.peak_bytes = bytes16;
    if (state.list_count > st.peak_rects)
        st.peak_rects = static_cast<uint16_t>(state.list_count);
    if (state.copies_in_retrace) {
        std::memcpy(state.queue, state.list, sizeof(DirtyRect) * state.list_count);
        // This one store hands the queue to the interrupt.
        state.queue_count = static_cast<uint16_t>(state.list_count);
    } else {
        retrace_poll_wait();
        copy_to_screen(state.list, state.list_count);
        st.polled_copies++;
    }
    state.list_count = 0;
    return 0;
}

void present_all()
{
    const uint16_t peak_bytes = state.stats.peak_bytes;
    const uint16_t peak_rects = state.stats.peak_rects;
    state.list_count = 0;
    state.box_active = 0;
    dirty_add(0, 0, SCREEN_W - 1, SCREEN_H - 1);
    present();
    present_wait();
    state.stats.peak_bytes = peak_bytes;
    state.stats.peak_rects = peak_rects;
}

void present_wait()
{
    if (!state.copies_in_retrace)
        return;
    const uint32_t t0 = ticks_now();
    while (state.queue_count != 0) {
        if (ticks_since(t0) > COPY_TIMEOUT_TICKS) {
            // The interrupt is taken to be absent: copies leave the retrace for good.
            retrace_set_second_hook(nullptr);
            state.copies_in_retrace = 0;
            // Re-read: the interrupt may have taken the queue just before the hook went.
            const uint16_t n = state.queue_count;
            if (n != 0) {
                retrace_poll_wait();
                copy_to_screen(state.queue, n);
                state.stats.polled_copies++;
                state.queue_count = 0;
            }
            return;
        }
        cpu_halt();
    }
}

void present_report()
{
    const PresentStats& st = state.stats;
    const unsigned mean = st.presents ? static_cast<unsigned>(st.bytes_total / st.presents) : 0;
    dos_printf("Frame copies: %u in IRQ5, %u polled; %lu bytes in %u presents\n",
               unsigned{st.irq_copies}, unsigned{st.polled_copies},
               static_cast<unsigned long>(st.bytes_total), unsigned{st.presents});
    dos_printf("(mean %u bytes, peak %u bytes in %u rectangles, %u lists merged,\n", mean,
               unsigned{st.peak_bytes}, unsigned{st.peak_rects}, unsigned{st.merges});
    dos_printf("%u presents waited for the previous copy).\n", unsigned{st.waits});
    dos_printf("At 4.5 us a byte the peak copy is about %lu us.\n",
               static_cast<unsigned long>(uint32_t{st.peak_bytes} * 45 / 10));
}

int dirty_count()
{
    return state.list_count;
}

const DirtyRect* dirty_list()
{
    return state.list;
}

int present_copy_queue_count()
{
    return state.queue_count;
}

const DirtyRect* present_copy_queue()
{
    return state.queue;
}

int present_dirty_overflowed()
{
    return state.box_active;
}

void present_reset()
{
    state.back = 0;
    state.background = 0;
    state.list_count = 0;
    state.box_active = 0;
    state.box = PixelBox{};
    state.queue_count = 0;
    state.stats = PresentStats{};
    state.initialised = 0;
    state.copies_in_retrace = 0;
    state.exit_registered = 0;
}
