// The DOS machine that the programs see, built on the POSIX host.
//
// Drives map to host directories (DOS_DRIVE_<L>, "ro:" for write-protected
// drives; C: is the host root unless mapped), names are case-insensitive 8.3
// DOS names, attributes live in the extended attribute user.DOSATTRIB, and
// dates are DOS date and time words in local time. Every call answers with a
// DOS error code (0 for success); disk and device failures additionally raise
// a critical error through the installed handler, as INT 24h did.
//
// The layer reaches the host only through dos/host.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_types.h"

namespace dos {

// DOS error codes returned by the calls below.
enum Error : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccess = 12,  // an open mode whose access code is none of read, write, both
  kNoMoreFiles = 18,
  // The file changed while it was read or copied (another program wrote
  // it): what was read belongs to no version of it.
  kSharingViolation = 32,
  kDiskFull = 39,
  kFailOnCritical = 83,  // the critical-error handler answered "fail"
};

// Attribute bits of a directory entry.
enum Attr : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// Critical-error codes handed to the handler (the INT 24h codes).
enum CriticalCode : int {
  kCritWriteProtected = 0,
  kCritDriveNotReady = 2,
  kCritDataError = 4,
  kCritWriteFault = 10,
  kCritReadFault = 11,
  kCritGeneralFailure = 12,
};
// The DOS error a critical error stands for: 19 + its code, so 19
// (write-protected) to 31 (general failure).
constexpr int kFirstCriticalError = 19;
constexpr int kLastCriticalError = kFirstCriticalError + kCritGeneralFailure;

// The critical-error handler. The layer calls fn(ctx, code) when a disk or
// device fails during a call, then fails that call with kFailOnCritical.
// With no handler installed the layer answers "fail" itself and never prompts.
struct CriticalHandler {
  void (*fn)(void* ctx, int code) = nullptr;
  void* ctx = nullptr;
};
// Installs `handler` and returns the one it replaces.
CriticalHandler set_critical_handler(CriticalHandler handler);

// The longest name (drive, path and file) the layer takes: the host's own
// limit on a path. A longer one is refused with 3 (path not found), never cut.
constexpr std::size_t kMaxNameLength = 4095;

// ---- Directory search -------------------------------------------------------

// The caller's 64-byte search record, laid out as DOS's find-first record:
// 0..20 reserved (the layer's search state), 21 attribute, 22 time word,
// 24 date word, 26 size (u32), 30 NUL-ended name (at most 12 characters),
// 43..63 untouched.
constexpr std::size_t kSearchRecordSize = 64;

// Starts a search for `pattern` (drive, path, and a last component that may
// hold * and ?) with the attribute mask `mask`; on success the first entry is
// in `record`. Returns 0, 2 (bad name), 3 (bad path or drive), 18 (no match)
// or kFailOnCritical. Entries come in ascending order of their DOS names.
int find_first(const std::string& pattern, uint16_t mask, uint8_t* record);
// A mask bit beyond DOS's own: the caller never looks at the attribute byte
// of the entries found, so the layer need not read the attributes the host
// keeps beside each file. It takes effect only with both the hidden and the
// system bit in the mask (nothing is then left out for its attributes); the
// attribute byte then holds only the read-only and directory bits, which
// the host's file mode gives.
constexpr uint16_t kSearchNoAttributes = 0x100;
// With kSearchNoAttributes: the caller looks at nothing but the names, so
// the search makes no host call per entry and answers from the directory
// listing alone. The attribute byte then holds only the directory bit, and
// the time, date and size are 0. An entry removed by another program since
// the listing was read may still be returned.
constexpr uint16_t kSearchNamesOnly = 0x200;
// Moves the search in `record` to the next entry; 18 at the end.
int find_next(uint8_t* record);

// ---- Handles ------------------------------------------------------------------

using Handle = uint16_t;

