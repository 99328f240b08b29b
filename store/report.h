// What the store met with its two files, kept for the screens to say: the store itself
// prints nothing.
#pragma once

// The longest line a report gives, so that it fits the 40-column game screen.
constexpr int REPORT_LINE_MAX = 40;

// One file's last read and last save.
struct StoreReport {
    int read_error;   // errno when the file is there but was not read (EINVAL: not a
                      // regular file); such a file is never saved over
    int dropped;      // lines of the last read that the reader could not use
    int saved;        // 1 after a save that put the new file in place
    int write_error;  // errno of the last save that failed, 0 after one that succeeded
    int kept_copy;    // n when the last save first kept the old file as its copy n
                      // (1 NAME.bak, 2 to STORE_COPIES NAME.bk1 to NAME.bk9), else 0
    int waiting;      // 1 when another run held the folder's lock: kept to be saved later
};

// How many copies of damaged files are kept beside each file.
constexpr int STORE_COPIES = 10;

// Up to two lines (at most REPORT_LINE_MAX characters each) that tell a player what the
// last save of file did beyond saving it: why it failed, or which copy (NAME.bak,
// NAME.bk1, ...) a damaged file was kept as. Returns how many lines it filled (0: nothing
// to say).
int store_report_lines(const StoreReport* report, const char* file,
                       char lines[2][REPORT_LINE_MAX + 1]);
