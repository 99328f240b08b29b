// Test support for the file readers and writers: a fresh current directory per test,
// whole-file helpers and saves run in a child process under imposed failures.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/child.h"
#include "tests/support/scratch.h"

namespace store_test {

// Child exit code meaning "this machine cannot set up the failure".
constexpr int CHILD_CANNOT = 77;

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_dir_ = std::filesystem::current_path();
        dir_ = scratch_folder_make("store");
        std::filesystem::current_path(dir_);
    }

    void TearDown() override
    {
        std::filesystem::current_path(old_dir_);
        scratch_folder_remove(dir_);
    }

    static void write_file(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    static std::string read_file(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Names of the entries in the test's directory.
    std::set<std::string> listing() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Run save in a child that may write at most limit bytes into any file, as on a
    // full disk: writes beyond fail with EFBIG instead of raising SIGXFSZ.
    static int run_with_disk_full(const std::function<int()>& save, rlim_t limit)
    {
        return child_run([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0)
                return CHILD_CANNOT;
            return save();
        });
    }

    // Run save in a child that cannot write into the test's directory. Root ignores
    // permissions, so a root child first becomes the unprivileged user "nobody".
    int run_with_read_only_folder(const std::function<int()>& save)
    {
        if (chmod(dir_.c_str(), 0555) != 0)
            return CHILD_CANNOT;
        int result = child_run([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return CHILD_CANNOT;
            // Check that the folder really refuses us before blaming the save.
            if (access(".", W_OK) == 0)
                return CHILD_CANNOT;
            return save();
        });
        chmod(dir_.c_str(), 0700);
        return result;
    }

    std::filesystem::path old_dir_;
    std::string dir_;
};

}  // namespace store_test