// Open mode: access in bits 0-2, sharing in bits 4-6 (accepted, not enforced).
enum Access : uint8_t { kAccessRead = 0, kAccessWrite = 1, kAccessReadWrite = 2 };
constexpr uint8_t kAccessBits = 0x07;
constexpr uint8_t kDenyWrite = 0x20;  // sharing: others may read the file
constexpr uint8_t kDenyNone = 0x40;   // sharing: others may read and write it

// Opens an existing file. Returns 0 and sets *handle, or an error code.
int open(const std::string& name, uint8_t mode, Handle* handle);
// Creates a file, or empties an existing one, open for reading and writing.
// The file gets `attr` plus archive. A read-only file gives 5.
int create(const std::string& name, uint8_t attr, Handle* handle);
// Reads up to `size` bytes; *count is what was read (0 at the end).
int read(Handle handle, void* buffer, std::size_t size, std::size_t* count);
// Hands every byte from the position to the end of the file (as read now,
// at most the size it had when opened) to `take`, in pieces, and leaves the
// position there. A large file is taken straight from the host's page cache
// where the host allows, else it is read into one block buffer per thread.
// A piece may be given up midway (another program cut the file shorter): so
// `take` must change nothing of its caller until it has taken its piece
// whole. Returns 0 or a read error, after which the pieces taken are those
// before the failure. A file that changes while it is read (a piece given
// up, or its size, modification time or change time after the read differ
// from those it had when opened) gives 32: what was taken then belongs to
// no version of the file.
using PieceTaker = void (*)(void* ctx, const void* data, std::size_t size);
int read_through(Handle handle, PieceTaker take, void* ctx);
// What tells one version of an open file's contents from the next: its size,
// its modification time and its change time (which no program can set back).
struct FileVersion {
  int64_t size = 0;
  int64_t mtime_sec = 0, mtime_nsec = 0;
  int64_t ctime_sec = 0, ctime_nsec = 0;
  bool operator==(const FileVersion&) const = default;
};
int file_version(Handle handle, FileVersion* version);
// Writes `size` bytes; a disk that takes only part sets *count below `size`
// and returns 0, as DOS does.
int write(Handle handle, const void* buffer, std::size_t size, std::size_t* count);
int close(Handle handle);
// Deletes a file; a read-only file or a directory gives 5 (also for root).
int remove(const std::string& name);
// Deletes a file whatever its attributes (a directory still gives 5). Only
// the name goes: a file with other names (hard links) lives on under them
// with its mode and attributes as they were.
int remove_forced(const std::string& name);
int get_attr(const std::string& name, uint8_t* attr);
int set_attr(const std::string& name, uint8_t attr);
// The DOS time and date words of an open file. No program calls these two
// today; the tests keep them working.
int get_file_time(Handle handle, uint16_t* time, uint16_t* date);
int set_file_time(Handle handle, uint16_t time, uint16_t date);
// For a copy: `to` gets the permission bits of `from` (so it is never open
// to more people than its source), with the owner write bit set, as a file
// that is not read-only has it.
int copy_permissions(Handle from, Handle to);
// For a copy: `to` gets the exact host modification time of `from`, to the
// nanosecond; its DOS date and time follow from it.
int copy_file_time(Handle from, Handle to);
// For a copy: every byte of `from`, from its position to the size it had
// when opened, goes into `to` (a new, empty file) at the same offsets. The
// host copies inside the kernel where it can, else the bytes are read and
// written; a hole of `from` stays a hole of `to`, and `to` ends at the size
// of `from`. 0, or the error of the failed read or write (39 for a full
// disk).
int copy_contents(Handle from, Handle to);

