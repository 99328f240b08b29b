// The text screen helpers: cells written where asked and nowhere else, and the key poll.
#include <cstring>
#include <string>

#include "input/text.h"
#include "screen_fixture.h"

namespace {

// A row's text: `text` from `column` on, then `count` times `fill`.
std::string at_column(int column, const char* text, int count = 0, char fill = '-')
{
    // The cast would turn a negative column into a huge size, so callers pass 0 or more. With
    // column 19, "+" and 60 fills the result is 19 + 1 + 60 = 80 characters, a row filled to its
    // last column.
    std::string row(static_cast<size_t>(column), ' ');
    row.append(text);
    row.append(static_cast<size_t>(count), fill);
    return row;
}

// `edge`, `width` times `fill`, `edge`.
std::string framed(char edge, char fill, int width)
{
    // The width counts only the fill between the edges: 78 gives a string of 80.
    std::string row(1, edge);
    row.append(static_cast<size_t>(width), fill);
    row.push_back(edge);
    return row;
}

class TextHelpers : public ScreenTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the reset already writes to the screen it prepares.
        ScreenTest::SetUp();
        text_screen_reset();
    }

    // The whole 16 KB text page, to show that nothing beyond a helper's cells changed.
    static std::string page()
    {
        // The length is given outright because the page may hold zero bytes, which would end a C
        // string early. The result is a copy, so it still shows the old page after later writes.
        return std::string(reinterpret_cast<const char*>(machine_display().memory), 16384);
    }

    // A page with only these cells changed from `before`.
    static std::string with_cells(std::string before, int row, int column, const std::string& text,
                                  uint8_t attribute)
    {
        // Empty text changes nothing, which is how the "writes nothing" cases expect an untouched
        // page.
        for (size_t i = 0; i < text.size(); ++i) {
            // A cell is two bytes, the character and then its attribute. Row 7, column 75 is cell
            // 635, so its character is byte 1270 and its attribute byte 1271.
            const size_t at = (row * 80 + column + i) * 2;
            before[at] = text[i];
            before[at + 1] = static_cast<char>(attribute);
        }
        return before;
    }
};

TEST_F(TextHelpers, ResetSetsMode3ClearsTheScreenAndHidesTheCursor)
{
    // Row 5 gets text and another attribute first, so a reset that left either behind would fail.
    text_line(5, "something", TEXT_ERROR);
    text_screen_reset();
    const TextScreen s = text_screen_read();
    EXPECT_EQ(s.mode, 3);
    for (int r = 0; r < 25; ++r) {
        EXPECT_EQ(s.row(r), "") << r;
        EXPECT_TRUE(s.row_attr_is(r, 0x07)) << r;
    }
    // The high byte, 0x20, is the cursor's start line with bit 5 set, which turns the cursor off.
    EXPECT_EQ(peek16(0x40, 0x60), 0x2000) << "cursor shape";
}

