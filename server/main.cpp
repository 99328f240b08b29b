// nethop-server: the hall of fame. Reads its options and serves (hall.cpp).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "server/hall.h"

namespace {

// The defaults named here are written out by hand. The values in force come from HallOptions and
// its ProofLimits, and the accepted ranges from the table in main, so a change to either has to be
// repeated in this text.
const char USAGE[] =
    "Usage: nethop-server [OPTION]...\n"
    "The hall of fame of Nethop: serves the page and a JSON API on one port, proves each\n"
    "submitted replay with nethop --verify in a limited child process, and keeps the boards\n"
    "in SQLite or PostgreSQL.\n"
    "\n"
    "  --listen=HOST:PORT    where to listen (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --db=FILE             the board in an SQLite file (default hall.sqlite, in the current\n"
    "                        folder); one server a file\n"
    "  --db=postgresql://... the board in PostgreSQL, shared by any number of servers\n"
    "  --site=DIR            the built page to serve (default build-web/site beside the build,\n"
    "                        when there is one; --site= serves the API alone)\n"
    "  --nethop=PATH         the program that proves replays (default: nethop beside this one)\n"
    "  --workers=N           proofs at a time (default: one a core)\n"
    "  --max-body=BYTES      the largest replay taken (default 65536)\n"
    "  --per-minute=N        submissions taken from one address in a minute (default 30)\n"
    "  --proof-cpu=SECONDS   a proof's CPU time (default 10)\n"
    "  --proof-wall=SECONDS  a proof's time in all (default 30)\n"
    "  --proof-memory=MB     a proof's address space (default 512; 0 for no limit)\n"
    "  --proof-files=N       a proof's open files (default 64)\n"
    "  --threads=N           connections served at once (default 96)\n"
    "  --db-connections=N    database connections for the requests (default 16)\n"
    "  --help                this text\n"
    "\n"
    "The API: POST /api/scores (a replay that claims an entry), GET /api/scores/ID,\n"
    "GET /api/scores?wave=W&lives=L, GET /api/info. The README has curl examples.\n";

// The folder of this program, from /proc.
std::string own_folder()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the count it returns.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // Without /proc the default paths become relative to the current folder.
    if (n <= 0)
        return ".";
    std::string p(path, size_t(n));
    // No slash is left at the end: /opt/hall/nethop-server gives /opt/hall, so callers add their
    // own.
    return p.substr(0, p.rfind('/'));
}

// Reads text as one whole decimal number from min to max, both included. On false, *value is left
// as it was.
bool number(const char* text, unsigned long min, unsigned long max, unsigned long* value)
{
    char* end = nullptr;
    // strtoul reports overflow through errno alone and does not clear it on success, so an old
    // error has to be wiped first.
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    // An empty text leaves end at its start, and "12x" leaves it at the x; both are refused.
    // strtoul takes a minus sign, so "-0" would pass as 0 without the last test.
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max || text[0] == '-')
        return false;
    *value = v;
    return true;
}

}  // namespace

// Options are taken in order and each one simply assigns, so a repeated option's last value holds.
// A bad option ends with code 2 before anything is served; --help acts when it is reached, so a
// bad option ahead of it wins.
int main(int argc, char** argv)
{
    HallOptions options;
    const std::string here = own_folder();
    options.nethop = here + "/nethop";
    // The page is served by default only if its index can be read; otherwise site stays empty,
    // which means the API alone.
    if (access((here + "/../build-web/site/index.html").c_str(), R_OK) == 0)
        options.site = here + "/../build-web/site";
    // One whole-number option: its name with the equals sign, its inclusive range and the setter
    // for its field. The setters capture nothing, which is what lets a lambda become a plain
    // function pointer.
    struct Numeric {
        const char* name;
        unsigned long min, max;
        void (*set)(HallOptions*, unsigned long);
    };
    // The upper bounds also keep the casts to unsigned lossless, the largest being 1 << 20.
    // --workers starts at 1, so 0 still means that it was not given.
    static const Numeric numerics[] = {
        {"--workers=", 1, 64, [](HallOptions* o, unsigned long v) { o->workers = unsigned(v); }},
        {"--max-body=", 1, 1 << 20, [](HallOptions* o, unsigned long v) { o->body_max = v; }},
        {"--per-minute=", 1, 1000000, [](HallOptions* o, unsigned long v) { o->per_minute = unsigned(v); }},
        {"--proof-cpu=", 1, 3600, [](HallOptions* o, unsigned long v) { o->proof.cpu_seconds = unsigned(v); }},
        {"--proof-wall=", 1, 3600, [](HallOptions* o, unsigned long v) { o->proof.wall_seconds = unsigned(v); }},
        {"--proof-memory=", 0, 1 << 20, [](HallOptions* o, unsigned long v) { o->proof.memory_mb = v; }},
        {"--proof-files=", 8, 4096, [](HallOptions* o, unsigned long v) { o->proof.files = unsigned(v); }},
        {"--threads=", 4, 4096, [](HallOptions* o, unsigned long v) { o->threads = unsigned(v); }},
        {"--db-connections=", 1, 1000, [](HallOptions* o, unsigned long v) { o->connections = unsigned(v); }},
    };
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Gives the text after the name, or null when the option is another one. "--site=" gives
        // an empty string and not null, so an empty value still counts as given.
        auto value = [&](const char* name) -> const char* {
            const size_t n = std::strlen(name);
            return arg.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
        };
        if (arg == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (const char* v = value("--listen=")) {
            const std::string listen = v;
            // The last colon is the one before the port, as an IPv6 host has colons of its own:
            // [::1]:8080 splits into [::1] and 8080.
            const size_t colon = listen.rfind(':');
            unsigned long port = 0;
            if (colon == std::string::npos || colon == 0 || !number(v + colon + 1, 0, 65535, &port)) {
                std::fprintf(stderr, "nethop-server: --listen takes HOST:PORT, as 127.0.0.1:8080\n");
                return 2;
            }
            options.host = listen.substr(0, colon);
            // The brackets only set an IPv6 address apart from the port, so [::1] is kept as ::1.
            if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']')
                options.host = options.host.substr(1, options.host.size() - 2);
            options.port = int(port);
            continue;
        }
        if (const char* v = value("--db=")) {
            options.db = v;
            continue;
        }
        if (const char* v = value("--site=")) {
            options.site = v;
            continue;
        }
        if (const char* v = value("--nethop=")) {
            options.nethop = v;
            continue;
        }
        bool known = false;
        for (const Numeric& n : numerics) {
            if (const char* v = value(n.name)) {
                unsigned long parsed = 0;
                if (!number(v, n.min, n.max, &parsed)) {
                    // The precision drops the equals sign from the name, so the message says
                    // --workers.
                    std::fprintf(stderr, "nethop-server: %.*s takes a whole number from %lu to %lu\n",
                                 int(std::strlen(n.name) - 1), n.name, n.min, n.max);
                    return 2;
                }
                n.set(&options, parsed);
                known = true;
            }
        }
        // An option without its equals sign, such as --workers alone, matches no name and ends
        // here too.
        if (!known) {
            std::fprintf(stderr, "nethop-server: unknown option %s (--help lists them)\n", argv[i]);
            return 2;
        }
    }
    // hardware_concurrency may return 0 when the count is unknown; one worker is the least.
    if (options.workers == 0)
        options.workers = std::max(1u, std::thread::hardware_concurrency());
    return hall_serve(options);
}