// Work files: a new file is written beside `name` under a name that no search
// shows, then put in the place of `name` in one step, so a failure part-way
// never leaves `name` half written. A work file is named ".qnwork-" and
// exactly 16 lower-case hexadecimal digits, and its writer holds an
// exclusive lock on it while it is open; a work file that can be locked
// lost its writer (a killed program), and the first create or
// create_work_file of a program in a directory removes those. Host files of
// any other name (".qnwork-notes") are the user's and never removed.
//   create_work_file: creates the work file in the directory of `name`;
//     a directory of that name gives 5 at once, and so does a read-only
//     `name` unless `replace` allows it to be replaced.
//   commit_work_file: flushes the work file to the disk, gives it the
//     attributes `attr`, and then, as the last step that can fail, puts it in
//     the place of `name` (5 if `name` became read-only meanwhile and
//     `replace` does not allow that). A failure up to there removes the
//     work file and leaves `name` as it was. Once it is in place the call
//     succeeds: a later step that fails (flushing the directory, closing)
//     undoes nothing and raises no critical error: its DOS error (19 + the
//     critical code for a disk failure) is set in *unflushed (0 when all
//     went well) for the caller to tell the user.
//     Read-only, hidden and system in `attr` are a wish beyond the contents:
//     when only they cannot be written, the file still takes its place (as
//     a writable archive file) and their DOS error is set in
//     *unset_attributes (0 when they were written).
//   discard_work_file: closes the handle and removes the work file.
enum class Replace { kWritableOnly, kAlsoReadOnly };
int create_work_file(const std::string& name, Handle* handle, Replace replace = Replace::kWritableOnly);
int commit_work_file(Handle handle, const std::string& name, Replace replace = Replace::kWritableOnly,
                     uint8_t attr = kAttrArchive, int* unflushed = nullptr, int* unset_attributes = nullptr);
void discard_work_file(Handle handle);
constexpr std::string_view kWorkFilePrefix = ".qnwork-";
// True for a host name of exactly the work files' form.
bool is_work_file_name(std::string_view host_name);

// The host files of the directory that `pattern` searches which no search
// shows, as the directory was last read, by why none shows them: regular
// files whose names are not DOS names (long names, names with blanks,
// dot-files), regular files whose names fold to the DOS name of another host
// file, symbolic links (whatever their names and wherever they point), and
// regular files named like a DOS device. Our own work files are left out. Gives for each reason their number and
// the first kInvisibleNamesKept of them by bytes; memory for them stays the
// same however many there are. Returns 0 or a DOS error.
constexpr std::size_t kInvisibleNamesKept = 3;
struct InvisibleFiles {
  enum Reason { kNotDosName, kSecondName, kSymbolicLink, kDeviceName, kReasons };
  struct Group {
    std::size_t count = 0;
    std::vector<std::string> first;  // sorted by bytes
  };
  Group by_reason[kReasons];
  std::size_t count() const {
    std::size_t n = 0;
    for (const Group& g : by_reason) n += g.count;
    return n;
  }
};
int invisible_files(const std::string& pattern, InvisibleFiles* files);

// True when both names address the same existing host file.
bool same_file(const std::string& a, const std::string& b);

// ---- Clock, command interpreter -------------------------------------------------

struct Date {
  int year = 1980;
  int month = 1;
  int day = 1;
};
// The host's local date.
Date today();
// The host's local date and time now, with the day of the week (0 for
// Sunday) and the hundredths of the second.
struct DateTime {
  Date date;
  int weekday = 2;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};
DateTime now();

// The canonical DOS name of `name`: drive, every directory from the root
// and the last component in upper case ("D:\SUB\A.TXT"), the one file
// or directory every other spelling of it denotes; a wildcard component
// written out in ? ("D:\SUB\????????.TXT"), a device as DOS writes one
// ("D:/NUL"). The directories must exist, the last component need not.
// 0, 2 for a bad last component, 3 for a bad drive or path, or
// kFailOnCritical.
int true_name(const std::string& name, std::string* canonical);

