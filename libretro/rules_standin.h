// Stand-in for the rules line of replays until platform/host/replay.h has it: the same
// names and meaning. Goes when the branch is rebased onto main.
#pragma once

#include <string>

constexpr int REPLAY_RULES = 1;
// "# nethop 1.0.0, rules 1" (no newline).
std::string replay_rules_line();
// "" when the replay's rules are this program's, else why it cannot be played.
std::string replay_rules_refusal(const std::string& text);
