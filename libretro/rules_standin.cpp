/*
 * Writes the line naming the build and rules a replay was made under, and compares a text's rules
 * number with this build's.
 */
#include "libretro/rules_standin.h"

#include <cstdio>

std::string replay_rules_line()
{
    return std::string("# nethop ") + NETHOP_VERSION + ", rules " + std::to_string(REPLAY_RULES);
}

std::string replay_rules_refusal(const std::string& text)
{
    char version[32] = {};
    int rules = 1;
    // Text without a readable line counts as rules 1.
    if (std::sscanf(text.c_str(), "# nethop %31[^,], rules %d", version, &rules) != 2)
        rules = 1;
    if (rules == REPLAY_RULES)
        return "";
    return std::string("recorded by nethop ") + version + ", rules " + std::to_string(rules) +
           "; this is nethop " + NETHOP_VERSION + ", rules " + std::to_string(REPLAY_RULES);
}