// Runs COMSPEC with the arguments "/C" and `command`, directly (no host
// shell), waits for it, and ignores its exit status. Without COMSPEC the
// suite's interpreter qncmd beside this program's executable runs it.
// Returns 0 when it ran, 2 when the interpreter cannot be started.
int run_command(const std::string& command);
// The host path of the suite's interpreter: COMSPEC, else qncmd beside this
// program's executable (under the host's name for a program: qncmd.exe on
// Windows).
std::string interpreter_path();
// The host directory holding this program's executable; "" when the host
// cannot tell.
std::string program_directory();
// The program `name` ("qncmd") in the host directory `dir`, under the first
// of the host's names for it that is there to run ("qncmd.exe" on Windows);
// "" when none is.
std::string program_in(const std::string& dir, const std::string& name);
// What separates the directories of the host's PATH (':' or ';').
char host_list_separator();
// True for a host path that starts at the host's root ("/usr/bin").
bool starts_at_host_root(const std::string& path);

// Looking without changing: from refuse_changes on, every host call that
// would change the disk (create, write, flush a file, delete, rename, an
// attribute, a mode or a time, make or remove a directory) or start a
// program fails with a host error and is told to `say` (the call's name, and
// the host path where it has one); everything else works as before.
// allow_changes puts the host of before back.
using RefusedCall = void (*)(const char* call, const std::string& host_path);
void refuse_changes(RefusedCall say);
void allow_changes();

// ---- Services of the command interpreter -----------------------------------------

// The current drive letter ('A'..'Z'), and whether a letter is mapped.
char current_drive();
bool drive_mapped(char letter);
// True when the drive is a root of the host's only because no setting maps
// it: C: without DOS_DRIVE_C on POSIX ("/"), a real drive without its
// DOS_DRIVE_<L> on Windows ("D:\"); *root, when asked, is that root.
bool drive_is_default_host_root(char letter, std::string* root = nullptr);
// The current directory of a drive as DOS shows it: "" or "\SUB\DIR" (upper
// case). Another drive than the current one is at its root. 3 when the drive
// is unmapped or has no current directory.
int current_directory(char letter, std::string* path);
// Makes the named directory current: the host's current directory moves
// there, so its drive becomes the current drive. 3 when it is no directory.
int change_directory(const std::string& name);
// True when the name addresses an existing directory ("D:", "D:\" and "."
// included).
bool is_directory(const std::string& name);
// Creates a directory (5 when the name is taken), removes an empty one (5
// when it is not empty or is the current directory), renames a file within
// its directory (5 when the new name is taken).
int make_directory(const std::string& name);
int remove_directory(const std::string& name);
int rename_file(const std::string& from, const std::string& to);
// The DOS device that the last component of `name` names, in upper case
// without its extension: "NUL", "CON", "PRN", "AUX", "COM1"-"COM4" or
// "LPT1"-"LPT3" ("nul.txt" and "D:\SUB\COM1.X" name devices too); "" for
// every other name. Devices are in every directory: no host file of such a
// name is ever shown by a search, opened, made or removed. NUL reads empty
// and takes every write; CON is standard output and standard input (which
// ends at Ctrl-Z); the others are not ready (a critical error, code 2).
std::string device_name(const std::string& name);
// Free bytes on a drive.
int free_space(char letter, uint64_t* bytes);

// The environment: "" for an unset variable; an empty value removes one.
std::string env_get(const std::string& name);
void env_set(const std::string& name, const std::string& value);
std::vector<std::string> env_list();  // "NAME=value", in order
// True for a host file that can be run as a program.
bool host_executable(const std::string& host_path);
// Runs a host program with `args` (args[0] included) and waits; *status is
// its exit status. 2 when it cannot be started. The terminal is in its normal
// mode while it runs.
int run_program(const std::string& host_program, const std::vector<std::string>& args, int* status);

