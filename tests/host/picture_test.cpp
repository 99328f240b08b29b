/*
 * Checks the picture code in both directions: video memory built by hand is turned into RGB pixels
 * and compared with a colour table and the ROM font, and a rendered picture is written as a PNG
 * and decoded again with libpng. The tests go through render, which supplies the output buffer,
 * and look at single pixels with at or whole text cells with expect_cell. The PNG tests also count
 * the files in a scratch folder, so a leftover from a failed or finished write shows up. The
 * full-disk case runs in a forked child, because its file size limit must not reach the test
 * process.
 */
#include "platform/host/picture.h"

#include "platform/machine/font.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <unistd.h>
#include <vector>

#include "tests/support/scratch.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Written out here rather than taken from picture_palette, so the pixel checks do not depend on
// the table under test. The index is the pixel or attribute nibble; entry 6 is brown, with green
// at 0x55 instead of 0xAA.
constexpr Rgb kColour[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Rows follow each other without padding, three bytes a pixel: x 20, y 100 at width 320 starts at
// byte (100 * 320 + 20) * 3 = 96060. The width must be that of the rendered mode, and nothing
// checks the range.
Rgb at(const std::vector<uint8_t>& rgb, int width, int x, int y)
{
    const uint8_t* p = &rgb[(y * width + x) * 3];
    return {p[0], p[1], p[2]};
}

// The buffer starts as 0x77, a value no palette component has (they are 00, 55, AA and FF), so an
// untouched byte can be told from a drawn one.
struct Rendered {
    bool ok;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(PICTURE_MAX_BYTES, 0x77);
};

// picture_render gets only a pointer to the memory, no length, so the caller must pass as much as
// the mode reads.
Rendered render(uint8_t mode, const std::vector<uint8_t>& memory)
{
    Rendered r;
    r.ok = picture_render(mode, memory.data(), r.rgb.data(), &r.width, &r.height);
    return r;
}

// The pixels of one text cell against the font's glyph in the cell's two colours.
void expect_cell(const Rendered& r, int col, int row, uint8_t ch, int fg, int bg)
{
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            // The glyph's leftmost pixel is the high bit of its row byte. A failed ASSERT leaves
            // this helper at the first wrong pixel, but the calling test goes on to its next cell.
            bool lit = rom_font[ch][gy] & (0x80 >> gx);
            ASSERT_EQ(at(r.rgb, r.width, col * 8 + gx, row * 8 + gy), kColour[lit ? fg : bg])
                << "char " << int(ch) << " pixel " << gx << "," << gy;
        }
}

bool png_read(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a read error by jumping back here. png, info and f are set before this point
    // and not changed after it, so they still hold good values for the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    *w = static_cast<int>(png_get_image_width(png, info));
    *h = static_cast<int>(png_get_image_height(png, info));
    bool rgb8 =
        png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8;
    rgb->assign(static_cast<size_t>(*w) * *h * 3, 0);
    for (int y = 0; y < *h; ++y)
        png_read_row(png, rgb->data() + static_cast<size_t>(y) * *w * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return rgb8;
}

}  // namespace

TEST(PictureRender, PaletteIsThePcjrsSixteenColours)
{
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ((Rgb{picture_palette[c][0], picture_palette[c][1], picture_palette[c][2]}),
                  kColour[c])
            << c;
}

TEST(PictureRender, GraphicsModeReadsTheFourBanksLeftPixelInTheHighNibble)
{
    std::vector<uint8_t> mem(32768, 0);
    mem[0] = 0x1E;                       // y 0: x 0 blue, x 1 yellow
    mem[0x2000 + 1] = 0x40;              // y 1: x 2 red
    mem[0x4000 + 159] = 0x0F;            // y 2: x 319 white
    mem[0x6000 + 49 * 160 + 80] = 0xC6;  // y 199: x 160 light red, x 161 brown
    mem[0x0000 + 25 * 160 + 10] = 0x20;  // y 100: x 20 green
    Rendered r = render(0x09, mem);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 200);
    EXPECT_EQ(at(r.rgb, 320, 0, 0), kColour[1]);
    EXPECT_EQ(at(r.rgb, 320, 1, 0), kColour[14]);
    EXPECT_EQ(at(r.rgb, 320, 2, 1), kColour[4]);
    EXPECT_EQ(at(r.rgb, 320, 3, 1), kColour[0]);
    EXPECT_EQ(at(r.rgb, 320, 319, 2), kColour[15]);
    EXPECT_EQ(at(r.rgb, 320, 160, 199), kColour[12]);
    EXPECT_EQ(at(r.rgb, 320, 161, 199), kColour[6]);
    EXPECT_EQ(at(r.rgb, 320, 20, 100), kColour[2]);
    EXPECT_EQ(at(r.rgb, 320, 20, 101), kColour[0]);
    EXPECT_EQ(at(r.rgb, 320, 5, 5), kColour[0]);
    EXPECT_TRUE(render(0x89, mem).ok) << "bit 7 of the mode is ignored";
}

