// The attract demo's backdrops: which tables the cycle walks, and for how long each shows.
#include <fstream>
#include <utility>
#include <vector>

#include "store/book.h"
#include "tests/game/game_fixture.h"

namespace {


class AttractTest : public GameTest {
protected:
    // One entry in each listed table.
    static void fill(std::initializer_list<int> tables)
    {
        for (int t : tables) {
            HighScoreTable* table = &play_current()->book.tables[t - 1];
            table_insert(table, 10, 2, "X");
        }
    }

    // The order of backdrops the cycle walks from the title, up to n changes.
    static std::vector<int> order(int n)
    {
        std::vector<int> seen;
        int t = 0;
        for (int i = 0; i < n; ++i)
            seen.push_back(t = next_attract_table(&play_current()->book, t));
        return seen;
    }
};

TEST_F(AttractTest, TheCycleWalksTheTablesThatHoldEntries)
{
    EXPECT_EQ(order(3), (std::vector<int>{0, 0, 0})) << "empty book";
    fill({7});
    EXPECT_EQ(order(4), (std::vector<int>{7, 0, 7, 0}));
    play_reset();
    fill({15, 1});
    EXPECT_EQ(order(4), (std::vector<int>{1, 15, 0, 1}));
    EXPECT_EQ(book_table_number(1, 5), 1);
    EXPECT_EQ(book_table_number(1, 1), 5);
    EXPECT_EQ(book_table_number(2, 4), 7);
    EXPECT_EQ(book_table_number(3, 1), 15);
}

// The backdrop at each retrace of a run of the whole loop from a prepared NETHOP.HI.
class AttractRun : public AttractTest {
protected:
    std::vector<std::pair<uint32_t, int>> changes(const char* book_file, uint32_t until)
    {
        if (book_file)
            std::ofstream("NETHOP.HI") << book_file;
        std::vector<std::pair<uint32_t, int>> seen;
        int last = -1;
        on_retrace = [&](uint32_t n) {
            const int t = play_current()->attract.table;
            if (t != last)
                seen.push_back({n, t});
            last = t;
        };
        play_until(until);
        return seen;
    }
};

TEST_F(AttractRun, TitleTenSecondsThenEachTableEightSeconds)
{
    const auto seen = changes("[wave 1 lives 5]\n120 4 ANN\n[wave 3 lives 1]\n5 3 BOB\n", 2400);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[1].second, 1);
    EXPECT_EQ(seen[2].second, 15);
    EXPECT_EQ(seen[3].second, 0);
    const uint32_t title = seen[1].first - seen[0].first;
    EXPECT_GE(title, 600u);
    EXPECT_LE(title, 602u);
    EXPECT_EQ(seen[2].first - seen[1].first, 480u);
    EXPECT_EQ(seen[3].first - seen[2].first, 480u);
}

TEST_F(AttractRun, WithNoEntriesTheTitleStays)
{
    const auto seen = changes(nullptr, 1900);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, 0);
    EXPECT_EQ(play_current()->view.title_shown, 1);
    EXPECT_EQ(play_current()->view.status_shown, 0) << "no status line before the first game";
}

}  // namespace