// Standard input and output of one command line. save_streams keeps the
// streams in force, restore_streams puts the last kept ones back (lines
// nest). In between, redirect_output sends standard output to the named file
// (created or emptied, or appended to; NUL is the null device),
// redirect_input reads standard input from an existing file, and a pipe's
// left side writes into a file without a name (pipe_output), which
// pipe_input then makes standard input, from its start, while standard output
// goes back to where the line's output went. Each returns 0 or a DOS error.
void save_streams();
void restore_streams();
int redirect_output(const std::string& name, bool append);
int redirect_input(const std::string& name);
int pipe_output();
int pipe_input();

// Interrupts: after catch_interrupts an interrupt (Ctrl-C) no longer ends the
// process; it ends a key or line wait, and interrupted() tells (and forgets)
// that one came.
void catch_interrupts();
bool interrupted();

// A line from standard input, without its end; on a terminal in its normal
// (line editing) mode. kEnd when the input has run out.
enum class LineRead { kLine, kEnd, kInterrupted };
LineRead line_read(std::string* line);
// True when standard input is a terminal (which echoes what is typed).
bool input_is_terminal();

// ---- Console, screen and keyboard --------------------------------------------

// Standard output: the bytes as given.
void console_write(std::string_view bytes);
// kErrNone while every console_write went through, else the host's error of
// the first one that failed (a full disk or a closed pipe under redirected
// output); error_text gives its words.
HostError console_write_error();
// Standard error: the bytes as given (failures there have nowhere to go).
void error_write(std::string_view bytes);
// True when standard output, as redirected now, is a terminal; and the same
// of standard error.
bool output_is_terminal();
bool error_output_is_terminal();
// A status line on standard error (a long run's progress): drawn in place
// (carriage return, the text, the rest of the line erased) while standard
// error is a terminal, and never written otherwise. Every other write to
// standard output, standard error or the screen erases it first, so it never
// mixes with what the program says; status_clear erases it now. Both may be
// called from any thread.
void status_show(std::string_view text);
void status_clear();
// The host's clock that only goes forward, in nanoseconds from a start of
// its own.
int64_t monotonic_ns();
// The screen (the controlling terminal; nothing without one).
void screen_clear();
void screen_beep();
// Moves the cursor to `column` (1 = leftmost) of its current row.
void screen_cursor_column(int column);

// One key from standard input: one character, or NUL plus the scan code for
// an extended key. `end_of_input` is set when piped input has run out.
struct Key {
  std::string text;
  bool end_of_input = false;
};
enum class KeyWait { kNoWait, kWait };
Key key_read(KeyWait wait);
// The same, waiting at most `milliseconds`: no key (an empty text) when the
// time passed or an interrupt came first.
Key key_read_within(int milliseconds);
// While a command's standard input is a file or a pipe, makes the input of
// its command line (the keyboard) standard input again, so a pager can ask
// for keys once it has read its text. False when the input was not switched.
bool keyboard_input();

// Puts the terminal back in its normal mode (also done at exit and on fatal
// signals).
void terminal_restore();

// Takes the signals that end a program, once at its start: SIGINT, SIGTERM,
// SIGHUP (and SIGQUIT) remove the work files not yet put in place and
// restore the terminal, then end the program by that signal (the shell sees
// 128 + the signal); SIGPIPE is ignored, so a write to a closed pipe is a
// failed write of standard output and the job goes on.
void take_ending_signals();
// The program's arguments as UTF-8, argv[0] included: on POSIX `argv` as
// given; on Windows the command line the program was started with
// (GetCommandLineW), split as the C runtime splits it, for the C runtime's
// own argv holds the ANSI code page's bytes, where a name outside that code
// page is already lost.
std::vector<std::string> program_arguments(int argc, const char* const* argv);

// Forgets what the layer learnt of the host: the drive table, which is
// otherwise built once per run from the environment, and the cached
// directory listings (for tests that change the mapping or the tree behind
// the layer's back within one process). Installing a host does the same.
void forget_directory_cache();

}  // namespace dos
