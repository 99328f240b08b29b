// The command table against the documents that list its words: the README's command
// tables and the manual page's COMMANDS section name every word of the table and no
// other, so a word added to (or dropped from) the table shows in all of them.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "shell/shell.h"

namespace {

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines from the one that is `heading` up to the next line starting with `next`.
std::string section(const std::string& text, const std::string& heading, const std::string& next)
{
    const size_t start = text.find("\n" + heading + "\n");
    if (start == std::string::npos)
        return "";
    const size_t body = start + heading.size() + 2;
    const size_t end = text.find("\n" + next, body);
    return text.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

// The words of a Markdown table's first column: the first word of each cell's code spans
// ("(none), `play`" is play, "`sprites [c]`" is sprites); a cell without one (the header,
// "anything else") names none.
std::set<std::string> markdown_words(const std::string& table)
{
    std::set<std::string> words;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| ", 0) != 0)
            continue;
        const std::string cell = line.substr(2, line.find(" |", 1) - 2);
        const size_t open = cell.find('`');
        if (open == std::string::npos)
            continue;
        const size_t end = cell.find_first_of(" `", open + 1);
        words.insert(cell.substr(open + 1, end - open - 1));
    }
    return words;
}

// The words of a manual page section: the first unquoted argument of the line after each
// .TP (".B keys", ".RB \"(none), \" play", ".BR sprites \" [\" c ]").
std::set<std::string> manual_words(const std::string& text)
{
    std::set<std::string> words;
    std::istringstream lines(text);
    bool tagged = false;
    for (std::string line; std::getline(lines, line);) {
        if (tagged) {
            std::istringstream args(line.substr(line.find(' ') + 1));
            for (std::string arg; args >> std::ws && args.peek() != EOF;) {
                if (args.peek() == '"') {
                    args.get();
                    std::getline(args, arg, '"');
                    continue;
                }
                args >> arg;
                words.insert(arg);
                break;
            }
        }
        tagged = line == ".TP";
    }
    return words;
}

std::set<std::string> table_words(bool test_build)
{
    std::set<std::string> words;
    for (const ShellCommand* c = shell_commands(); c->word; c++) {
        if (c->test_build == test_build)
            words.insert(c->word);
    }
    return words;
}

TEST(CommandTable, TheReadmeAndTheManualPageListEveryWordOfTheTableAndNoOther)
{
    const std::string readme = file_text(NETHOP_SOURCE_DIR "/README.md");
    const std::string manual = file_text(NETHOP_SOURCE_DIR "/dist/nethop.6.in");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(manual.empty());
    const std::set<std::string> nethop = table_words(false);
    ASSERT_GE(nethop.size(), 11u);
    EXPECT_EQ(markdown_words(section(readme, "## Commands", "## ")), nethop)
        << "the README's Commands table";
    EXPECT_EQ(manual_words(section(manual, ".SH COMMANDS", ".SH ")), nethop)
        << "the manual page's COMMANDS";
    // nhtest's own words in its table, beside the words whose test build differs.
    const std::set<std::string> nhtest = table_words(true);
    ASSERT_GE(nhtest.size(), 3u);
    const std::set<std::string> listed =
        markdown_words(section(readme, "## The test build: nhtest", "## "));
    for (const std::string& word : nhtest)
        EXPECT_EQ(listed.count(word), 1u) << word << " is not in the README's nhtest table";
    for (const std::string& word : listed)
        EXPECT_TRUE(nhtest.count(word) || nethop.count(word))
            << word << " is in the README's nhtest table but not a command";
}

}  // namespace
