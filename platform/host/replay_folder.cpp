// The folder a replay is played in (--verify, --watch): apart from the player's files, and
// gone after. Apart from replay.cpp, which the page's build links, so that the page leaves
// the file system library out.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include "platform/host/replay.h"

bool replay_folder_enter(const char* prefix, std::string* folder, std::string* start,
                         std::string* error)
{
    char* cwd = getcwd(nullptr, 0);
    *start = cwd ? cwd : "";
    std::free(cwd);
    if (start->empty()) {
        *error = "cannot tell where the replay is: the current folder is gone";
        return false;
    }
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty())
        base = "/tmp";
    *folder = base + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(folder->data()) || chdir(folder->c_str()) != 0) {
        *error = "cannot make a folder to play the replay in, under " + base + ": " +
                 std::strerror(errno);
        rmdir(folder->c_str());
        return false;
    }
    return true;
}

void replay_folder_leave(const std::string& folder, const std::string& start)
{
    if (chdir(start.c_str()) != 0)
        std::ignore = chdir("/");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

