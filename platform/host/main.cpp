// nethop's main: the host options, the front end they choose, the program inside it.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#ifdef NETHOP_WINDOW
#include "platform/host/window.h"
#endif
#ifdef NETHOP_WEB
#include "platform/host/web.h"
#else
#include "platform/host/kept.h"
#endif
#include "shell/shell.h"

namespace {

// The front ends this build has; the first one is used unless --headless is given.
struct FrontEnd {
    const char* name;
    int (*run)(const HostOptions& options, ProgramEntry entry, int argc, char** argv);
};

constexpr FrontEnd FRONT_ENDS[] = {
#ifdef NETHOP_WEB
    {"web", web_run},
#endif
#ifdef NETHOP_WINDOW
    {"window", window_run},
#endif
    {"headless", headless_run},
};

// --help's command lines, from the program's command table: nethop's words, each with
// its arguments and summary.
std::string commands_help()
{
    std::string text;
    for (const ShellCommand* c = shell_commands(); c->word; c++) {
        if (c->test_build)
            continue;
        const std::string name = c->args[0] ? std::string(c->word) + " " + c->args : c->word;
        char line[160];
        std::snprintf(line, sizeof line, "  %-20s  %s\n", name.c_str(), c->summary);
        text += line;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    host_process_start();
    HostOptions options;
    std::string error;
    const int first = host_options_parse(argc, argv, &options, &error);
    if (first < 0) {
        std::fprintf(stderr, "nethop: %s\n%s", error.c_str(), host_options_help());
        return HOST_EXIT_USAGE;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? host_help_text(commands_help()).c_str()
                                : (host_version_line(shell_build_stamp()) + "\n").c_str(),
                   stdout);
        return host_exit_code(0);
    }
    // After the command word everything is the program's, as on DOS, and it reads no
    // options like these: say so rather than let one be ignored unnoticed.
    for (int i = first + 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--", 2) == 0)
            std::fprintf(stderr,
                         "nethop: %s comes after the command word, so it goes to the program, "
                         "which ignores it (host options go before the word)\n",
                         argv[i]);
    }
    if (!host_data_dir_enter(&options, &error)) {
        std::fprintf(stderr, "nethop: %s\n", error.c_str());
        return HOST_EXIT_USAGE;
    }
    std::string watched;  // the replay --watch plays, in the run's folder
#ifndef NETHOP_WEB
    if (options.watch_table != 0)
        watched = kept_name(options.watch_table, options.watch_place);
#endif
    if (!host_options_files_check(options, watched, &error)) {
        std::fprintf(stderr, "nethop: %s\n%s", error.c_str(), host_options_help());
        return HOST_EXIT_USAGE;
    }
    const FrontEnd* front = &FRONT_ENDS[0];
#ifdef NETHOP_WEB
    // The page has no --verify or --watch (it plays shared replays as scripts, on a
    // scratch folder of its own): its download leaves them, and the file system library
    // they need, out.
    if (!options.verify.empty() || options.watch_table != 0) {
        std::fprintf(stderr, "nethop: --verify and --watch are not in this build; the native "
                             "nethop has them\n");
        return HOST_EXIT_USAGE;
    }
#else
    static constexpr FrontEnd VERIFY{"verify", verify_run};
    if (!options.verify.empty())
        front = &VERIFY;
    else
#endif
    if (options.headless) {
        for (const FrontEnd& f : FRONT_ENDS) {
            if (std::strcmp(f.name, "headless") == 0)
                front = &f;
        }
    } else if (std::strcmp(front->name, "headless") == 0) {
        std::fprintf(stderr, "nethop: this build has no window front end; running headless\n");
    }
    if (!options.hashes.empty() && std::strcmp(front->name, "headless") != 0 &&
        std::strcmp(front->name, "verify") != 0)
        std::fprintf(stderr,
                     "nethop: --hashes is written by headless runs (--headless or --verify), "
                     "not by %s; ignored\n",
                     std::strcmp(front->name, "web") == 0 ? "the page" : "the window");
    if (!host_machine_start(options, &error)) {
        std::fprintf(stderr, "nethop: %s\n", error.c_str());
        return HOST_EXIT_USAGE;
    }
    // The program sees its own name and command line, after the host options.
    argv[first - 1] = argv[0];
#ifndef NETHOP_WEB
    if (options.watch_table != 0)
        return host_exit_code(
            watch_run(options, front->run, shell_main, argc - first + 1, argv + first - 1));
#endif
    return host_exit_code(front->run(options, shell_main, argc - first + 1, argv + first - 1));
}