TEST(PictureRender, TextModesDrawCellsWithTheRomFontAndTheirAttribute)
{
    // 80 columns by 25 rows, two bytes a cell: the character, then its attribute.
    std::vector<uint8_t> mem(4000, 0);
    for (size_t i = 0; i < mem.size(); i += 2) {
        mem[i] = ' ';
        mem[i + 1] = 0x07;
    }
    // columns sets the length of a row in memory, so it must match the mode rendered next: 80 for
    // mode 3, 40 for mode 1.
    auto put = [&](int columns, int col, int row, uint8_t ch, uint8_t attr) {
        mem[(row * columns + col) * 2] = ch;
        mem[(row * columns + col) * 2 + 1] = attr;
    };
    put(80, 0, 0, 'A', 0x1E);    // yellow on blue
    put(80, 79, 24, 27, 0x0C);   // left arrow, light red on black
    // The background is bits 4 to 6 only: 0xCF gives 4 (red) and not 12, with foreground 15.
    put(80, 40, 12, 'g', 0xCF);  // blink bit set: white on red, not blinking
    put(80, 1, 0, 0xB0, 0x2F);   // not in the font: a blank green cell
    Rendered r = render(0x03, mem);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 200);
    expect_cell(r, 0, 0, 'A', 14, 1);
    expect_cell(r, 79, 24, 27, 12, 0);
    expect_cell(r, 40, 12, 'g', 15, 4);
    expect_cell(r, 1, 0, ' ', 15, 2);
    expect_cell(r, 2, 0, ' ', 7, 0);

    // The same memory is used again with shorter rows: cell 39,24 is now at byte (24 * 40 + 39) *
    // 2 = 1998, and the '1' replaces the earlier 'A'.
    put(40, 39, 24, 'Z', 0x70);  // black on light grey, bottom right of 40x25
    put(40, 0, 0, '1', 0x0A);
    r = render(0x01, mem);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 320);
    expect_cell(r, 39, 24, 'Z', 0, 7);
    expect_cell(r, 0, 0, '1', 10, 0);
}

TEST(PictureRender, OtherModesAreRefusedAndNothingIsDrawn)
{
    std::vector<uint8_t> mem(32768, 0x11);
    Rendered r = render(0x04, mem);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.rgb[0], 0x77);
}

TEST(PngWrite, WritesAPngThatReadsBackPixelForPixel)
{
    const ScratchDir scratch("png");
    const std::string dir = scratch.path;
    std::vector<uint8_t> mem(32768);
    // 37 is odd, so each run of 256 bytes holds 256 different values, and the added high byte
    // shifts the next run. Misplaced rows or pixels are then unlikely to compare equal.
    for (size_t i = 0; i < mem.size(); ++i)
        mem[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    Rendered r = render(0x09, mem);
    ASSERT_TRUE(r.ok);
    std::string path = dir + "/shot.png";
    ASSERT_TRUE(png_write(path.c_str(), r.rgb.data(), r.width, r.height));
    int w = 0, h = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(png_read(path, &w, &h, &back));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    // The range compared is that of back, 320 * 200 * 3 = 192000 bytes, because r.rgb has the
    // fixed size PICTURE_MAX_BYTES whatever the mode.
    EXPECT_TRUE(std::equal(back.begin(), back.end(), r.rgb.begin()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left";

    EXPECT_FALSE(png_write((dir + "/no/such/folder.png").c_str(), r.rgb.data(), 320, 200));
    EXPECT_FALSE(png_write((dir + "/zero.png").c_str(), r.rgb.data(), 0, 200));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
}

// Through the writer as the shot saver uses it: a disk that fills up while the picture is
// written leaves the old file whole and says why; a folder in its place is refused.
TEST(PngWrite, AFullDiskOrAFolderLeavesWhatWasThereAndSaysWhy)
{
    const ScratchDir dir("png");
    std::vector<uint8_t> mem(32768);
    for (size_t i = 0; i < mem.size(); ++i)
        mem[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    const Rendered r = render(0x09, mem);
    ASSERT_TRUE(r.ok);
    const std::string path = dir / "shot.png";
    {
        std::ofstream(path) << "old picture";
    }
    // Flushed before the fork so that the child holds no copy of pending output. The child leaves
    // through _exit, which runs no destructors or exit handlers of the test process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ would kill the child at the limit; ignored, it lets the write fail
        // with EFBIG instead. The limit has to stay below the size of the PNG for the write to
        // fail.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small = {2000, 2000};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            _exit(77);
        errno = 0;
        _exit(!png_write(path.c_str(), r.rgb.data(), r.width, r.height) && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 77) << "cannot limit the file size here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "fails, with EFBIG as the cause";
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old picture");

    std::filesystem::create_directory(dir / "folder.png");
    errno = 0;
    EXPECT_FALSE(png_write((dir / "folder.png").c_str(), r.rgb.data(), r.width, r.height));
    EXPECT_EQ(errno, EISDIR);
    // The two entries are shot.png and folder.png. The child wrote in this folder too, so the
    // count covers its failed write as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              2)
        << "no temporary file left";
}
