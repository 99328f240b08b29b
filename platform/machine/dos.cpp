// DOS: the memory arena with its control blocks, the list of lists and the device
// chain (with the jrConfig driver where the profile has it), the loaded program,
// vectors, console input and output, Ctrl-C and Ctrl-Break, the critical-error handler.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/machine/state.h"

namespace {

// Where our DOS keeps its own things (IO.SYS at 0070h, the DOS data segment after it).
constexpr uint16_t IO_SEG = 0x0070;
constexpr uint16_t DOS_SEG = 0x00C9;
constexpr uint16_t LOL_OFF = 0x0026;
constexpr uint16_t NUL_AT_DOS3 = 0x22;  // NUL header inside the list of lists
constexpr uint16_t NUL_AT_DOS2 = 0x17;
constexpr uint16_t CON_POINTER = 0x0C;
constexpr uint16_t FIRST_MCB = 0x0600;
constexpr uint16_t DRIVER_SEG = 0x0500;         // an installed driver, below the arena
constexpr uint16_t HIDDEN_DRIVER_SEG = 0x0700;  // a driver sitting in a memory block
constexpr uint16_t OWNER_DOS = 0x0008;
// The program image: PSP, code and data (DGROUP with its stack and near heap).
constexpr uint16_t PSP_PARAS = 0x0010;
constexpr uint16_t CODE_PARAS = 0x0600;
constexpr uint16_t DATA_PARAS = 0x0500;

constexpr uint16_t ATTR_CHARACTER = 0x8000;

struct DeviceRow {
    uint16_t off;
    uint16_t attribute;
    const char* name;  // 8 characters
};

// The standard devices in IO.SYS, in chain order after NUL.
// clang-format off
constexpr DeviceRow STANDARD_DEVICES[] = {
    {0x0100, 0x8013, "CON     "},
    {0x0112, 0x8000, "AUX     "},
    {0x0124, 0xA0C0, "PRN     "},
    {0x0136, 0x8008, "CLOCK$  "},
    {0x0148, 0x0800, "\x01\0\0\0\0\0\0\0"},  // block device: one unit
};
// clang-format on

// The three signal handling values; each is a distinct address that is never called.
void handling_default(int) {}
void handling_ignore(int) {}
void handling_error(int) {}

struct Mcb {
    uint8_t type;
    uint16_t owner;
    uint16_t size;
};

Mcb mcb_read(uint16_t m)
{
    return {raw8(m, 0), raw16(m, 1), raw16(m, 3)};
}

void mcb_write(uint16_t m, uint8_t type, uint16_t owner, uint16_t size)
{
    raw_put8(m, 0, type);
    raw_put16(m, 1, owner);
    raw_put16(m, 3, size);
}

bool mcb_valid(uint8_t type)
{
    return type == 'M' || type == 'Z';
}

uint16_t first_mcb()
{
    return raw16(machine.lol_seg, uint16_t(machine.lol_off - 2));
}

// Join every free block with the free blocks after it, as DOS does while it walks.
// DOS_OK, or DOS_ERR_ARENA_TRASHED when the chain is broken.
uint16_t arena_coalesce()
{
    uint16_t m = first_mcb();
    for (int guard = 0; guard < 0x10000; guard++) {
        Mcb b = mcb_read(m);
        if (!mcb_valid(b.type))
            return DOS_ERR_ARENA_TRASHED;
        if (b.type == 'Z')
            return DOS_OK;
        const uint16_t next = uint16_t(m + 1 + b.size);
        const Mcb n = mcb_read(next);
        if (!mcb_valid(n.type))
            return DOS_ERR_ARENA_TRASHED;
        if (b.owner == 0 && n.owner == 0) {
            mcb_write(m, n.type, 0, uint16_t(b.size + 1 + n.size));
            continue;
        }
        m = next;
    }
    return DOS_ERR_ARENA_TRASHED;
}

// Give `paras` of the free block at m to the program, from its bottom or its top.
uint16_t arena_take(uint16_t m, uint16_t paras, bool from_top)
{
    const Mcb b = mcb_read(m);
    if (b.size == paras) {
        mcb_write(m, b.type, machine.psp, b.size);
        return uint16_t(m + 1);
    }
    // Splitting needs a paragraph for the new control block.
    if (from_top) {
        const uint16_t low_size = uint16_t(b.size - paras - 1);
        const uint16_t top = uint16_t(m + 1 + low_size);
        mcb_write(m, 'M', 0, low_size);
        mcb_write(top, b.type, machine.psp, paras);
        return uint16_t(top + 1);
    }
    const uint16_t rest = uint16_t(m + 1 + paras);
    mcb_write(rest, b.type, 0, uint16_t(b.size - paras - 1));
    mcb_write(m, 'M', machine.psp, paras);
    return uint16_t(m + 1);
}

// A header of the device chain: next pointer, attribute, name.
void device_write(uint16_t seg, uint16_t off, uint16_t attribute, const char* name,
                  uint16_t next_seg, uint16_t next_off)
{
    raw_put16(seg, off, next_off);
    raw_put16(seg, uint16_t(off + 2), next_seg);
    raw_put16(seg, uint16_t(off + 4), attribute);
    for (int i = 0; i < 8; i++)
        raw_put8(seg, uint16_t(off + 10 + i), uint8_t(name[i]));
}

// The jrConfig driver's header with the window values it keeps at +72h..+77h.
void jrconfig_write(uint16_t seg, uint16_t next_seg, uint16_t next_off)
{
    const Profile& p = *machine.profile;
    device_write(seg, 0, ATTR_CHARACTER, "JRCONSYS", next_seg, next_off);
    raw_put16(seg, 0x72, p.jr_seg);
    raw_put16(seg, 0x74, p.jr_paras);
    raw_put8(seg, 0x76, p.jr_page);
    raw_put8(seg, 0x77, p.jr_kb);
}

// DOS's list of lists, its device chain and the drivers.
void devices_boot()
{
    const Profile& p = *machine.profile;
    machine.lol_seg = DOS_SEG;
    machine.lol_off = LOL_OFF;
    const uint16_t nul = uint16_t(LOL_OFF + (p.dos_major >= 3 ? NUL_AT_DOS3 : NUL_AT_DOS2));
    const int count = int(sizeof STANDARD_DEVICES / sizeof STANDARD_DEVICES[0]);
    device_write(DOS_SEG, nul, 0x8004, "NUL     ", IO_SEG, STANDARD_DEVICES[0].off);
    for (int i = 0; i < count; i++) {
        const DeviceRow& d = STANDARD_DEVICES[i];
        uint16_t next_seg = 0xFFFF, next_off = 0xFFFF;
        if (i + 1 < count) {
            next_seg = IO_SEG;
            next_off = STANDARD_DEVICES[i + 1].off;
        } else if (p.jr_place == JrPlace::chain) {
            next_seg = DRIVER_SEG;
            next_off = 0;
        }
        device_write(IO_SEG, d.off, d.attribute, d.name, next_seg, next_off);
    }
    raw_put16(DOS_SEG, uint16_t(LOL_OFF + CON_POINTER), STANDARD_DEVICES[0].off);
    raw_put16(DOS_SEG, uint16_t(LOL_OFF + CON_POINTER + 2), IO_SEG);
    if (p.jr_place == JrPlace::chain)
        jrconfig_write(DRIVER_SEG, 0xFFFF, 0xFFFF);
    else if (p.jr_place == JrPlace::memory)
        jrconfig_write(HIDDEN_DRIVER_SEG, 0xFFFF, 0xFFFF);
}

// The arena: DOS's own block, the program's block, the free rest; the program's PSP.
void program_load()
{
    const Profile& p = *machine.profile;
    raw_put16(DOS_SEG, uint16_t(LOL_OFF - 2), FIRST_MCB);
    mcb_write(FIRST_MCB, 'M', OWNER_DOS, uint16_t(p.program_mcb - FIRST_MCB - 1));
    const uint16_t size = PSP_PARAS + CODE_PARAS + DATA_PARAS;
    machine.psp = uint16_t(p.program_mcb + 1);
    mcb_write(p.program_mcb, 'M', machine.psp, size);
    const uint16_t rest = uint16_t(p.program_mcb + 1 + size);
    mcb_write(rest, 'Z', 0, uint16_t(p.arena_end - rest - 1));
    machine.code_seg = uint16_t(machine.psp + PSP_PARAS);
    machine.data_seg = uint16_t(machine.code_seg + CODE_PARAS);
    raw_put16(machine.psp, 0, 0x20CD);       // int 20h
    raw_put16(machine.psp, 2, p.arena_end);  // top of memory
}

// Console output to the host's standard output (or the capture) and the text screen; the
// first failure to write standard output is kept for the host to report.
void console_write(const char* text, size_t length)
{
    if (machine.console_stdout) {
        if (std::fwrite(text, 1, length, stdout) != length)
            console_failed(errno);
    } else {
        machine.console.append(text, length);
    }
    video_tty(text, length);
}

// Run the program's handling of a signal; the default ends it as DOS's ^C does.
void signal_raise(int sig)
{
    SignalHandler* slot = sig == DOS_SIGBREAK ? &machine.sigbreak : &machine.sigint;
    if (sig == DOS_SIGBREAK && *slot == DOS_SIG_DFL)
        slot = &machine.sigint;  // unhandled Ctrl-Break is Ctrl-C
    const SignalHandler handling = *slot;
    if (handling == DOS_SIG_IGN)
        return;
    if (handling == DOS_SIG_DFL) {
        const char text[] = "^C\n";
        console_write(text, sizeof text - 1);
        dos_exit(3);
    }
    *slot = DOS_SIG_DFL;  // as C's signal(): the handler re-installs itself if it wants
    handling(sig);
}

// The BIOS's word for Ctrl-Break: no key, only the break DOS has already taken.
constexpr uint16_t BREAK_WORD = 0x0000;

// Take Ctrl-Break words off the head of the BIOS buffer, as DOS's console driver does:
// the break reached the program through its Ctrl-Break handling, never as a key.
void break_words_drop()
{
    for (;;) {
        const uint16_t head = raw16(BDA_SEG, BDA_KEY_HEAD);
        if (head == raw16(BDA_SEG, BDA_KEY_TAIL) || raw16(BDA_SEG, head) != BREAK_WORD)
            return;
        uint16_t next = uint16_t(head + 2);
        if (next >= BDA_KEY_BUFFER_END)
            next = BDA_KEY_BUFFER;
        raw_put16(BDA_SEG, BDA_KEY_HEAD, next);
    }
}

// The name as the disk has it: the name itself when something is there (or it cannot be
// told), else the first entry of its folder that differs from it only in case.
std::string name_on_disk(const char* name)
{
    struct stat st {};
    if (lstat(name, &st) == 0 || errno != ENOENT)
        return name;
    const char* slash = std::strrchr(name, '/');
    const std::string folder = slash ? std::string(name, size_t(slash - name + 1)) : "";
    const char* base = slash ? slash + 1 : name;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return name;
    std::string found = name;
    while (const dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, base) == 0) {
            found = folder + entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The folder part of a name, "." for a bare name.
std::string folder_of(const char* name)
{
    const char* slash = std::strrchr(name, '/');
    return slash ? std::string(name, size_t(slash - name + 1)) : ".";
}

// Up to limit bytes of fd into out; 0 or errno. A regular file never blocks.
int read_up_to(int fd, std::string* out, size_t limit)
{
    out->clear();
    char chunk[16384];
    while (out->size() < limit) {
        const size_t want = std::min(sizeof chunk, limit - out->size());
        const ssize_t n = read(fd, chunk, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        out->append(chunk, size_t(n));
    }
    return 0;
}

// A stream that reads the bytes given, from memory; nullptr with errno when stdio fails.
std::FILE* memory_stream(const std::string& bytes)
{
    // A buffer of the stream's own, freed when it is closed, with room for the NUL that
    // stdio puts after what was written (it would take the last byte otherwise).
    std::FILE* f = fmemopen(nullptr, bytes.size() + 1, "w+");
    if (!f)
        return nullptr;
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
        std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        const int err = errno;
        std::fclose(f);
        errno = err;
        return nullptr;
    }
    return f;
}

}  // namespace

const SignalHandler DOS_SIG_DFL = handling_default;
const SignalHandler DOS_SIG_IGN = handling_ignore;
const SignalHandler DOS_SIG_ERR = handling_error;

void dos_boot()
{
    machine.scan_owed = false;
    machine.owed_scan = 0;
    machine.sigint = DOS_SIG_DFL;
    machine.sigbreak = DOS_SIG_DFL;
    devices_boot();
    program_load();
}

void dos_check_break()
{
    if (machine.ending)
        return;
    if (machine.break_pending) {
        machine.break_pending = false;
        signal_raise(DOS_SIGBREAK);
        return;
    }
    const uint16_t head = raw16(BDA_SEG, BDA_KEY_HEAD);
    if (head != raw16(BDA_SEG, BDA_KEY_TAIL) && raw8(BDA_SEG, head) == 3) {
        uint16_t next = uint16_t(head + 2);
        if (next >= BDA_KEY_BUFFER_END)
            next = BDA_KEY_BUFFER;
        raw_put16(BDA_SEG, BDA_KEY_HEAD, next);
        signal_raise(DOS_SIGINT);
    }
}

// ---- pc.h: DOS memory ---------------------------------------------------------------

uint16_t dos_alloc(uint16_t paragraphs, uint16_t* seg)
{
    machine_step();
    if (const uint16_t err = arena_coalesce())
        return err;
    uint16_t chosen = 0, largest = 0;
    bool found = false;
    uint16_t chosen_size = 0;
    uint16_t m = first_mcb();
    for (;;) {
        const Mcb b = mcb_read(m);
        if (b.owner == 0) {
            if (b.size > largest)
                largest = b.size;
            if (b.size >= paragraphs) {
                const bool better = !found || machine.strategy == 2 ||
                                    (machine.strategy == 1 && b.size < chosen_size);
                if (better && !(found && machine.strategy == 0)) {
                    chosen = m;
                    chosen_size = b.size;
                    found = true;
                }
            }
        }
        if (b.type == 'Z')
            break;
        m = uint16_t(m + 1 + b.size);
    }
    if (!found) {
        if (seg)
            *seg = largest;
        return DOS_ERR_NO_MEMORY;
    }
    const uint16_t block = arena_take(chosen, paragraphs, machine.strategy == 2);
    if (seg)
        *seg = block;
    return DOS_OK;
}

uint16_t dos_free(uint16_t seg)
{
    machine_step();
    const uint16_t m = uint16_t(seg - 1);
    const Mcb b = mcb_read(m);
    if (!mcb_valid(b.type))
        return DOS_ERR_BAD_BLOCK;
    mcb_write(m, b.type, 0, b.size);
    return DOS_OK;
}

uint16_t dos_resize(uint16_t seg, uint16_t paragraphs, uint16_t* largest)
{
    machine_step();
    const uint16_t m = uint16_t(seg - 1);
    Mcb b = mcb_read(m);
    if (!mcb_valid(b.type))
        return DOS_ERR_BAD_BLOCK;
    // Take in the free blocks that follow.
    while (b.type == 'M') {
        const uint16_t next = uint16_t(m + 1 + b.size);
        const Mcb n = mcb_read(next);
        if (!mcb_valid(n.type))
            return DOS_ERR_ARENA_TRASHED;
        if (n.owner != 0)
            break;
        b.size = uint16_t(b.size + 1 + n.size);
        b.type = n.type;
        mcb_write(m, b.type, b.owner, b.size);
    }
    if (paragraphs > b.size) {
        if (largest)
            *largest = b.size;
        return DOS_ERR_NO_MEMORY;
    }
    if (paragraphs < b.size) {
        const uint16_t rest = uint16_t(m + 1 + paragraphs);
        mcb_write(rest, b.type, 0, uint16_t(b.size - paragraphs - 1));
        mcb_write(m, 'M', b.owner, paragraphs);
    }
    return DOS_OK;
}

uint16_t dos_strategy_get()
{
    machine_step();
    if (machine.profile->dos_major < 3)
        return DOS_ERR_BAD_FUNCTION;  // function 58h does not exist: AX = 1
    return machine.strategy;
}

uint16_t dos_strategy_set(uint16_t strategy)
{
    machine_step();
    if (machine.profile->dos_major < 3 || strategy > 2)
        return DOS_ERR_BAD_FUNCTION;
    machine.strategy = strategy;
    return DOS_OK;
}

// ---- pc.h: vectors and the list of lists --------------------------------------------

Isr dos_vector_get(uint8_t n)
{
    machine_step();
    return machine.vectors[n];
}

void dos_vector_set(uint8_t n, Isr handler)
{
    machine_step();
    machine.vectors[n] = handler;
}

void dos_list_of_lists(uint16_t* seg, uint16_t* off)
{
    machine_step();
    if (seg)
        *seg = machine.lol_seg;
    if (off)
        *off = machine.lol_off;
}

// ---- pc.h: console ------------------------------------------------------------------

int dos_key_waiting()
{
    machine_step();
    dos_check_break();
    if (machine.scan_owed)
        return 1;
    break_words_drop();
    return raw16(BDA_SEG, BDA_KEY_HEAD) != raw16(BDA_SEG, BDA_KEY_TAIL) ? 1 : 0;
}

// Whether a second code is owed is kept apart from its value: a scan code may be 0.
int dos_getch()
{
    machine_step();
    if (machine.scan_owed) {
        machine.scan_owed = false;
        return machine.owed_scan;
    }
    for (;;) {
        dos_check_break();
        break_words_drop();
        uint16_t word = 0;
        if (bios_key_peek(&word)) {
            word = bios_key_wait();
            const uint8_t character = uint8_t(word);
            if (character == 0 || character == 0xE0) {
                machine.scan_owed = true;
                machine.owed_scan = uint8_t(word >> 8);
                return 0;
            }
            return character;
        }
        // Let bios_key_wait judge whether any key can still come.
        if (machine.host.more_input && !machine.host.more_input(machine.host.context)) {
            (void)bios_key_wait();
            return 0;
        }
        cpu_halt();
    }
}

int dos_printf(const char* format, ...)
{
    machine_step();
    dos_check_break();
    char small[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0)
        return length;
    if (size_t(length) < sizeof small) {
        console_write(small, size_t(length));
        return length;
    }
    std::string big(size_t(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    console_write(big.data(), size_t(length));
    return length;
}

int dos_eprintf(const char* format, ...)
{
    if (machine.profile) {
        machine_step();
        dos_check_break();
    }
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0)
        return length;
    std::string text(size_t(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // What went to standard output before it comes first where both reach one terminal.
    if (machine.console_stdout)
        std::fflush(stdout);
    std::fwrite(text.data(), 1, size_t(length), stderr);
    if (machine.profile)
        video_tty(text.data(), size_t(length));
    return length;
}

// ---- pc.h: files --------------------------------------------------------------------

// Files are the host's own, so these also serve a caller with no machine booted (the
// store's fuzz targets); time passes only on a booted one.
std::FILE* dos_file_create(const char* name)
{
    if (machine.profile)
        machine_step();
    AtomicFile f;
    if (!atomic_file_open(&f, name_on_disk(name).c_str())) {
        errno = f.error;
        return nullptr;
    }
    machine.files.push_back(f);
    return f.file;
}

int dos_file_close(std::FILE* file, int ok)
{
    const int caller_error = errno;  // why a write the caller gave up on failed
    if (machine.profile)
        machine_step();
    for (size_t i = 0; i < machine.files.size(); ++i) {
        if (machine.files[i].file != file)
            continue;
        AtomicFile f = machine.files[i];
        machine.files.erase(machine.files.begin() + long(i));
        if (!ok && std::ferror(file))
            atomic_file_fail(&f, caller_error);
        const std::string path = f.target;
        if (!atomic_file_commit(&f, ok != 0)) {
            errno = f.error;
            return 0;
        }
        if (machine.file_kept && !machine.file_kept(path.c_str()))
            return 0;
        return 1;
    }
    errno = EBADF;
    return 0;
}

std::FILE* dos_file_open(const char* name, int* cut)
{
    if (machine.profile)
        machine_step();
    *cut = 0;
    const std::string path = name_on_disk(name);
    // Non-blocking, so that a FIFO with no writer cannot hold the open; fstat then says what
    // it is before a byte is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    int err = fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && !S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if (err == EINVAL)
            std::fprintf(stderr, "nethop: %s is not a regular file; it is not read\n",
                         path.c_str());
    }
    std::string bytes;
    if (err == 0)
        err = read_up_to(fd, &bytes, size_t(DOS_FILE_READ_MAX) + 1);
    close(fd);
    if (err != 0) {
        errno = err;
        return nullptr;
    }
    if (bytes.size() > size_t(DOS_FILE_READ_MAX)) {
        bytes.resize(size_t(DOS_FILE_READ_MAX));
        *cut = 1;
        std::fprintf(stderr, "nethop: %s is larger than %ld bytes; only its first %ld are read\n",
                     path.c_str(), DOS_FILE_READ_MAX, DOS_FILE_READ_MAX);
    }
    return memory_stream(bytes);
}

int dos_file_keep(const char* name, const char* copy)
{
    if (machine.profile)
        machine_step();
    const std::string from = name_on_disk(name);
    const std::string to = name_on_disk(copy);
    // A second name for the same file, put in place by a rename so that an old copy is
    // replaced whole.
    const std::string link_temp = to + ".tmp" + std::to_string(getpid());
    (void)unlink(link_temp.c_str());
    struct stat st {};
    // A symlink's second link would show its target, which the save is about to replace.
    const bool plain = lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (plain && link(from.c_str(), link_temp.c_str()) == 0) {
        if (std::rename(link_temp.c_str(), to.c_str()) == 0)
            return machine.file_kept && !machine.file_kept(to.c_str()) ? 0 : 1;
        const int err = errno;
        (void)unlink(link_temp.c_str());
        errno = err;
        return 0;
    }
    // No links here: copy the bytes through the whole-file writer.
    int cut = 0;
    std::FILE* in = dos_file_open(from.c_str(), &cut);
    if (!in)
        return 0;
    std::FILE* out = dos_file_create(to.c_str());
    if (!out) {
        const int err = errno;
        std::fclose(in);
        errno = err;
        return 0;
    }
    char chunk[16384];
    bool ok = cut == 0;
    for (size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        ok = std::fwrite(chunk, 1, n, out) == n;
    std::fclose(in);
    if (cut)
        errno = EFBIG;
    if (!dos_file_close(out, ok ? 1 : 0))
        return 0;
    // The copy keeps the file's time, as a second link would: the copies' order is the
    // order their files were written in.
    struct stat times {};
    if (stat(from.c_str(), &times) == 0) {
        const timespec both[2] = {times.st_atim, times.st_mtim};
        (void)utimensat(AT_FDCWD, to.c_str(), both, 0);
    }
    return 1;
}

int dos_file_time(const char* name, int64_t* stamp)
{
    if (machine.profile)
        machine_step();
    struct stat st {};
    if (stat(name_on_disk(name).c_str(), &st) != 0)
        return 0;
    *stamp = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 1;
}

int dos_temp_create(char* name)
{
    if (machine.profile)
        machine_step();
    char pattern[DOS_TEMP_NAME_ROOM] = "NHXXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        return 0;
    close(fd);
    std::memcpy(name, pattern, sizeof pattern);
    return 1;
}

namespace {

// The folder's lock, tried `attempts` times 5 ms apart.
int folder_lock(const char* name, int attempts)
{
    if (machine.profile)
        machine_step();
    const std::string folder = folder_of(name);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // A run holds the lock only while it reads and writes a small file; one that holds it
    // longer is stopped or stuck, and waiting on would freeze this one: the caller keeps
    // what it would have written and tries again later.
    int err = EWOULDBLOCK;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            const timespec pause = {0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        err = errno;
        if (err != EWOULDBLOCK && err != EINTR)
            break;
        err = EWOULDBLOCK;
    }
    close(fd);
    errno = err;
    return -1;
}

}  // namespace

int dos_file_lock(const char* name)
{
    return folder_lock(name, 20);
}

int dos_file_lock_now(const char* name)
{
    return folder_lock(name, 1);
}

void dos_file_unlock(int handle)
{
    if (handle >= 0)
        close(handle);  // the lock goes with the descriptor
}

void machine_set_file_keeper(bool (*keep)(const char* path))
{
    machine.file_kept = keep;
}

size_t machine_files_writing()
{
    return machine.files.size();
}

void dos_files_discard()
{
    for (AtomicFile& f : machine.files)
        atomic_file_discard(&f);
    machine.files.clear();
}

void dos_atexit(void (*routine)())
{
    // The store registers its own clean-up when a save must wait; its tests run it with no
    // machine booted, as they do its files.
    if (machine.profile)
        machine_step();
    if (routine)
        machine.atexit_routines.push_back(routine);
}

// ---- pc.h: signals and critical errors ----------------------------------------------

SignalHandler dos_signal(int sig, SignalHandler handler)
{
    machine_step();
    if ((sig != DOS_SIGINT && sig != DOS_SIGBREAK) || handler == DOS_SIG_ERR || !handler)
        return DOS_SIG_ERR;
    SignalHandler* slot = sig == DOS_SIGBREAK ? &machine.sigbreak : &machine.sigint;
    const SignalHandler previous = *slot;
    *slot = handler;
    return previous;
}

void dos_set_critical_handler(CriticalHandler handler)
{
    machine_step();
    machine.critical = handler;
}

// ---- machine.h ----------------------------------------------------------------------

void machine_console_stdout(bool on)
{
    machine.console_stdout = on;
}

std::string console_take()
{
    std::string out;
    out.swap(machine.console);
    return out;
}

void console_failed(int err)
{
    if (machine.console_error == 0)
        machine.console_error = err != 0 ? err : EIO;
}

int machine_console_error()
{
    return machine.console_error;
}

CriticalHandler machine_critical_handler()
{
    return machine.critical;
}

int machine_critical_error(unsigned device_error, unsigned error_code)
{
    // No handler: there is no one to ask, so the call fails.
    return machine.critical ? machine.critical(device_error, error_code) : 3;
}

void machine_ctrl_break()
{
    // The BIOS puts a 0000h word in the buffer and DOS notes the break.
    keyboard_store(0x0000);
    raw_put8(BDA_SEG, BDA_BREAK_FLAG, 0x80);
    machine.break_pending = true;
}
