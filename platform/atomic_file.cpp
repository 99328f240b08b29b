// Whole-or-nothing file writing: the one writer behind every file nethop writes.
#include "platform/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// Symlinks followed before giving up, as the kernel does (ELOOP).
constexpr int MAX_LINKS = 40;

// The folder part of a path, with its slash ("" for a bare name).
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where path's symlinks end: the path itself when it is none. *st holds what is there, or
// *missing is set when nothing is (a new file, or a dangling symlink's target). 0 or errno.
int resolve(const char* path, std::string* end, struct stat* st, bool* missing)
{
    std::string p = path;
    *missing = false;
    for (int hops = 0; hops <= MAX_LINKS; ++hops) {
        if (lstat(p.c_str(), st) != 0) {
            if (errno != ENOENT)
                return errno;
            *missing = true;
            *end = p;
            return 0;
        }
        if (!S_ISLNK(st->st_mode)) {
            *end = p;
            return 0;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
        if (n < 0)
            return errno;
        const std::string to(link, size_t(n));
        p = !to.empty() && to[0] == '/' ? to : folder_of(p) + to;
    }
    return ELOOP;
}

// The mode a new file gets from a plain fopen: 0666 less the umask.
mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A temporary at name that is ours alone: a regular file (never a symlink or FIFO planted
// there), locked, and still the one the name shows. -1 with errno otherwise.
int temp_take(const std::string& name, bool exclusive)
{
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (exclusive ? O_EXCL : 0);
    const int fd = open(name.c_str(), flags, 0600);
    if (fd < 0)
        return -1;
    struct stat mine {
    }, there{};
    int err = 0;
    if (fstat(fd, &mine) != 0)
        err = errno;
    else if (!S_ISREG(mine.st_mode))
        err = EEXIST;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = errno == EWOULDBLOCK ? EEXIST : errno;  // another run is writing it
    else if (lstat(name.c_str(), &there) != 0 || there.st_ino != mine.st_ino ||
             there.st_dev != mine.st_dev)
        err = EEXIST;  // renamed away while we waited
    else if (ftruncate(fd, 0) != 0)
        err = errno;
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// The temporary beside target: "target.tmp", where a stale one left by a killed run is
// taken over; while another run holds that name, one named after this process.
int temp_open(const std::string& target, std::string* temp)
{
    *temp = target + ".tmp";
    int fd = temp_take(*temp, false);
    // A name we cannot take over (busy, a folder, a FIFO or socket, not a plain file, not
    // ours to write) sends us to our own; only a name that is taken sends us on from there.
    bool go_on = fd < 0 && (errno == EEXIST || errno == ELOOP || errno == EACCES ||
                            errno == EISDIR || errno == ENXIO);
    for (int attempt = 0; go_on && attempt < 100; ++attempt) {
        *temp = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = temp_take(*temp, true);
        go_on = fd < 0 && errno == EEXIST;
    }
    if (fd < 0)
        temp->clear();
    return fd;
}

// Make the record's stream from a descriptor; false (descriptor closed) when stdio fails.
bool stream_attach(AtomicFile* f, int fd)
{
    f->file = fdopen(fd, "wb");
    if (f->file)
        return true;
    f->error = errno;
    if (!f->temp.empty())
        unlink(f->temp.c_str());
    close(fd);
    f->temp.clear();
    return false;
}

}  // namespace

// Only the target's kind decides: what is there now, after its symlinks.
bool atomic_file_open(AtomicFile* f, const char* path)
{
    *f = AtomicFile{};
    if (!path || !*path) {
        f->error = ENOENT;  // as open("") says
        return false;
    }
    struct stat st {};
    bool missing = false;
    if (const int err = resolve(path, &f->target, &st, &missing)) {
        f->error = err;
        return false;
    }
    if (!missing && S_ISDIR(st.st_mode)) {
        f->error = EISDIR;
        return false;
    }
    if (!missing && !S_ISREG(st.st_mode)) {
        const int fd = open(f->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            f->error = errno;
            return false;
        }
        return stream_attach(f, fd);
    }
    if (!missing && faccessat(AT_FDCWD, f->target.c_str(), W_OK, AT_EACCESS) != 0) {
        f->error = errno;
        return false;
    }
    const int fd = temp_open(f->target, &f->temp);
    if (fd < 0) {
        f->error = errno;
        return false;
    }
    if (!missing) {
        // The owner only where we may give it (root, or our own group); the mode always.
        (void)!fchown(fd, st.st_uid, st.st_gid);
        (void)fchmod(fd, st.st_mode & 07777);
    } else {
        (void)fchmod(fd, new_file_mode());
    }
    return stream_attach(f, fd);
}

bool atomic_file_direct(const AtomicFile& f)
{
    return f.file && f.temp.empty();
}

void atomic_file_fail(AtomicFile* f, int err)
{
    if (f->error == 0)
        f->error = err != 0 ? err : EIO;
}

// The rename comes while the temporary is still open and locked, so no other run can take
// the name over between the sync and the rename.
bool atomic_file_commit(AtomicFile* f, bool ok)
{
    if (!f->file)
        return false;
    ok = ok && f->error == 0;
    if (ok && std::fflush(f->file) != 0)
        atomic_file_fail(f, errno), ok = false;
    if (ok && std::ferror(f->file))
        atomic_file_fail(f, EIO), ok = false;
    if (f->temp.empty()) {
        // A device or FIFO: nothing to sync or rename.
        if (std::fclose(f->file) != 0 && ok)
            atomic_file_fail(f, errno), ok = false;
        f->file = nullptr;
        return ok;
    }
    if (ok && fsync(fileno(f->file)) != 0)
        atomic_file_fail(f, errno), ok = false;
    if (ok && std::rename(f->temp.c_str(), f->target.c_str()) != 0)
        atomic_file_fail(f, errno), ok = false;
    if (!ok)
        unlink(f->temp.c_str());
    if (std::fclose(f->file) != 0 && ok)
        atomic_file_fail(f, errno), ok = false;
    f->file = nullptr;
    f->temp.clear();
    if (ok) {
        // The rename itself reaches the disk with its folder.
        const std::string folder = folder_of(f->target);
        const int dir =
            open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)fsync(dir);
            close(dir);
        }
    }
    return ok;
}

void atomic_file_discard(AtomicFile* f)
{
    if (!f->file)
        return;
    if (!f->temp.empty())
        unlink(f->temp.c_str());
    std::fclose(f->file);
    f->file = nullptr;
    f->temp.clear();
}
