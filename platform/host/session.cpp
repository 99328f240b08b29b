// Delivering a session's input to the machine, and recording it.
#include "platform/host/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/replay.h"
#include "platform/machine.h"
#include "platform/machine/keymap.h"

namespace {

// Write one delivered event to the recording, when there is one: at the start of its
// retrace, or at the time inside it that the last input taken inside it came.
void record(Session* session, ScriptEvent event)
{
    // Screenshots go to the recording file but not to the kept text. With neither wanted, nothing
    // is formatted.
    const bool keep = session->keep && event.kind != ScriptKind::Shot;
    if (!session->record.file && !keep)
        return;
    // Callers leave `part` at 0, so an event stays at the start of its retrace unless its number
    // matches the last one session_input_at set. After that call has set retrace 7 and part 300, a
    // key delivered for retrace 7 is written as "@7+300 ...".
    if (event.retrace == session->inside_retrace)
        event.part = session->inside_part;
    std::string line;
    if (script_format_event(event, &line)) {
        if (keep)
            session->kept += line + "\n";
        // A failed write does not stop the run; the errno is handed to the atomic file and the
        // session plays on.
        if (session->record.file && std::fprintf(session->record.file, "%s\n", line.c_str()) < 0)
            atomic_file_fail(&session->record, errno);
    } else if (!session->record_incomplete) {
        // The flag limits the warning to one a session; later events that cannot be written are
        // left out silently.
        session->record_incomplete = true;
        std::fprintf(stderr,
                     "nethop: a script cannot hold what retrace %u delivered; the "
                     "recording will not replay exactly\n",
                     unsigned(event.retrace));
    }
}

// A script's event, or one character of a text line, delivered (and recorded) as a
// person's would be, at the retrace being played.
void played(void* context, const ScriptEvent& e, char character)
{
    Session* session = static_cast<Session*>(context);
    // The retrace comes from the session, not the event, so session_retrace or session_input_at
    // must set it before the player runs. A text line's later characters fall in later retraces
    // than the line itself.
    const uint32_t retrace = session->retrace;
    switch (e.kind) {
    case ScriptKind::Key: session_key(session, retrace, e.scan, e.mods); break;
    case ScriptKind::Text: {
        uint8_t scan = 0;
        bool shift = false;
        // A typed character goes in as a key press, so a recording holds it as a key event, not as
        // text. A character with no key is skipped and not counted as delivered.
        if (us_char_key(character, &scan, &shift))
            session_key(session, retrace, scan, shift ? KEYMOD_SHIFT : 0);
        break;
    }
    case ScriptKind::Stick:
        session->pad_delivered = false;  // the pad has the stick again when it next moves
        session_stick(session, retrace, e.stick_x, e.stick_y, e.buttons);
        break;
    case ScriptKind::StickNone:
        session->pad_delivered = false;
        session_stick_none(session, retrace);
        break;
    case ScriptKind::Jitter: session_stick_jitter(session, retrace, e.jitter_x, e.jitter_y); break;
    case ScriptKind::Shot: session_shot(session, retrace, e.file); break;
    case ScriptKind::Close: session_close(session, retrace); break;
    }
}

unsigned machine_locks()
{
    // The same bits as the host's lock state, so that session_locks_sync can compare the two with
    // one XOR.
    return (machine_caps_lock() ? KEYMOD_CAPS_LOCK : 0u) |
           (machine_num_lock() ? KEYMOD_NUM_LOCK : 0u);
}

constexpr uint8_t SCAN_ESC = 0x01, SCAN_CAPS_LOCK = 0x3A, SCAN_NUM_LOCK = 0x45;

// Whether a screenshot may go to file: nothing is there, or a PNG is (after any symlink).
// Anything else, a FIFO or device included, is left alone. 0, an errno, or -1 for a
// file that is not a PNG.
int png_replaceable(const std::string& file)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A symlink to a missing target also gives ENOENT and counts as nothing there. Any other
    // failure, such as EACCES, is returned as a positive errno.
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    struct stat st {};
    unsigned char head[8] = {};
    const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The type is tested before the read, so no bytes are taken from a FIFO or device. An existing
    // file shorter than 8 bytes, an empty one included, fails the read and gives -1.
    const bool png = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                     read(fd, head, sizeof head) == ssize_t(sizeof head) &&
                     std::memcmp(head, PNG_SIGNATURE, sizeof head) == 0;
    close(fd);
    return png ? 0 : -1;
}

}  // namespace

