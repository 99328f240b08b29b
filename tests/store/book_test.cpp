/*
 * Checks the high-score book at each level: reading one entry line, cleaning a name, ranking in a
 * table of ten, picking the table for a starting wave and number of lives, and loading and saving
 * the whole book as text. Book tests either write a file, load it and compare the rows, or fill
 * tables, save and compare the file's text. The order of rows counts in these comparisons, since
 * ties are kept apart by age. The fixture hands over a book full of stale bytes, so a test has to
 * load it or clear its tables before it uses any entries.
 */
#include <cstring>
#include <string>
#include <vector>

#include "store/book.h"
#include "store_fixture.h"

namespace {

using store_test::CHILD_CANNOT;

constexpr const char* HI = "NETHOP.HI";

// One entry in a form that compares by value: the name becomes a std::string, so equality looks at
// its text and not at bytes left behind the terminator.
struct Row {
    unsigned score, wave;
    std::string name;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print rows that
// differ. The quotes make an empty name or a trailing space visible.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.score << " " << row.wave << " '" << row.name << "'";
}

// Copies only the first count entries, so whatever lies in the unused places cannot make two
// tables differ. The table must not be null.
std::vector<Row> rows(const HighScoreTable* table)
{
    std::vector<Row> result;
    for (int i = 0; i < table->count; ++i)
        result.push_back({table->entries[i].score, table->entries[i].wave, table->entries[i].name});
    return result;
}

// The tables in file order with their (starting wave, lives).
struct TableKey {
    int start_wave, lives;
};
// Waves rise while lives fall, giving 15 keys from (1, 5), (1, 4) down to (3, 1).
std::vector<TableKey> all_tables()
{
    std::vector<TableKey> keys;
    for (int wave = 1; wave <= 3; ++wave)
        for (int lives = 5; lives >= 1; --lives)
            keys.push_back({wave, lives});
    return keys;
}

class Book : public store_test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        std::memset(&book_, 0xA5, sizeof book_);  // stale contents book_load must clear
    }

    // The result is null for a wave outside 1 to 3 or lives outside 1 to 5, so only settings in
    // range may be dereferenced.
    HighScoreTable* table(int start_wave, int lives)
    {
        return book_table(&book_, start_wave, lives);
    }

    HighScoreBook book_;
};

struct ParseCase {
    const char* line;
    int valid;
    unsigned score, wave;
    const char* name;
};

