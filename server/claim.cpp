/*
 * Turns the text of a replay into a claim or a reason to refuse it, without running the game.
 * claim_read looks at the whole body's bytes first, then at no more than two lines: one may name
 * the rules, and the first with a claim mark gives the entry through line_read. Ranges and the
 * name are checked last, on the values read. The hashing functions stand apart and work on the raw
 * bytes or on an id alone.
 */
#include "server/claim.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* RULES_START = "# nethop ";
constexpr const char* RULES_MID = ", rules ";
constexpr const char* KEPT_START = "# nethop high score: ";
constexpr const char* SAVED_START = "# nethop replay, saved ";
// As the program reads it: the last such mark, so a name holding "; last game: " is whole.
constexpr const char* LAST_GAME = "; last game: score ";
constexpr size_t NAME_MAX_CHARS = 20;

// Gives fewer lines when the text has fewer, and none for an empty text. "a\r\nb" gives "a" and
// "b"; a final line end adds no empty line.
std::vector<std::string> first_lines(const std::string& text, size_t count)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (lines.size() < count && at < text.size()) {
        const size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// UTF-8 without control characters other than tab and the line ends: what a replay's
// lines (comments may name a path in any language) can hold.
bool text_clean(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // A zero byte is refused here too, so the later sscanf calls on c_str() see each line
            // to its end.
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return false;
            i++;
            continue;
        }
        int more = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
        if (more < 0 || i + size_t(more) >= text.size())
            return false;
        // The mask keeps the lead byte's payload, and each following byte adds six bits: C3 A9
        // starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        uint32_t code = c & (0x3F >> more);
        for (int k = 1; k <= more; k++) {
            const unsigned char d = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += size_t(more) + 1;
    }
    return true;
}

// "score 15, wave 2, name "Ann"": the name runs to the line's last quote.
bool line_read(const std::string& text, SubmittedClaim* claim)
{
    unsigned score = 0, wave = 0;
    // %n is not counted in sscanf's result and is written only if the opening quote matched, so 0
    // means no name. For the line above, used is 24 of 28 characters, and the 3 between the quotes
    // are Ann. The size check keeps the opening quote from also serving as the closing one.
    int used = 0;
    if (std::sscanf(text.c_str(), "score %u, wave %u, name \"%n", &score, &wave, &used) != 2 ||
        used == 0 || text.size() < size_t(used) + 1 || text.back() != '"')
        return false;
    claim->score = score;
    claim->wave = wave;
    claim->name = text.substr(size_t(used), text.size() - size_t(used) - 1);
    return true;
}

// The game stores names of up to 20 characters from 32 to 126, without spaces at either end.
std::string name_refusal(const std::string& name)
{
    // Where char is signed, bytes from 0x80 are negative and fall under 32; where it is not, they
    // exceed 126.
    for (char c : name) {
        if (c < 32 || c > 126)
            return "the claimed name holds a character outside the game's alphabet "
                   "(letters, digits, punctuation and spaces of plain ASCII)";
    }
    // Every byte is ASCII by now, so the size counts characters.
    if (name.size() > NAME_MAX_CHARS)
        return "the claimed name is longer than the game's 20 characters";
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
        return "the claimed name starts or ends with a space, which the game never stores";
    return "";
}

}  // namespace

bool claim_read(const std::string& text, SubmittedClaim* claim, std::string* why)
{
    *claim = SubmittedClaim{};
    if (!text_clean(text)) {
        *why = "not a replay: the body holds bytes that are not text";
        return false;
    }
    std::vector<std::string> lines = first_lines(text, 2);
    // A byte order mark would keep the marks below from matching at the start of the line.
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
        lines[0].erase(0, 3);
    if (!lines.empty()) {
        const std::string& line = lines[0];
        const size_t n = std::strlen(RULES_START);
        const size_t mid = line.rfind(RULES_MID);
        if (line.compare(0, n, RULES_START) == 0 && mid != std::string::npos && mid > n) {
            const std::string number = line.substr(mid + std::strlen(RULES_MID));
            const std::string named = line.substr(n, mid - n);
            // "# nethop 1.4, rules 7" gives named "1.4" and number "7". Nine digits always fit
            // atoi's int. Claim lines start with the same "# nethop ", and the ban on space, ; and
            // : keeps them out. A line that fails here leaves rules at 1.
            if (!number.empty() && number.size() <= 9 &&
                number.find_first_not_of("0123456789") == std::string::npos &&
                named.find_first_of(" ;:") == std::string::npos) {
                claim->rules = std::atoi(number.c_str());
                claim->version = named;
            }
        }
    }
    for (const std::string& line : lines) {
        if (line.compare(0, std::strlen(KEPT_START), KEPT_START) == 0) {
            const std::string rest = line.substr(std::strlen(KEPT_START));
            int used = 0;
            if (std::sscanf(rest.c_str(), "start wave %d, lives %d; %n", &claim->start_wave,
                            &claim->lives, &used) != 2 ||
                used == 0 || !line_read(rest.substr(size_t(used)), claim)) {
                *why = "not a replay: its high-score line cannot be read";
                return false;
            }
            if (claim->start_wave < 1 || claim->start_wave > 3 || claim->lives < 1 || claim->lives > 5) {
                *why = "the claim names a table the game does not have (start wave 1 to 3, lives 1 to 5)";
                return false;
            }
            claim->table_known = true;
            break;
        }
        if (line.compare(0, std::strlen(SAVED_START), SAVED_START) == 0) {
            const size_t at = line.rfind(LAST_GAME);
            if (at == std::string::npos) {
                *why = "the replay claims no entry: it was saved without a last game";
                return false;
            }
            // Skips less than LAST_GAME, because line_read expects the text to begin with "score
            // ".
            if (!line_read(line.substr(at + std::strlen("; last game: ")), claim)) {
                *why = "not a replay: its last game cannot be read";
                return false;
            }
            break;
        }
    }
    // Also reached when neither line held a claim mark, as score is then still 0.
    if (claim->score == 0) {
        *why = "the replay claims no entry: a kept best-game replay or a saved replay with "
               "its last game is needed";
        return false;
    }
    if (claim->score > 65535 || claim->wave == 0 || claim->wave > 999) {
        *why = "the claim holds a score or wave the game never makes";
        return false;
    }
    *why = name_refusal(claim->name);
    return why->empty();
}

// Sixteen digest bytes give 32 digits, a byte 0xA7 becoming "a7". The same bytes give the same id,
// which is how submit knows a replay sent twice.
std::string claim_id(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned i = 0; i < 16; i++) {
        id += hex[digest[i] >> 4];
        id += hex[digest[i] & 15];
    }
    return id;
}

bool claim_id_valid(const std::string& id)
{
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}
