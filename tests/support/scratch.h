// Scratch folders for tests, under the build tree (never the system's temporary folder),
// removed with everything in them when their owner is done or, at the latest, when the
// test program ends, also after a failed test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Set for every test target by tests/CMakeLists.txt.
#ifndef NETHOP_TEST_SCRATCH
#error "NETHOP_TEST_SCRATCH must name the tests' scratch folder in the build tree"
#endif

namespace scratch_detail {

// Folders this process made and has not removed yet.
inline std::vector<std::string>& made()
{
    static std::vector<std::string> folders;
    return folders;
}

// Removes a folder even where a test took its write permission away.
inline void remove_tree(const std::string& path)
{
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
        return;
    chmod(path.c_str(), 0700);
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path, ignored);
}

// Only the process that made the folders removes them: a forked child leaves by _exit.
inline void remove_all_made()
{
    static const pid_t owner = getpid();
    if (getpid() != owner)
        return;
    for (const std::string& path : made())
        remove_tree(path);
    made().clear();
}

}  // namespace scratch_detail

// A new empty folder NETHOP_TEST_SCRATCH/<prefix>-XXXXXX; removed when the program ends.
inline std::string scratch_folder_make(const std::string& prefix)
{
    static const bool registered = [] {
        scratch_detail::remove_all_made();  // fixes the owning process
        std::atexit(scratch_detail::remove_all_made);
        return true;
    }();
    (void)registered;
    std::error_code ignored;
    std::filesystem::create_directories(NETHOP_TEST_SCRATCH, ignored);
    std::string pattern = std::string(NETHOP_TEST_SCRATCH) + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return std::string(NETHOP_TEST_SCRATCH);
    scratch_detail::made().push_back(pattern);
    return pattern;
}

// Remove a folder of scratch_folder_make now, with all it holds.
inline void scratch_folder_remove(const std::string& path)
{
    scratch_detail::remove_tree(path);
    auto& made = scratch_detail::made();
    for (auto it = made.begin(); it != made.end(); ++it) {
        if (*it == path) {
            made.erase(it);
            break;
        }
    }
}

// A scratch folder for one scope.
struct ScratchDir {
    std::string path;
    explicit ScratchDir(const std::string& prefix) : path(scratch_folder_make(prefix)) {}
    ~ScratchDir() { scratch_folder_remove(path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};
