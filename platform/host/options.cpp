// The host options: those before the command word, their checks, and their help.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/host/host.h"
#include "platform/machine.h"

namespace {

// Options that take a value: "--name=VALUE".
bool option_value(const char* arg, const char* name, std::string* value)
{
    // The name has to be followed at once by the equals sign, so a longer option that starts with
    // the same letters does not match. A bare "--wav" gives false too, and host_options_parse
    // later reports its missing value. "--wav=" gives true with an empty value, which the caller
    // refuses.
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    *value = arg + n + 1;
    return true;
}

// Two stats of one file.
bool same_inode(const struct stat& a, const struct stat& b)
{
    // Inode numbers are unique only within one device, so both fields have to agree.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Two names of one file, whether it is there yet or not: the same file (through a link or
// another spelling of its path), or the same name in the same folder.
bool same_file(const std::string& a, const std::string& b)
{
    // An empty path stands for an option that was not given; two of those must not count as a
    // clash.
    if (a.empty() || b.empty())
        return false;
    // Equal spelling settles it even when neither file exists yet.
    if (a == b)
        return true;
    struct stat sa {
    }, sb{};
    // When both files exist, this answer is final. stat follows symbolic links, and hard links
    // share an inode, so either kind of link to one file is found here.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return same_inode(sa, sb);
    // At least one of the files is missing, so only the names can be compared. Without a slash
    // rfind gives npos, and npos + 1 wraps to 0, which makes the whole path the base name.
    const size_t slash_a = a.rfind('/'), slash_b = b.rfind('/');
    const std::string base_a = a.substr(slash_a + 1), base_b = b.substr(slash_b + 1);
    // The folder part in a form stat accepts: "out.wav" gives ".", "/out.wav" gives "/" and
    // "a/out.wav" gives "a".
    const auto folder = [](const std::string& path, size_t slash) {
        return slash == std::string::npos ? std::string(".")
               : slash == 0               ? std::string("/")
                                          : path.substr(0, slash);
    };
    // "out.wav" and "./out.wav" match here before either is created: the base names are equal and
    // both folders are the current one. "." and ".." are folders themselves, not names within one,
    // so they are left out. A folder that stat cannot read counts as different.
    return base_a == base_b && base_a != "." && base_a != ".." &&
           stat(folder(a, slash_a).c_str(), &sa) == 0 &&
           stat(folder(b, slash_b).c_str(), &sb) == 0 && same_inode(sa, sb);
}

// A strict retrace number: decimal digits only, 1 to 4294967295.
bool retrace_number(const std::string& text, uint32_t* value)
{
    // Ten characters is the length of 4294967295. The limit keeps n below 10000000000, so the
    // 64-bit sum cannot overflow; it also refuses longer numbers padded with zeros.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + uint64_t(c - '0');
    }
    // The range is checked before the narrowing below: 4294967296 would otherwise become 0. The
    // caller's value is written only on success.
    if (n == 0 || n > 0xFFFFFFFFu)
        return false;
    *value = uint32_t(n);
    return true;
}

}  // namespace

// Returns the index of the command word, argc when there is none, or -1 with the error set. The
// result is at least 1 otherwise, and main relies on that when it puts the program name in the
// slot before it: for "nethop --headless BENCH" the result is 2 and argv[1] becomes the name. A
// repeated option overwrites the earlier one.
int host_options_parse(int argc, char** argv, HostOptions* options, std::string* error)
{
    // These names only choose the message for an option given without its value; reading the
    // values is done in the chain below. --data-dir is absent because it is valid on its own.
    static constexpr const char* kValued[] = {"--machine", "--script", "--wav",   "--record",
                                              "--hashes",  "--until",  "--video", "--video-size",
                                              "--verify",  "--scale",  "--watch"};
    int i = 1;
    // Reading stops at the first argument that does not start with two dashes. A lone "--" is not
    // a separator here: it enters the loop and ends as an unknown option.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i++) {
        const char* arg = argv[i];
        std::string value;
        if (std::strcmp(arg, "--headless") == 0)
            options->headless = true;
        else if (std::strcmp(arg, "--realtime") == 0)
            options->realtime = true;
        else if (std::strcmp(arg, "--no-pause") == 0)
            options->no_pause = true;
        else if (option_value(arg, "--machine", &value))
            options->machine = value;
        else if (option_value(arg, "--script", &value))
            options->script = value;
        else if (option_value(arg, "--wav", &value))
            options->wav = value;
        else if (option_value(arg, "--record", &value))
            options->record = value;
        else if (option_value(arg, "--hashes", &value))
            options->hashes = value;
        else if (host_options_parse_more(arg, options, error))
            continue;
        else if (!error->empty())
            return -1;
        else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0) {
            // As GNU programs do: the first of them ends the reading, and the run.
            (arg[2] == 'h' ? options->help : options->version) = true;
            // Arguments after this one are not looked at, so a mistake there goes unreported,
            // while one before it has already returned -1.
            return i + 1;
        } else if (std::strcmp(arg, "--data-dir") == 0) {
            // The two forms of --data-dir undo each other's fields, so the last one given decides.
            options->data_xdg = true;
            options->data_dir.clear();
        } else if (option_value(arg, "--data-dir", &value)) {
            options->data_dir = value;
            options->data_xdg = false;
        } else if (option_value(arg, "--scale", &value)) {
            if (value == "sharp")
                options->scale = HostScale::sharp;
            else if (value == "integer")
                options->scale = HostScale::integer;
            else if (value == "stretch")
                options->scale = HostScale::stretch;
            else {
                *error = "--scale needs sharp, integer or stretch, not \"" + value + "\"";
                return -1;
            }
        } else if (option_value(arg, "--until", &value)) {
            // On success the number goes straight into the options; zero never gets there, because
            // retrace_number refuses it.
            if (!retrace_number(value, &options->until)) {
                *error =
                    "--until needs a retrace number from 1 to 4294967295, not \"" + value + "\"";
                return -1;
            }
        } else {
            // Reached by a bare "--wav", for example, which is known but incomplete. Anything not
            // in the list is reported as unknown.
            for (const char* name : kValued) {
                if (std::strcmp(arg, name) == 0) {
                    *error = std::string(name) + " needs a value: " + name + "=...";
                    return -1;
                }
            }
            *error = std::string("unknown host option ") + arg;
            return -1;
        }
        // Flags such as --headless also leave value empty, so the equals sign is what tells
        // "--wav=" from them. Options accepted by host_options_parse_more skip this test through
        // continue, having made their own.
        if (value.empty() && std::strchr(arg, '=')) {
            *error = std::string("empty value in ") + arg;
            return -1;
        }
    }
    return i;
}