bool session_open(Session* session, const HostOptions& options, bool recording)
{
    session->pause = !options.no_pause;
    if (!options.script.empty()) {
        std::string message;
        // The script is checked before the recording is opened, so a malformed script ends the
        // start-up with no recording begun.
        if (!script_player_open(options.script.c_str(), &session->script, &message)) {
            std::fprintf(stderr, "nethop: %s: %s\n", options.script.c_str(), message.c_str());
            return false;
        }
        session->script_on = true;
    }
    if (recording && !options.record.empty()) {
        session->record_path = options.record;
        if (!atomic_file_open(&session->record, options.record.c_str())) {
            std::fprintf(stderr, "nethop: cannot write %s: %s\n", options.record.c_str(),
                         std::strerror(session->record.error));
            return false;
        }
    }
    return true;
}

void session_start(Session* session, uint32_t fallback)
{
    // The script's own clock wins over the fallback, and whichever is used is also written out, so
    // a replay starts at the same time of day. 3661 seconds is 01:01:01.
    const uint32_t clock = session->script.has_clock ? session->script.clock : fallback;
    machine_set_clock(clock);
    if (session->keep)
        session->kept += script_format_clock(clock) + "\n";
    // A recording names the rules it plays under first, as every replay does.
    if (session->record.file &&
        std::fprintf(session->record.file, "%s\n%s\n", replay_rules_line().c_str(),
                     script_format_clock(clock).c_str()) < 0)
        atomic_file_fail(&session->record, errno);
}

void session_retrace(Session* session, uint32_t retrace)
{
    if (!session->script_on)
        return;
    session->retrace = retrace;
    script_player_retrace(&session->script, retrace, played, session);
}

int session_wait(Session* session, uint64_t due)
{
    if (!session->script_on)
        return 0;
    const uint64_t time = script_player_due(&session->script);
    // With nothing left the time is UINT64_MAX, which also ends here. An event exactly at `due` is
    // not played by this call: with `due` 1000, one at 900 is delivered and one at 1000 is left.
    if (time >= due)
        return 0;
    // This must come before the player runs: it sets the retrace that played() uses and the part
    // that record() writes.
    session_input_at(session, time);
    script_player_until(&session->script, time, played, session);
    // One call covers one event time only; 1 tells the caller that something was delivered and
    // that a later event may still come before `due`.
    return 1;
}

uint32_t session_input_at(Session* session, uint64_t time)
{
    const uint64_t at = machine_input_at(time);
    const uint32_t retrace = machine_retraces();
    session->retrace = retrace;
    session->inside_retrace = retrace;
    // The part is measured from the time machine_input_at returned, not the one asked for. The
    // retrace is widened to 64 bits first because the product could overflow 32 bits in a long
    // run.
    session->inside_part = uint32_t(at - uint64_t(retrace) * MACHINE_FRAME_PERIODS);
    return retrace;
}

int session_more(Session* session)
{
    return session->script_on && script_player_more(&session->script) ? 1 : 0;
}

void session_key(Session* session, uint32_t retrace, uint8_t scan, uint8_t mods)
{
    // Scripted keys, host keys, lock presses and the pause key all come through here, so each is
    // counted and recorded alike.
    session->delivered++;
    machine_key(scan, mods);
    ScriptEvent event;
    event.retrace = retrace;
    event.kind = ScriptKind::Key;
    event.scan = scan;
    event.mods = mods;
    record(session, event);
}

void session_stick(Session* session, uint32_t retrace, int x, int y, uint8_t buttons)
{
    session->delivered++;
    machine_stick(x, y, buttons);
    ScriptEvent event;
    event.retrace = retrace;
    event.kind = ScriptKind::Stick;
    // The machine gets the full int but the event holds 8 bits, so x and y must stay within -100
    // to 100; 200 would be recorded as -56.
    event.stick_x = int8_t(x);
    event.stick_y = int8_t(y);
    event.buttons = buttons;
    record(session, event);
}

void session_stick_none(Session* session, uint32_t retrace)
{
    session->delivered++;
    machine_stick_none();
    ScriptEvent event;
    event.retrace = retrace;
    event.kind = ScriptKind::StickNone;
    record(session, event);
}

void session_stick_jitter(Session* session, uint32_t retrace, int x, int y)
{
    session->delivered++;
    machine_stick_jitter(x, y);
    ScriptEvent event;
    event.retrace = retrace;
    event.kind = ScriptKind::Jitter;
    event.jitter_x = uint8_t(x);
    event.jitter_y = uint8_t(y);
    record(session, event);
}

