// Session scripts are outside input: any bytes must parse or be refused with a line
// number, and whatever parses must write back to lines that parse to the same events.
#include "platform/host/script.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool same_event(const ScriptEvent& a, const ScriptEvent& b)
{
    return a.retrace == b.retrace && a.kind == b.kind && a.scan == b.scan && a.mods == b.mods &&
           a.text == b.text && a.stick_x == b.stick_x && a.stick_y == b.stick_y &&
           a.buttons == b.buttons && a.file == b.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Script script;
    std::string error;
    if (!script_parse(text, &script, &error)) {
        if (error.rfind("line ", 0) != 0 || !script.events.empty())
            std::abort();
        return 0;
    }
    std::string again;
    if (script.has_clock)
        again = script_format_clock(script.clock) + "\n";
    for (const ScriptEvent& ev : script.events) {
        std::string line;
        if (!script_format_event(ev, &line))
            std::abort();
        again += line + "\n";
    }
    Script back;
    if (!script_parse(again, &back, &error) || back.has_clock != script.has_clock ||
        back.clock != script.clock || back.events.size() != script.events.size())
        std::abort();
    for (size_t i = 0; i < back.events.size(); ++i)
        if (!same_event(back.events[i], script.events[i]))
            std::abort();
    return 0;
}