bool host_options_files_check(const HostOptions& options, const std::string& watched,
                              std::string* error)
{
    // Points into the caller's options and watched name, so no path is copied and an entry is good
    // only during this call.
    struct Named {
        const char* option;
        const std::string* path;
    };
    // Each output against what is read, then against the outputs before it.
    const Named named[] = {{"--script", &options.script}, {"--verify", &options.verify},
                           {"--watch", &watched},         {"--record", &options.record},
                           {"--wav", &options.wav},       {"--hashes", &options.hashes},
                           {"--video", &options.video}};
    // The index of --record in the table above. Entries before it are read, entries from it on are
    // written; a new input has to go before it and move this number up.
    constexpr size_t FIRST_OUTPUT = 3;
    // With three inputs and four outputs this makes 3 + 4 + 5 + 6 = 18 comparisons, each pair
    // once. Inputs are not compared with one another, since reading one file twice does no harm.
    // Options that were not given have empty paths, which same_file never matches.
    for (size_t i = FIRST_OUTPUT; i < std::size(named); i++) {
        for (size_t j = 0; j < i; j++) {
            if (same_file(*named[i].path, *named[j].path)) {
                *error = std::string(named[i].option) + " and " + named[j].option +
                         " name the same file, " + *named[i].path;
                return false;
            }
        }
    }
    return true;
}

// Used in two places: main prints it after a usage error and host_help_text puts it inside the
// full help. The defaults and ranges are plain text here, so a change in the parsing has to be
// repeated by hand.
const char* host_options_help()
{
    return "Host options (before the command word):\n"
           "  --headless       no window: virtual clock, no audio device\n"
           "  --realtime       follow the host's clock even in busy code (for BENCH)\n"
           "  --machine=NAME   the simulated machine (default pcjr)\n"
           "  --script=FILE    play a session script\n"
           "  --until=N        end at retrace N\n"
           "  --wav=FILE       write the sound output\n"
           "  --record=FILE    write the window's input as a session script\n"
           "  --hashes=FILE    (headless) a line per retrace whose picture changed: N HASH\n"
           "  --video=FILE     write the picture and sound as a video: .mp4, .webm, .mkv\n"
           "  --video-size=WxH the video's frame size (default 960x720)\n"
           "  --verify=REPLAY  play a replay headless in an empty folder; print its scores\n"
           "  --scale=HOW      fit the picture to the window: sharp (default; whole\n"
           "                   multiples, the rest blended at pixel edges), integer\n"
           "                   (whole multiples only) or stretch (nearest pixel)\n"
           "  --watch=T[.P]    play the kept replay of table T's place P (default 1):\n"
           "                   HITT-PP.RPL beside NETHOP.HI (with --headless, --video)\n"
           "  --no-pause       do not pause a game when the window loses focus\n"
           "  --data-dir[=DIR] run in DIR (made if missing), the program's current folder;\n"
           "                   no DIR: $XDG_DATA_HOME/nethop (~/.local/share/nethop)\n"
           "  --help           display this help and exit\n"
           "  --version        output version information and exit\n";
}

bool host_machine_start(const HostOptions& options, std::string* error)
{
    // Booting comes first because it can fail: an unknown name returns before the console, the end
    // retrace or the clock is set.
    if (!machine_boot(options.machine.c_str())) {
        *error = "unknown machine " + options.machine + " (known:";
        // Adds every known profile name, each after a space, inside the parentheses opened above.
        for (int i = 0; i < machine_profile_count(); i++)
            *error += std::string(" ") + machine_profile_name_at(i);
        *error += ")";
        return false;
    }
    machine_console_stdout(true);
    machine_set_until(options.until);
    machine_set_realtime(options.realtime);
    return true;
}

// The commands text goes in as it is, so each of its lines has to bring its own line end, as
// main's commands_help does.
std::string host_help_text(const std::string& commands)
{
    // The first operand has to be a std::string: two plain literals cannot be joined with a plus
    // sign. The signal rule in the text follows host_exit_code, so SIGTERM, number 15, gives 143.
    return std::string(
               "Usage: nethop [HOST OPTION]... [COMMAND [ARGUMENT]...]\n"
               "Babies jump from a burning building; move the firemen and their net so\n"
               "that each one bounces three times into the ambulance. A remake of a 1984\n"
               "IBM PCjr game, running on a simulated PCjr with DOS, in a window or headless.\n"
               "\n") +
           host_options_help() +
           "\n"
           "Commands (not case-sensitive; with none, the game):\n" + commands +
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
