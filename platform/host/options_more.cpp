// The host options of video capture and replays, read beside the others.
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/host/video_run.h"
#ifdef NETHOP_VIDEO
#include "platform/host/video.h"
#endif

namespace {

// "--name=VALUE": true, and the value, when arg is that option.
bool valued(const char* arg, const char* name, std::string* value)
{
    // "--video" does not match "--video-size=640x480", because the character after the name is a
    // dash and not an equals sign. The order in which the two are tried therefore does not matter.
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    *value = arg + n + 1;
    return true;
}

// A strict number from 1 to max: digits only, no sign, no leading zeros beyond one digit.
bool small_number(const std::string& text, int max, int* value)
{
    // Two characters at most keep n at 99 or below, so it cannot overflow. "05" is refused here,
    // while "0" passes and fails the range check.
    if (text.empty() || text.size() > 2 || (text.size() > 1 && text[0] == '0'))
        return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > max)
        return false;
    *value = n;
    return true;
}

// TABLE or TABLE.PLACE: the table as the screens number it (1 to 15), the place 1 to 10.
bool watch_parse(const std::string& value, HostOptions* options, std::string* error)
{
    // "3.2" gives table "3" and place "2"; "3" alone gives place "1". "3." leaves the place empty,
    // which small_number refuses.
    const size_t dot = value.find('.');
    const std::string table = value.substr(0, dot);
    const std::string place = dot == std::string::npos ? "1" : value.substr(dot + 1);
    if (!small_number(table, 15, &options->watch_table)) {
        *error = "--watch needs a table from 1 to 15 (wave 1 with 5 lives is 1, wave 3 with 1 "
                 "life 15), then optionally a dot and a place from 1 to 10, not \"" +
                 value + "\"";
        return false;
    }
    // The table is already stored when the place turns out wrong; that is harmless because
    // host_options_parse then returns -1.
    if (!small_number(place, 10, &options->watch_place)) {
        *error = "--watch=" + table + ".PLACE: a table has places 1 to 10, not \"" + place + "\"";
        return false;
    }
    return true;
}

}  // namespace

// There are three outcomes: true when the option was taken, false with an error when it belongs
// here but is wrong, and false with an empty error when it is not one of these. host_options_parse
// tells the last two apart by the error text alone.
bool host_options_parse_more(const char* arg, HostOptions* options, std::string* error)
{
    // An old message left here would make an option of the other file look like a failed one.
    error->clear();
    std::string value;
    const char* name = nullptr;
    if (valued(arg, "--video", &value))
        name = "--video";
    else if (valued(arg, "--video-size", &value))
        name = "--video-size";
    else if (valued(arg, "--verify", &value))
        name = "--verify";
    else if (valued(arg, "--watch", &value))
        name = "--watch";
    else
        return false;
    if (value.empty()) {
        *error = std::string("empty value in ") + arg;
        return false;
    }
    // Replays do not depend on video capture, so --verify and --watch are handled before the
    // conditional part.
    if (std::strcmp(name, "--verify") == 0) {
        options->verify = value;
        return true;
    }
    if (std::strcmp(name, "--watch") == 0)
        return watch_parse(value, options, error);
#ifdef NETHOP_VIDEO
    if (std::strcmp(name, "--video") == 0) {
        // The format is judged from the file name now, so a wrong extension is a usage error and
        // not a failure during the run.
        if (!video_format_known(value)) {
            *error = "--video writes .mp4 (H.264, AAC), .webm (VP9, Opus) or .mkv (FFV1, FLAC), "
                     "by the name's extension, not \"" + value + "\"";
            return false;
        }
        options->video = value;
        return true;
    }
    // Only --video-size is left here, as the other three names have returned.
    return video_size_parse(value, &options->video_w, &options->video_h, error);
#else
    *error = std::string(name) + ": this build has no video capture";
    return false;
#endif
}
