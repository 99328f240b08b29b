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
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    *value = arg + n + 1;
    return true;
}

}  // namespace

bool host_options_parse_more(const char* arg, HostOptions* options, std::string* error)
{
    error->clear();
    std::string value;
    const char* name = nullptr;
    if (valued(arg, "--video", &value))
        name = "--video";
    else if (valued(arg, "--video-size", &value))
        name = "--video-size";
    else if (valued(arg, "--verify", &value))
        name = "--verify";
    else
        return false;
    if (value.empty()) {
        *error = std::string("empty value in ") + arg;
        return false;
    }
    if (std::strcmp(name, "--verify") == 0) {
        options->verify = value;
        return true;
    }
#ifdef NETHOP_VIDEO
    if (std::strcmp(name, "--video") == 0) {
        if (!video_format_known(value)) {
            *error = "--video writes .mp4 (H.264, AAC), .webm (VP9, Opus) or .mkv (FFV1, FLAC), "
                     "by the name's extension, not \"" + value + "\"";
            return false;
        }
        options->video = value;
        return true;
    }
    return video_size_parse(value, &options->video_w, &options->video_h, error);
#else
    *error = std::string(name) + ": this build has no video capture";
    return false;
#endif
}
