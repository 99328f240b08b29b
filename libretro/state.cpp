/*
 * Packs a run's replay text and the retrace it had reached into a fixed-size, zero-filled buffer,
 * and unpacks it again. state_compose builds the text, state_write stores it, and state_read fills
 * StateRead only once each check has passed.
 */
#include "libretro/state.h"

#include <cstdio>
#include <cstring>

#include "platform/host/replay.h"
#include "platform/host/script.h"

namespace {

constexpr const char* RETRACE_LINE = "# nethop state at retrace ";
constexpr const char* NOT_OURS = "not a state of this core, or cut short";

}  // namespace

std::string state_compose(const std::string& starting, const std::string& session,
                          uint32_t retrace)
{
    // The session text must be empty or end in a newline, since state_read accepts the retrace
    // line only at the start of a line.
    return replay_rules_line() + "\n" + starting + session + RETRACE_LINE +
           std::to_string(retrace) + "\n";
}

bool state_write(const std::string& text, void* data, size_t size)
{
    // Equal sizes fail too: state_read finds the text's end by its first zero byte, so at least
    // one must fit.
    if (text.size() >= size)
        return false;
    std::memcpy(data, text.data(), text.size());
    std::memset(static_cast<char*>(data) + text.size(), 0, size - text.size());
    return true;
}

bool state_read(const void* data, size_t size, StateRead* state, std::string* why)
{
    const char* bytes = static_cast<const char*>(data);
    const void* end = data ? std::memchr(bytes, 0, size) : nullptr;
    if (!end) {
        *why = NOT_OURS;
        return false;
    }
    std::string text(bytes, size_t(static_cast<const char*>(end) - bytes));
    // The last line names the retrace; a state cut anywhere before it has none.
    const size_t at = text.rfind(RETRACE_LINE);
    unsigned long retrace = 0;
    char rest = 0;
    // The retrace line must start a line, hold just a number that fits 32 bits, and end the text.
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n') ||
        std::sscanf(text.c_str() + at + std::strlen(RETRACE_LINE), "%lu%c", &retrace, &rest) != 2 ||
        rest != '\n' || at + text.substr(at).find('\n') + 1 != text.size() || retrace > 0xFFFFFFFFul) {
        *why = NOT_OURS;
        return false;
    }
    // What any replay must be to be played: this program's rules, well formed, not too long.
    Script script;
    if (!replay_check(text, &script, why))
        return false;
    bool shot = false;
    for (const ScriptEvent& e : script.events)
        shot = shot || e.kind == ScriptKind::Shot;
    // Input must come strictly earlier: a state at retrace 500 may hold input at 499, not at 500.
    if (shot || (!script.events.empty() && replay_last_input(script) >= retrace)) {
        *why = "its input does not end before the retrace it names";
        return false;
    }
    state->text = std::move(text);
    state->retrace = uint32_t(retrace);
    return true;
}
