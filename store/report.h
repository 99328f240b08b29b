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
    int kept_copy;    // 1 when the last save first kept the old file as NAME.bak
    int waiting;      // 1 when another run held the folder's lock: kept to be saved later
};

// Up to two lines (at most REPORT_LINE_MAX characters each) that tell a player what the
// last save of file did beyond saving it: why it failed, or that a damaged file was kept
// as NAME.bak. Returns how many lines it filled (0: nothing to say).
int store_report_lines(const StoreReport* report, const char* file,
                       char lines[2][REPORT_LINE_MAX + 1]);
