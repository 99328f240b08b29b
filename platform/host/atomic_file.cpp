// Temporary-then-rename writing for the WAV and PNG files.
#include "platform/host/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The name carries the process id, so two runs never share a temporary.
FILE* atomic_file_open(const std::string& path, std::string* temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FILE* f = fdopen(fd, "wb");
            if (!f) {
                close(fd);
                std::remove(temp->c_str());
                temp->clear();
            }
            return f;
        }
        if (errno != EEXIST)
            break;
    }
    temp->clear();
    return nullptr;
}

// The data reaches the disk before the rename, so a crash leaves the old file or the new.
bool atomic_file_commit(FILE* f, bool ok, const std::string& temp, const std::string& path)
{
    ok = ok && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}
