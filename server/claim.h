// What the server reads of a submitted replay before it is proved: that it is text, which
// rules it names, the entry it claims and whether that entry's name could be one the game
// stores. The proof (nethop --verify) decides the rest; this only turns away at once what
// no proof could accept, and names the replay by its bytes.
#pragma once

#include <string>

struct SubmittedClaim {
    int rules = 1;                     // the rules its first line names (1 without one)
    std::string version;               // the program that recorded it ("" without a rules line)
    bool table_known = false;          // a kept replay names its table; a saved one does not
    int start_wave = 0, lives = 0;
    unsigned score = 0, wave = 0;
    std::string name;
};

// Read the replay's rules line and claim. False with the reason a person is shown when the
// text is not a replay that claims an entry the game could have made.
bool claim_read(const std::string& text, SubmittedClaim* claim, std::string* why);
// The replay's identity: the first 128 bits of the SHA-256 of its bytes, in hex.
std::string claim_id(const std::string& text);
// True for an id claim_id could have made (32 lower-case hex digits).
bool claim_id_valid(const std::string& id);