// The rows come in pairs around each limit: score 65535 passes and 65536 fails, wave 999 passes
// and 1000 fails, a name of 20 characters passes and one of 21 fails. Digits are counted as well
// as valued: 00044 is 44, but 000001 has six digits and is refused. Tabs may stand before the
// score but not between the fields.
TEST(EntryLine, ValidAndInvalidLines)
{
    const ParseCase cases[] = {
        {"44 3 Ann", 1, 44, 3, "Ann"},
        {"120 5 Big Jim", 1, 120, 5, "Big Jim"},
        {"7 1", 1, 7, 1, ""},
        {"7 1 ", 1, 7, 1, ""},
        {"7 1\n", 1, 7, 1, ""},
        {"7 1 Bo\r\n", 1, 7, 1, "Bo"},
        {" \t 9 2 Lead", 1, 9, 2, "Lead"},
        {"9    2 Gap", 1, 9, 2, "Gap"},
        {"9 2   padded  ", 1, 9, 2, "padded"},
        {"65535 999 Max", 1, 65535, 999, "Max"},
        {"00044 00003 Zeros", 1, 44, 3, "Zeros"},
        {"5 2 ABCDEFGHIJKLMNOPQRST", 1, 5, 2, "ABCDEFGHIJKLMNOPQRST"},
        {"5 2 ~!@#$%^&*()_+{}|:", 1, 5, 2, "~!@#$%^&*()_+{}|:"},
        {"0 1 Zero", 0, 0, 0, nullptr},
        {"5 0 Wave zero", 0, 0, 0, nullptr},
        {"5 Name", 0, 0, 0, nullptr},
        {"5", 0, 0, 0, nullptr},
        {"five 1 Letters", 0, 0, 0, nullptr},
        {"70000 1 Big", 0, 0, 0, nullptr},
        {"65536 1 Over", 0, 0, 0, nullptr},
        {"000001 1 SixDigits", 0, 0, 0, nullptr},
        {"5 1000 Far", 0, 0, 0, nullptr},
        {"", 0, 0, 0, nullptr},
        {"-5 1 Negative", 0, 0, 0, nullptr},
        {"+5 1 Plus", 0, 0, 0, nullptr},
        {"5\t1 Tab", 0, 0, 0, nullptr},
        {"5 1\tTab", 0, 0, 0, nullptr},
        {"5 1x", 0, 0, 0, nullptr},
        {"5 2 ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0, 0, nullptr},
        {"5 2 ABCDEFGHIJKLMNOPQRSTU", 0, 0, 0, nullptr},
        {"5 2 Bell\a", 0, 0, 0, nullptr},
        {"5 2 Tab\there", 0, 0, 0, nullptr},
        {"5 2 Caf\xc3\xa9", 0, 0, 0, nullptr},
        {"5 2 Del\x7f", 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line '" << c.line << "'");
        // Zeroed for each case, so values parsed from the line before cannot satisfy this one.
        HighScoreEntry entry{};
        ASSERT_EQ(entry_parse_line(c.line, &entry), c.valid);
        // For a refused line only the return value is checked; what the entry then holds is left
        // open.
        if (c.valid) {
            EXPECT_EQ(entry.score, c.score);
            EXPECT_EQ(entry.wave, c.wave);
            EXPECT_STREQ(entry.name, c.name);
        }
    }
}

// Unlike the line parser, which refuses a name that is too long or has control characters,
// name_clean repairs it. Leading spaces go first, other unprintable bytes are dropped without
// using up a place, the rest is cut at 20 characters, and trailing spaces are removed last. With
// 19 letters, five spaces and a Z, the first space takes place 20, the Z no longer fits, and
// trimming leaves the 19 letters.
TEST(NameClean, StoresNamesAsTheScreensShowThem)
{
    // The literal with control bytes is split before B and C because both are hex digits: written
    // in one piece, \x1bB would be read as a single escape.
    const struct {
        const char* text;
        const char* stored;
        // clang-format off
    } cases[] = {
        {"  spaced out   ", "spaced out"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST"},
        {"", ""},
        {"     ", ""},
        {"A\x01\x02\x1b" "B\x7f\xff" "C", "ABC"},
        {"\t\tTabbed", "Tabbed"},  // tabs are dropped, not skipped as spaces
        {"ABCDEFGHIJKLMNOPQRS\x07TUVW", "ABCDEFGHIJKLMNOPQRST"},  // dropped ones are not counted
        {"ABCDEFGHIJKLMNOPQRS     Z", "ABCDEFGHIJKLMNOPQRS"},  // cut, then trailing space removed
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char out[BOOK_NAME_MAX + 1];
        // No terminator is in the buffer beforehand, so the comparison below holds only if
        // name_clean writes its own.
        std::memset(out, 'x', sizeof out);
        name_clean(out, c.text);
        EXPECT_STREQ(out, c.stored);
    }
}

TEST(Table, RankingTiesAndAFullTable)
{
    HighScoreTable table;
    table_clear(&table);
    // A rank is a place counted from 0, or -1 when the score does not get in. A score of 0 never
    // does, even into an empty table.
    EXPECT_EQ(table_rank(&table, 1), 0);
    EXPECT_EQ(table_rank(&table, 0), -1);
    EXPECT_EQ(table_insert(&table, 0, 1, "Nobody"), -1);
    EXPECT_EQ(table.count, 0);

    // Scores rise, so each insert goes to the top and pushes the others down. The table ends as
    // 100, 90, ... 10, with each wave a tenth of its score.
    for (unsigned i = 1; i <= 10; ++i)
        table_insert(&table, static_cast<uint16_t>(i * 10), static_cast<uint16_t>(i), "");
    ASSERT_EQ(table.count, 10);
    EXPECT_EQ(table.entries[0].score, 100);
    EXPECT_EQ(table.entries[9].score, 10);
    EXPECT_EQ(table_rank(&table, 10), -1);  // a tie with the lowest stays out
    EXPECT_EQ(table_rank(&table, 11), 9);
    EXPECT_EQ(table_rank(&table, 100), 1);  // a tie with the best goes below it

    // 500 enters at the top and pushes out the 10, so 20 is now the lowest score and the one to
    // beat.
    EXPECT_EQ(table_insert(&table, 500, 12, "Top"), 0);
    EXPECT_EQ(table.count, 10);
    EXPECT_EQ(table.entries[9].score, 20);
    EXPECT_EQ(table_insert(&table, 5, 1, "Low"), -1);
    EXPECT_EQ(table.entries[9].score, 20);
    // The table holds 500, 100, 90, 80, 70, 60, 50, 40, 30, 20. The old 50 is at place 6, so the
    // new one goes to 7, 40 and 30 move down to 8 and 9, and 20 drops out.
    EXPECT_EQ(table_insert(&table, 50, 99, "Newer"), 7);
    EXPECT_EQ(table.entries[6].score, 50);
    EXPECT_EQ(table.entries[6].wave, 5);  // the older 50 stands higher
    EXPECT_STREQ(table.entries[7].name, "Newer");
    EXPECT_EQ(table.entries[7].wave, 99);
    EXPECT_EQ(table.entries[9].score, 30);
}

TEST(Table, InsertCleansTheNameAndClearEmptiesTheTable)
{
    HighScoreTable table;
    table_clear(&table);
    EXPECT_EQ(table_insert(&table, 9, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0);
    EXPECT_STREQ(table.entries[0].name, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(table_insert(&table, 8, 1, "  spaced out   "), 1);
    EXPECT_STREQ(table.entries[1].name, "spaced out");
    // A null name is accepted and stored as an empty one.
    EXPECT_EQ(table_insert(&table, 7, 1, nullptr), 2);
    EXPECT_STREQ(table.entries[2].name, "");
    table_clear(&table);
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.entries[0].score, 0);
    EXPECT_STREQ(table.entries[0].name, "");
}

TEST_F(Book, EveryStartingWaveAndLivesHasItsOwnTable)
{
    std::set<HighScoreTable*> seen;
    for (const TableKey& key : all_tables()) {
        HighScoreTable* t = table(key.start_wave, key.lives);
        ASSERT_NE(t, nullptr);
        // insert reports false for a pointer already in the set, which would mean that two
        // settings share a table.
        EXPECT_TRUE(seen.insert(t).second);
    }
    EXPECT_EQ(table(0, 5), nullptr);
    EXPECT_EQ(table(4, 5), nullptr);
    EXPECT_EQ(table(1, 0), nullptr);
    EXPECT_EQ(table(1, 6), nullptr);
    // Selects the const overload of book_table, which must find the same table as the other one
    // and refuse the same settings.
    const HighScoreBook* read_only = &book_;
    EXPECT_EQ(book_table(read_only, 2, 4), table(2, 4));
    EXPECT_EQ(book_table(read_only, 3, 0), nullptr);
}

// Table numbers count the tables in file order, and a number gives back its setting.
TEST_F(Book, TableNumbersFollowTheFileOrderAndGiveBackTheirSetting)
{
    // Numbers start at 1 while the array starts at 0, hence the expected - 1 below. Wave 2 with 4
    // lives, for example, is number 7: five tables of wave 1, then wave 2 with 5 lives, then this
    // one.
    int expected = 1;
    for (int start_wave = 1; start_wave <= 3; ++start_wave)
        for (int lives = 5; lives >= 1; --lives) {
            SCOPED_TRACE(expected);
            EXPECT_EQ(book_table_number(start_wave, lives), expected);
            EXPECT_EQ(book_table_wave(expected), start_wave);
            EXPECT_EQ(book_table_lives(expected), lives);
            EXPECT_EQ(book_table(&book_, start_wave, lives), &book_.tables[expected - 1]);
            ++expected;
        }
    EXPECT_EQ(expected - 1, BOOK_TABLES);
}

TEST_F(Book, SavedBookLoadsBackTableByTable)
{
    for (HighScoreTable& t : book_.tables)
        table_clear(&t);
    for (unsigned i = 1; i <= 10; ++i) {
        const std::string name = std::string("P").append(std::to_string(i));
        table_insert(table(1, 5), static_cast<uint16_t>(i * 7), static_cast<uint16_t>(i),
                     name.c_str());
    }
    table_insert(table(1, 5), 7, 3,
                 "Tie with seven");  // stays out: full, and a tie with the lowest
    table_insert(table(1, 1), 3, 2, "");
    table_insert(table(3, 2), 65535, 999, "Best Ever");
    table_insert(table(3, 2), 65535, 998, "Tied Best");
    table_insert(table(2, 5), 12, 4, "Two Words");
    ASSERT_EQ(book_save(&book_, HI), 1);
    // The save must leave nothing beside the book itself, such as a half-written helper file.
    EXPECT_EQ(listing(), std::set<std::string>{HI});

    HighScoreBook loaded;
    // A different filler from the fixture's, so bytes that book_load failed to set could not match
    // in both books.
    std::memset(&loaded, 0x5A, sizeof loaded);
    // Ten entries for wave 1 with 5 lives, one for wave 1 with 1 life, two for wave 3 with 2 lives
    // and one for wave 2 with 5 lives make 14; the refused tie is not among them.
    EXPECT_EQ(book_load(&loaded, HI), 14);
    for (const TableKey& key : all_tables()) {
        SCOPED_TRACE(testing::Message() << "wave " << key.start_wave << " lives " << key.lives);
        EXPECT_EQ(rows(book_table(&loaded, key.start_wave, key.lives)),
                  rows(table(key.start_wave, key.lives)));
    }
    // The older of two equal scores is written first and read first, and a later tie goes below
    // it, so their order survives the round trip.
    EXPECT_EQ(rows(book_table(&loaded, 3, 2)),
              (std::vector<Row>{{65535, 999, "Best Ever"}, {65535, 998, "Tied Best"}}));
    EXPECT_EQ(rows(book_table(&loaded, 3, 3)), std::vector<Row>{});
}

TEST_F(Book, SaveWritesTablesInFileOrderAndLeavesEmptyOnesOut)
{
    for (HighScoreTable& t : book_.tables)
        table_clear(&t);
    table_insert(table(3, 1), 5, 2, "Last");
    table_insert(table(1, 1), 6, 1, "");
    table_insert(table(2, 5), 8, 3, "Mid");
    table_insert(table(1, 5), 9, 4, "First");
    table_insert(table(1, 5), 10, 5, "Better");
    ASSERT_EQ(book_save(&book_, HI), 1);
    // An empty name still leaves the space after the wave, as in "6 1 ", and the parser accepts
    // that form.
    EXPECT_EQ(read_file(HI), "[wave 1 lives 5]\n10 5 Better\n9 4 First\n"
                             "[wave 1 lives 1]\n6 1 \n"
                             "[wave 2 lives 5]\n8 3 Mid\n"
                             "[wave 3 lives 1]\n5 2 Last\n");
}

TEST_F(Book, EmptyBookSavesAnEmptyFile)
{
    for (HighScoreTable& t : book_.tables)
        table_clear(&t);
    // Old contents make sure that saving an empty book really replaces the file instead of
    // skipping the write.
    write_file(HI, "[wave 1 lives 5]\n5 1 Old\n");
    ASSERT_EQ(book_save(&book_, HI), 1);
    EXPECT_EQ(read_file(HI), "");
}

TEST_F(Book, HeadersOldAndNewAndOutOfRange)
{
    write_file(HI, "50 2 Before any header\n"
                   "[lives 2]\n20 1 Two\n"
                   "[lives 9]\n99 9 Nowhere\n"
                   "[wave 4 lives 3]\n98 9 Nowhere either\n"
                   "[wave 2 lives 1]\n8 2 One\n"
                   "[wave 1 lives 2]\n25 1 Two again\n");
    // The four are 50, 20, 8 and 25. Entries before any header go to wave 1 with 5 lives, and a
    // header with lives alone means wave 1, so [lives 2] and [wave 1 lives 2] fill the same table.
    // A header out of range discards its entries instead of leaving them to the table before.
    EXPECT_EQ(book_load(&book_, HI), 4);
    EXPECT_EQ(rows(table(1, 5)), (std::vector<Row>{{50, 2, "Before any header"}}));
    EXPECT_EQ(rows(table(1, 2)), (std::vector<Row>{{25, 1, "Two again"}, {20, 1, "Two"}}));
    EXPECT_EQ(rows(table(2, 1)), (std::vector<Row>{{8, 2, "One"}}));
    EXPECT_EQ(rows(table(3, 3)), std::vector<Row>{});
    EXPECT_EQ(rows(table(1, 4)), std::vector<Row>{});
}

TEST_F(Book, HeaderThatReadsAsNeitherFormDropsTheEntriesUnderIt)
{
    write_file(HI, "[wave 2 lives 3]\n1 1 A\n"
                   "[wave 2]\n2 1 Lost\n"
                   "[junk\n3 1 Lost too\n"
                   "[wave 0 lives 3]\n4 1 Lost three\n"
                   "[wave 99999999999999999999 lives 3]\n5 1 Lost four\n"
                   "[lives -1]\n6 1 Lost five\n"
                   "[wave 3 lives 5] trailing text\n7 1 Found\n"
                   "[wave 2  lives\t4]\n8 1 Blanks\n");
    // Only A, Found and Blanks are kept. Text after the closing bracket and extra blanks or a tab
    // between the words do no harm, while a number too big to hold must not wrap round to a valid
    // wave.
    EXPECT_EQ(book_load(&book_, HI), 3);
    EXPECT_EQ(rows(table(2, 3)), (std::vector<Row>{{1, 1, "A"}}));
    EXPECT_EQ(rows(table(3, 5)), (std::vector<Row>{{7, 1, "Found"}}));
    EXPECT_EQ(rows(table(2, 4)), (std::vector<Row>{{8, 1, "Blanks"}}));
}

TEST_F(Book, FileWithoutHeadersSkipsBadLinesAndSortsTheRest)
{
    write_file(HI, "30 2 Third\n"
                   "garbage line\n"
                   "90 4 First\n"
                   "-5 1 Negative\n"
                   "60 3 Second\n"
                   "60 3 Second too\n" +
                       std::string("81 1 ") + std::string(76, 'L') +
                       "\n"
                       "0 1 Zero\n"
                       "45 2\n");
    // Kept are 30, 90, both 60s and 45. The line starting with 81 is 81 characters long and
    // carries a name of 76, and the last but one has a score of 0.
    EXPECT_EQ(book_load(&book_, HI), 5);
    EXPECT_EQ(rows(table(1, 5)), (std::vector<Row>{{90, 4, "First"},
                                                   {60, 3, "Second"},
                                                   {60, 3, "Second too"},
                                                   {45, 2, ""},
                                                   {30, 2, "Third"}}));
}

TEST_F(Book, FifteenLinesKeepTheBestTen)
{
    std::string text;
    for (int score = 1; score <= 15; ++score)
        text += std::to_string(score) + " 1 P" + std::to_string(score) + "\n";
    write_file(HI, text);
    // The return value counts the entries that stay in the tables, not the lines accepted: all 15
    // lines are valid, but 1 to 5 are pushed out by better scores.
    EXPECT_EQ(book_load(&book_, HI), 10);
    ASSERT_EQ(table(1, 5)->count, 10);
    EXPECT_EQ(table(1, 5)->entries[0].score, 15);
    EXPECT_EQ(table(1, 5)->entries[9].score, 6);
}

TEST_F(Book, MissingFileIsAnEmptyBook)
{
    EXPECT_EQ(book_load(&book_, HI), 0);
    for (const HighScoreTable& t : book_.tables)
        EXPECT_EQ(t.count, 0);
}

TEST_F(Book, LinesUpTo78CharactersFitAndLongerOnesAreSkippedWhole)
{
    const std::string entry = "44 3 Fits";
    const std::string fits = std::string(78 - entry.size(), ' ') + entry;
    // Apart from its length this is a valid entry, so only the 79th character can be the reason
    // for refusing it.
    const std::string too_long = std::string(79 - 9, ' ') + "45 3 Long";
    ASSERT_EQ(fits.size(), 78u);
    ASSERT_EQ(too_long.size(), 79u);
    // The last line ends in CR LF, which shows that the line ending does not count towards the 78
    // characters.
    write_file(HI, fits + "\n" + too_long + "\n" + fits + "\r\n");
    EXPECT_EQ(book_load(&book_, HI), 2);
    EXPECT_EQ(rows(table(1, 5)), (std::vector<Row>{{44, 3, "Fits"}, {44, 3, "Fits"}}));
}

TEST_F(Book, AVeryLongLineIsSkippedAndTheNextLineRead)
{
    // Entries and headers that a reader taking the line in pieces would find.
    std::string long_line = "[wave 2 lives 2]" + std::string(63, ' ');
    // Each header or entry is padded to 79 characters (16 + 63 and 11 + 68), so a reader that took
    // the line in pieces of 79 would find one at the start of every piece.
    while (long_line.size() < 10000)
        long_line +=
            "99 9 Hidden" + std::string(68, ' ') + "[wave 3 lives 3]" + std::string(63, ' ');
    long_line.resize(10000);
    // The entry after the long line must still land under wave 2 with 5 lives, so the headers
    // hidden in that line may not change the current table. The second copy has no newline and
    // ends with the file.
    write_file(HI, "[wave 2 lives 5]\n" + long_line + "\n12 1 After\n" + long_line);
    EXPECT_EQ(book_load(&book_, HI), 1);
    EXPECT_EQ(rows(table(2, 5)), (std::vector<Row>{{12, 1, "After"}}));
}

TEST_F(Book, CrlfFileReadsTheSameAsLf)
{
    // The last line has no newline, so the end of the file must finish an entry too.
    const std::string lf = "70 2 Lf\n[wave 2 lives 4]\n9 1 \n8 2 Eight\n[lives 1]\n3 3 X Y\n7 1";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_file(HI, lf);
    ASSERT_EQ(book_load(&book_, HI), 5);
    HighScoreBook from_crlf;
    write_file(HI, crlf + "\r\n");
    ASSERT_EQ(book_load(&from_crlf, HI), 5);
    for (const TableKey& key : all_tables()) {
        SCOPED_TRACE(testing::Message() << "wave " << key.start_wave << " lives " << key.lives);
        EXPECT_EQ(rows(book_table(&from_crlf, key.start_wave, key.lives)),
                  rows(table(key.start_wave, key.lives)));
    }
    EXPECT_EQ(rows(table(2, 4)), (std::vector<Row>{{9, 1, ""}, {8, 2, "Eight"}}));
    EXPECT_EQ(rows(table(1, 1)), (std::vector<Row>{{7, 1, ""}, {3, 3, "X Y"}}));
}

TEST_F(Book, BinaryJunkKeepsEveryGoodLine)
{
    std::string junk;
    // A fixed seed gives the same junk on every run; the unsigned arithmetic wraps at 32 bits by
    // definition.
    uint32_t seed = 777;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1103515245u + 12345u;
        char c = static_cast<char>(seed >> 24);
        junk += c == '\n' ? '\0' : c;  // one long junk line
    }
    // The explicit lengths 14 and 1 are needed because a std::string made from a plain literal
    // stops at the first NUL. The lone NUL is also kept apart from "41", since "\041" would be one
    // octal escape. Both lines containing a NUL are refused, which leaves two entries.
    write_file(HI, junk + "\n21 2 Good\n" + std::string("31 2 Nul\0name\n", 14) +
                       std::string("\0", 1) + "41 2 Nul first\n" + junk + "\n11 1 Good too\n");
    EXPECT_EQ(book_load(&book_, HI), 2);
    EXPECT_EQ(rows(table(1, 5)), (std::vector<Row>{{21, 2, "Good"}, {11, 1, "Good too"}}));
}

TEST_F(Book, SaveOnAFullDiskReturns0AndKeepsTheOldFile)
{
    for (HighScoreTable& t : book_.tables)
        table_clear(&t);
    for (unsigned i = 1; i <= 10; ++i)
        table_insert(table(2, 3), static_cast<uint16_t>(i), 1, "A rather long name");
    const std::string old = "[wave 1 lives 5]\n5 1 Old\n";
    write_file(HI, old);
    // The saved text would be 248 bytes: a header of 17, nine lines of 23 and one of 24. A limit
    // of 64 therefore stops the save partway through.
    int result = run_with_disk_full([this] { return book_save(&book_, HI); }, 64);
    ASSERT_NE(result, CHILD_CANNOT) << "cannot limit the file size here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(HI), old);
    EXPECT_EQ(listing(), std::set<std::string>{HI});
    // The same save with ample room succeeds, which shows that the limit caused the failure above.
    EXPECT_EQ(run_with_disk_full([this] { return book_save(&book_, HI); }, 1 << 20), 1);
    EXPECT_NE(read_file(HI), old);
}

TEST_F(Book, SaveIntoAReadOnlyFolderReturns0AndKeepsTheOldFile)
{
    for (HighScoreTable& t : book_.tables)
        table_clear(&t);
    table_insert(table(1, 5), 99, 1, "New");
    const std::string old = "[wave 1 lives 5]\n5 1 Old\n";
    write_file(HI, old);
    int result = run_with_read_only_folder([this] { return book_save(&book_, HI); });
    // Has to come before the checks, or the helper's own failure would be taken for the result of
    // book_save.
    if (result == CHILD_CANNOT)
        GTEST_SKIP() << "cannot make a folder read-only for this process (root without setuid?)";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(HI), old);
    EXPECT_EQ(listing(), std::set<std::string>{HI});
}

TEST_F(Book, SaveWhereNoFileCanBeCreatedReturns0AndKeepsTheBook)
{
    for (HighScoreTable& t : book_.tables)
        table_clear(&t);
    table_insert(table(1, 5), 99, 1, "Kept");
    write_file("BLOCKER", "");
    // BLOCKER is a plain file, so no path can lead through it.
    EXPECT_EQ(book_save(&book_, "BLOCKER/NETHOP.HI"), 0);
    // Now the book's own name is a directory with something in it, which can be neither opened for
    // writing nor replaced by renaming a file onto it.
    std::filesystem::create_directories(std::string(HI) + "/inside");
    EXPECT_EQ(book_save(&book_, HI), 0);
    EXPECT_EQ(listing(), (std::set<std::string>{"BLOCKER", HI}));
    EXPECT_EQ(rows(table(1, 5)), (std::vector<Row>{{99, 1, "Kept"}}));
}

TEST_F(Book, SaveNeverWritesALineTheReaderWouldRefuse)
{
    // A name put into the table directly, bypassing table_insert, without a terminator.
    for (HighScoreTable& t : book_.tables)
        table_clear(&t);
    HighScoreTable* t = table(1, 5);
    t->count = 1;
    t->entries[0] = HighScoreEntry{5, 1, {}};
    // Every byte is set, so nothing ends the name within its array, and the newline put in next
    // would split the entry over two lines if it were written as it stands. The save has to drop
    // it and stop at 20 characters.
    std::memset(t->entries[0].name, 'N', sizeof t->entries[0].name);
    t->entries[0].name[3] = '\n';
    ASSERT_EQ(book_save(&book_, HI), 1);
    EXPECT_EQ(read_file(HI), "[wave 1 lives 5]\n5 1 NNNNNNNNNNNNNNNNNNNN\n");
}

}  // namespace

// NETHOP.HI through a symlink: the link stays and its target gets the tables, in its mode.
TEST_F(Book, SaveWritesThroughASymlinkAndKeepsTheFilesMode)
{
    for (HighScoreTable& t : book_.tables)
        table_clear(&t);
    table_insert(table(1, 5), 99, 1, "Linked");
    std::filesystem::create_directory("shared");
    write_file("shared/scores", "[wave 1 lives 5]\n5 1 Old\n");
    // Set explicitly because the mode of a newly created file depends on the umask. With the
    // common umask 022 a fresh file would get 0644, so 0664 survives only if the save keeps it.
    ASSERT_EQ(chmod("shared/scores", 0664), 0);
    ASSERT_EQ(symlink("shared/scores", HI), 0);
    ASSERT_EQ(book_save(&book_, HI), 1);
    // Renaming a new file onto the link's own name would turn it into a regular file and leave the
    // target with its old scores.
    EXPECT_TRUE(std::filesystem::is_symlink(HI));
    EXPECT_EQ(read_file("shared/scores"), "[wave 1 lives 5]\n99 1 Linked\n");
    struct stat st {};
    ASSERT_EQ(stat("shared/scores", &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(listing(), (std::set<std::string>{"shared", HI}));
}
