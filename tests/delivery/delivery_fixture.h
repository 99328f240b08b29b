// What the delivery tests share: commands run through the shell, scratch folders under the
// build tree, the files an installation must hold, and pictures read back from PNGs.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/run_nethop.h"

// BUILD_DIR, SOURCE_DIR, NETHOP_VERSION, NETHOP_WINDOW_BUILT, NETHOP_LIBRETRO_BUILT and
// NETHOP_LIBRETRO_INSTALL_DIR come from the test's target.

namespace fs = std::filesystem;

// What one command line gave: its standard output and exit code (-1: it did not exit).
struct Command {
    int code;
    std::string out;
};

// Run a line through /bin/sh; standard error goes where the line sends it.
inline Command command_run(const std::string& line)
{
    Command c{-1, ""};
    c.code = shell_line_run(line, &c.out);
    return c;
}

// A path quoted for the shell.
inline std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// A fresh, empty folder under this test folder of the build tree.
inline fs::path scratch_make(const std::string& name)
{
    const fs::path dir = fs::current_path() / "scratch" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline std::string text_read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every regular file under root, as paths relative to it.
inline std::set<std::string> files_under(const fs::path& root)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

// The README's screenshots as the repository holds them.
inline std::set<std::string> screenshots_committed()
{
    std::set<std::string> shots;
    for (const auto& entry :
         fs::directory_iterator(fs::path(SOURCE_DIR) / "docs" / "screenshots")) {
        if (entry.path().extension() == ".png")
            shots.insert(entry.path().filename().string());
    }
    return shots;
}

// The icon sizes the desktop entry's icon comes in.
constexpr int ICON_SIZES[] = {32, 48, 64, 128};

// The files an installation holds, relative to its prefix: the program, its desktop entry,
// the icons, the manual page, the README with its screenshots and the licence.
inline std::set<std::string> installation_files()
{
    std::set<std::string> files = {
        "bin/nethop",
        "share/applications/nethop.desktop",
        "share/man/man6/nethop.6.gz",
        "share/doc/nethop/README.md",
        "share/doc/nethop/copyright",
    };
    for (const int size : ICON_SIZES) {
        const std::string n = std::to_string(size);
        files.insert("share/icons/hicolor/" + n + "x" + n + "/apps/nethop.png");
    }
    for (const std::string& shot : screenshots_committed())
        files.insert("share/doc/nethop/docs/screenshots/" + shot);
    // The libretro core where RetroArch finds cores, and its information file.
    if (NETHOP_LIBRETRO_BUILT) {
        files.insert(std::string(NETHOP_LIBRETRO_INSTALL_DIR) + "/nethop_libretro.so");
        files.insert("share/libretro/info/nethop_libretro.info");
    }
    return files;
}

// The number of pixels where two pictures of the same size differ; -1 when the sizes do.
inline long pictures_differ(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size())
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2])
            ++n;
    }
    return n;
}
