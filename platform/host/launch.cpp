// How nethop meets its installed life: --help, --version, and the data folder the desktop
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

std::string host_help_text()
{
    return std::string(
               "Usage: nethop [HOST OPTION]... [COMMAND [ARGUMENT]...]\n"
               "Babies jump from a burning building; move the firemen and their net so\n"
               "that each one bounces three times into the ambulance. A remake of a 1984\n"
               "IBM PCjr game, running on a simulated PCjr with DOS, in a window or headless.\n"
               "\n") +
           host_options_help() +
           "\n"
           "Commands (not case-sensitive; with none, the game):\n"
           "  play                  the game\n"
           "  keys                  assign the game's keys\n"
           "  calibrate             calibrate the joystick\n"
           "  stick                 the joystick diagnostic\n"
           "  colorbars             the colour-bar test pattern\n"
           "  bounce                a square bouncing through the RAM back buffer\n"
           "  sprites [c]           babies bouncing over the scene\n"
           "  jrbounce              the double-buffered demo in jrConfig's video window\n"
           "  scene [title] [orig]  the play or title scene\n"
           "  blittest              every blitter against a pixel model\n"
           "  bench                 the drawing benchmark (with --realtime)\n"
           "\n"
           "Files: the settings (NETHOP.CFG), the high scores (NETHOP.HI), screen dumps\n"
           "and screenshots are kept in the current folder, as on DOS, or in the folder\n"
           "--data-dir names. The desktop menu starts nethop --data-dir: the files then\n"
           "go to $XDG_DATA_HOME/nethop, or ~/.local/share/nethop without XDG_DATA_HOME.\n"
           "\n"
           "Exit status: the command's own (0 success, 1 failure, 3 Ctrl-C or Ctrl-Break);\n"
           "2 when the host refuses to start (a wrong option, script or machine, a data\n"
           "folder that cannot be made) or a headless run cannot go on; 4 when a file or\n"
           "standard output was not written whole; 128 + N after signal N.\n"
           "The manual page nethop(6) and the README say more.\n";
}

std::string host_version_line(const char* build_stamp)
{
    return std::string("nethop (built ") + build_stamp + ") " + NETHOP_VERSION;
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
                               &options->hashes}) {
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
