// How nethop meets its installed life: --version, and the data folder the desktop
// entry starts it in (DOS keeps the game's files in the current folder, and a program
// started from a menu has the home folder or / as its current one).
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/host/replay.h"

#ifndef NETHOP_VERSION
#error "NETHOP_VERSION comes from the project's version in the top CMakeLists.txt"
#endif

namespace {

// The home folder: $HOME, or the password database's entry when HOME is unset or empty.
std::string home_folder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] != '\0')
        return pw->pw_dir;
    return "";
}

// $XDG_DATA_HOME/nethop; a relative or empty XDG_DATA_HOME is ignored, as the XDG base
// directory rules say, for ~/.local/share/nethop.
bool xdg_data_folder(std::string* folder, std::string* error)
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        *folder = std::string(xdg) + "/nethop";
        return true;
    }
    const std::string home = home_folder();
    if (home.empty()) {
        *error = "cannot find the data folder: neither XDG_DATA_HOME nor HOME is set";
        return false;
    }
    *folder = home + "/.local/share/nethop";
    return true;
}

// mkdir -p: every missing folder on the way is made with mode (less the umask).
bool folders_make(const std::string& path, mode_t mode, std::string* error)
{
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), mode) != 0 &&
            errno != EEXIST) {
            *error = "cannot make the data folder " + path + ": " + std::strerror(errno);
            return false;
        }
        if (end == std::string::npos)
            return true;
    }
}

// A relative file name made absolute against the folder nethop was started in.
bool path_anchor(std::string* path, const std::string& start)
{
    if (path->empty() || (*path)[0] == '/')
        return true;
    if (start.empty())
        return false;
    *path = start + "/" + *path;
    return true;
}

}  // namespace

std::string host_version_line(const char* build_stamp)
{
    return std::string("nethop (built ") + build_stamp + ") " + NETHOP_VERSION +
           "\nreplay rules " + std::to_string(REPLAY_RULES);
}

bool host_data_dir_enter(HostOptions* options, std::string* error)
{
    std::string folder = options->data_dir;
    // The XDG folder is private to its user, as the XDG rules ask; a named one is made
    // as mkdir -p makes it.
    mode_t mode = 0777;
    if (options->data_xdg) {
        if (!xdg_data_folder(&folder, error))
            return false;
        mode = 0700;
    }
    if (folder.empty())
        return true;
    char* cwd = getcwd(nullptr, 0);
    const std::string start = cwd ? cwd : "";
    std::free(cwd);
    for (std::string* path : {&options->script, &options->wav, &options->record,
                               &options->hashes, &options->video, &options->verify}) {
        if (!path_anchor(path, start)) {
            *error = "cannot tell where " + *path + " is: the current folder is gone";
            return false;
        }
    }
    if (!folders_make(folder, mode, error))
        return false;
    if (chdir(folder.c_str()) != 0) {
        *error = "cannot enter the data folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