TEST_F(TextHelpers, PutAndLineWriteOnlyTheirCells)
{
    const struct {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so each case spells out
        // its own arguments.
        void (*write)();
        int row, column;
        std::string cells;  // what lands there, with the attribute below
        uint8_t attribute;
        // clang-format off
    } cases[] = {
        {"a line of 100 characters keeps its first 80",
         [] { text_line(3, std::string(100, 'x').c_str(), 0x0F); }, 3, 0, std::string(80, 'x'), 0x0F},
        {"an empty line is 80 spaces in its attribute", [] { text_line(24, "", 0x08); }, 24, 0,
         std::string(80, ' '), 0x08},
        {"a short line is padded", [] { text_line(0, "Title", 0x0C); }, 0, 0,
         at_column(0, "Title", 75, ' '), 0x0C},
        {"put at column 75 writes 5 of 10 and stops", [] { text_put(7, 75, "0123456789", 0x0A); }, 7,
         75, "01234", 0x0A},
        {"put in the middle of a row", [] { text_put(12, 30, "mid", 0x07); }, 12, 30, "mid", 0x07},
        {"put at row 25 writes nothing", [] { text_put(25, 0, "no", 0x0F); }, 0, 0, "", 0},
        {"put at row -1 writes nothing", [] { text_put(-1, 0, "no", 0x0F); }, 0, 0, "", 0},
        {"put at column -1 writes nothing", [] { text_put(3, -1, "no", 0x0F); }, 0, 0, "", 0},
        {"put at column 80 writes nothing", [] { text_put(3, 80, "no", 0x0F); }, 0, 0, "", 0},
        {"a line at row 25 writes nothing", [] { text_line(25, "no", 0x0F); }, 0, 0, "", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A page full of a pattern, so a cell written in error shows.
        for (int r = 0; r < 25; ++r)
            text_line(r, std::string(80, '#').c_str(), 0x01);
        // Taken after the refill, so the pattern is the baseline and no case sees the cells of the
        // one before. No case writes '#' or attribute 0x01.
        const std::string before = page();
        c.write();
        // Comparing the whole page catches wrapping too: the put at column 75 may change columns
        // 75 to 79, but row 8 must still start with '#'.
        EXPECT_EQ(page(), with_cells(before, c.row, c.column, c.cells, c.attribute));
    }
}

TEST_F(TextHelpers, PairBreaksALongTextOverTwoRowsAtAWord)
{
    const char* note =
        "The original's keys (1 2 3, the arrows, End/Down/PgDn, Space) keep working unless you "
        "give one of them to another action.";
    text_line_pair(2, note, 0x08);
    const TextScreen s = text_screen_read();
    // The break may replace just one space. The note runs to 74 characters at "working" and would
    // reach 81 at "unless", so the first row can end no later than "working".
    EXPECT_EQ(s.row(2) + " " + s.row(3), note);
    EXPECT_LE(s.row(2).size(), 80u);
    EXPECT_TRUE(s.row_attr_is(2, 0x08));
    EXPECT_TRUE(s.row_attr_is(3, 0x08));
    // There is no reset in between, so row 3 still holds the end of the long note and must be
    // cleared by this call.
    text_line_pair(2, "short", 0x07);
    const TextScreen t = text_screen_read();
    EXPECT_EQ(t.row(2), "short");
    EXPECT_EQ(t.row(3), "") << "the second row is blanked";
}

TEST_F(TextHelpers, BoxDrawsItsFrameAndClipsEveryCell)
{
    const struct {
        const char* what;
        // Width and height measure the inside; the frame adds one cell on each side. Left -3 with
        // width 4 spans columns -3 to 2, so columns 0 to 2 show "--+".
        int top, left, width, height;
        std::vector<std::pair<int, std::string>> rows;  // row: its text from column 0
        // clang-format off
    } cases[] = {
        {"width 10, height 2 at row 13, column 19", 13, 19, 10, 2,
         {{12, ""},
          {13, at_column(19, "+----------+")},
          {14, at_column(19, "|          |")},
          {15, at_column(19, "|          |")},
          {16, at_column(19, "+----------+")},
          {17, ""}}},
        {"width 100 at column 0 is held at 78", 0, 0, 100, 1,
         {{0, framed('+', '-', 78)}, {1, framed('|', ' ', 78)},
          {2, framed('+', '-', 78)}, {3, ""}}},
        {"a wide box at column 19 stops at the row's end, never wrapping", 13, 19, 78, 1,
         {{13, at_column(19, "+", 60)},
          {14, at_column(19, "|")},
          {15, at_column(19, "+", 60)},
          {16, ""}}},
        {"a box on row 24 loses the rows below the screen", 24, 10, 5, 3,
         {{23, ""}, {24, at_column(10, "+-----+")}}},
        {"a box left of the screen keeps what lies on it", 5, -3, 4, 0,
         {{5, "--+"}, {6, "--+"}, {7, ""}}},
        {"a box above the screen keeps the rows on it", -2, 10, 5, 2,
         {{0, at_column(10, "|     |")}, {1, at_column(10, "+-----+")}, {2, ""}}},
        {"a box wholly left of the screen draws nothing", 5, -20, 5, 1,
         {{4, ""}, {5, ""}, {6, ""}, {7, ""}}},
        {"a box at the last column keeps its left edge, never wrapping", 3, 79, 4, 1,
         {{2, ""}, {3, at_column(79, "+")}, {4, at_column(79, "|")}, {5, at_column(79, "+")},
          {6, ""}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        text_screen_reset();
        const std::string before = page();
        text_box(c.top, c.left, c.width, c.height, 0x08);
        const TextScreen s = text_screen_read();
        for (const auto& [row, text] : c.rows) {
            EXPECT_EQ(s.row(row), text) << "row " << row;
            for (size_t col = 0; col < text.size(); ++col) {
                // Spaces are skipped because the padding left of a box is not part of it; the
                // attribute of the blank inside therefore goes unchecked.
                if (text[col] != ' ') {
                    EXPECT_EQ(s.attr(row, static_cast<int>(col)), 0x08) << row << ", " << col;
                }
            }
        }
        // Nothing past the 25 rows of the page was touched.
        EXPECT_EQ(page().substr(4000), before.substr(4000));
    }
}

TEST_F(TextHelpers, KeyPollUpperCasesCharactersAndMarksKeysWithout)
{
    EXPECT_EQ(key_poll(), 0) << "no key";
    const struct {
        const char* what;
        uint8_t scan;
        unsigned mods;
        // A key with a character gives its upper-case code; one without gives 0x100 plus its scan
        // code, so 0x4B becomes 0x14B.
        int result;
        // clang-format off
    } cases[] = {
        {"a", 0x1E, 0, 0x41},
        {"A", 0x1E, KEYMOD_SHIFT, 0x41},
        {"s", 0x1F, 0, 0x53},
        {"left arrow", 0x4B, 0, 0x14B},
        {"up arrow", 0x48, 0, 0x148},
        {"F1", 0x3B, 0, 0x13B},
        {"Enter", 0x1C, 0, 13},
        {"Esc", 0x01, 0, 27},
        {"+", 0x0D, KEYMOD_SHIFT, '+'},
        {"keypad 4 with Num Lock off", 0x4B, 0, 0x14B},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        machine_key(c.scan, c.mods);
        EXPECT_EQ(key_poll(), c.result);
        // The second poll must find nothing, or a leftover key would answer for the next case.
        EXPECT_EQ(key_poll(), 0) << "taken";
    }
}

TEST_F(TextHelpers, KeyPollTakesACtrlBreakWordAndGivesTheKeyBehindIt)
{
    // The break comes first so that its word stands ahead of the key. One poll must pass over that
    // word and return 0x41, not report it as no key.
    machine_ctrl_break();
    machine_key(0x1E, 0);
    EXPECT_EQ(key_poll(), 0x41);
    EXPECT_EQ(key_poll(), 0);
}

}  // namespace