void session_shot(Session* session, uint32_t retrace, const std::string& file)
{
    session->delivered++;
    // With a hook set, the shot is counted and handed over, but nothing is written or recorded
    // here.
    if (session->hooks.shot) {
        session->hooks.shot(session->hooks.context, file);
        return;
    }
    if (const int refused = png_replaceable(file)) {
        std::fprintf(stderr, "nethop: could not write the screenshot %s: %s\n", file.c_str(),
                     refused < 0 ? "a file that is not a PNG is there" : std::strerror(refused));
        session->output_failed = true;
        return;
    }
    const MachineDisplay display = machine_display();
    int width = 0, height = 0;
    if (!picture_render(display.mode, display.memory, session->rgb.data(), &width, &height)) {
        std::fprintf(stderr,
                     "nethop: could not write the screenshot %s: no picture in mode %02Xh\n",
                     file.c_str(), unsigned(display.mode));
        session->output_failed = true;
        return;
    }
    if (!png_write(file.c_str(), session->rgb.data(), width, height)) {
        std::fprintf(stderr, "nethop: could not write the screenshot %s: %s\n", file.c_str(),
                     std::strerror(errno));
        session->output_failed = true;
        return;
    }
    // Only a shot whose PNG was written reaches the recording; each failure above returns first
    // and sets output_failed.
    ScriptEvent event;
    event.retrace = retrace;
    event.kind = ScriptKind::Shot;
    event.file = file;
    record(session, event);
}

void session_close(Session* session, uint32_t retrace)
{
    // A second close does nothing, so the recording gets at most one close event.
    if (session->closed)
        return;
    session->closed = true;
    session->delivered++;
    ScriptEvent event;
    event.retrace = retrace;
    event.kind = ScriptKind::Close;
    record(session, event);
    // A signal being handled ends the run with its own code.
    if (!host_signal_caught())
        machine_close();
}

void session_locks_sync(Session* session, uint32_t retrace, unsigned host_locks)
{
    // While watching, the sync is put off rather than used up, since the flag is set only below.
    if (session->locks_synced || session->watching)
        return;
    session->locks_synced = true;
    // A lock key press toggles its lock, so only locks that differ are pressed. With Caps Lock and
    // Num Lock on at the host and only Num Lock on in the machine, just Caps Lock is pressed.
    const unsigned differ = host_locks ^ machine_locks();
    if (differ & KEYMOD_CAPS_LOCK)
        session_key(session, retrace, SCAN_CAPS_LOCK, 0);
    if (differ & KEYMOD_NUM_LOCK)
        session_key(session, retrace, SCAN_NUM_LOCK, 0);
}

void session_keys(Session* session, uint32_t retrace, bool inside)
{
    const int n = inside ? keyboard_take(machine_locks(), session->keys, KEYBOARD_KEYS_PER_RETRACE)
                         : keyboard_retrace(machine_locks(), session->keys, KEYBOARD_KEYS_PER_RETRACE);
    for (int i = 0; i < n; i++) {
        const HostKey& key = session->keys[i];
        if (key.kind == HostKeyKind::key) {
            // Watching drops the typed keys, but hotkeys still reach their hook.
            if (!session->watching)
                session_key(session, retrace, key.scan, key.mods);
        } else if (session->hooks.hotkey)
            session->hooks.hotkey(session->hooks.context, key.kind, retrace);
    }
}

void session_pad(Session* session, uint32_t retrace, bool connected, int x, int y,
                 uint8_t buttons)
{
    if (session->watching)
        return;
    if (!connected) {
        // Only a pad that currently holds the stick takes it away on unplugging; a stick placed by
        // a script is left as it is.
        if (session->pad_delivered) {
            session->pad_delivered = false;
            session_stick_none(session, retrace);
        }
        return;
    }
    // An unchanged pad makes no event, so holding it still adds nothing to a recording. When
    // pad_delivered is false the saved values are ignored and the first sample goes through
    // whatever it is.
    if (session->pad_delivered && x == session->pad_x && y == session->pad_y &&
        buttons == session->pad_buttons)
        return;
    session->pad_delivered = true;
    session->pad_x = x;
    session->pad_y = y;
    session->pad_buttons = buttons;
    session_stick(session, retrace, x, y, buttons);
}

void session_away(Session* session, uint32_t retrace)
{
    if (session->away || session->watching)
        return;
    // Set even when no Esc follows, so a pause the machine did not welcome is not tried again
    // until session_back has cleared the flag.
    session->away = true;
    if (session->pause && !session->closed && machine_pause_welcome())
        session_key(session, retrace, SCAN_ESC, 0);
}

void session_back(Session* session)
{
    // No key is sent on return; this only lets the next session_away act again.
    session->away = false;
}

bool session_finish(Session* session)
{
    // Having no recording counts as success, so callers need not check for one.
    if (!session->record.file || atomic_file_commit(&session->record, true))
        return true;
    std::fprintf(stderr, "nethop: could not finish the recording %s: %s\n",
                 session->record_path.c_str(), std::strerror(session->record.error));
    session->output_failed = true;
    return false;
}

void session_discard(Session* session)
{
    atomic_file_discard(&session->record);
}
