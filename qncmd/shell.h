// QNCMD: a command interpreter for DOS batch files over the DOS layer.
//
// The interpreter's state and the pieces it is made of: the start modes
// (main.cc), running a command line with its pipes and redirections
// (shell.cc), taking command lines apart (parse.cc), the built-in commands
// (builtins.cc, filecmds.cc), batch files (batch.cc) and programs of the host
// (external.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "dos/names.h"
#include "toolkit/cmdline.h"

namespace qncmd {

// ---- Messages, each printed with CR LF, worded as DOS words them ----------------

inline constexpr char kBadCommand[] = "Bad command or file name";
inline constexpr char kFileNotFound[] = "File not found";
inline constexpr char kPathNotFound[] = "Path not found";
inline constexpr char kLabelNotFound[] = "Label not found";
inline constexpr char kInvalidDrive[] = "Invalid drive specification";
inline constexpr char kAccessDenied[] = "Access denied";
inline constexpr char kInvalidDirectory[] = "Invalid directory";
inline constexpr char kCannotCreateDirectory[] = "Unable to create directory";
inline constexpr char kCannotRemoveDirectory[] = "Invalid path, not directory,\r\nor directory not empty";
inline constexpr char kDuplicateOrNotFound[] = "Duplicate file name or file not found";
inline constexpr char kSyntaxError[] = "Syntax error";
inline constexpr char kParameterMissing[] = "Required parameter missing";
inline constexpr char kTooManyParameters[] = "Too many parameters";
inline constexpr char kCopiedOntoItself[] = "File cannot be copied onto itself";
inline constexpr char kDiskFull[] = "Insufficient disk space";
inline constexpr char kSharingViolation[] = "Sharing violation";
inline constexpr char kOutOfMemory[] = "Insufficient memory";
inline constexpr char kTooManyOpenFiles[] = "Too many open files";
inline constexpr char kForNested[] = "FOR cannot be nested";
inline constexpr char kPressAnyKey[] = "Press any key to continue . . .";
inline constexpr char kTerminateBatch[] = "Terminate batch job (Y/N)?";
inline constexpr char kAllFilesDeleted[] = "All files in directory will be deleted!";
inline constexpr char kAreYouSure[] = "Are you sure (Y/N)?";

// CALL and batch files started from batch files nest at most this deep; a
// CALL loop ends with kOutOfMemory instead of exhausting the host.
inline constexpr std::size_t kMaxBatchNesting = 1000;

// ---- State -------------------------------------------------------------------------

// One batch file being run.
struct Batch {
  std::string file;                 // the file as found (DOS name)
  std::vector<std::string> params;  // %0 (the name as typed), %1, ...; SHIFT drops the first
  std::vector<std::string> lines;
  std::size_t next = 0;             // the next line to run
  std::deque<std::string> pending;  // commands of a FOR, run before the next line
};

struct Shell {
  bool echo = true;
  bool echo_outside_batch = true;  // the echo state to return to when the batches end
  int errorlevel = 0;
  // The command run last failed (a built-in's message, a bad command name).
  // The error level stays as it was, as in DOS; "qncmd /C" and a batch file
  // started by qncmd end with status 1 then, for the host program that ran it.
  bool failed = false;
  bool exit_requested = false;
  std::vector<Batch> batches;           // innermost last
  std::map<char, std::string> drive_dirs;  // a drive's current directory while it is not current
};

// ---- parse.cc: taking command lines apart -------------------------------------------

// The separators of parameters: blanks, tabs, commas, semicolons, equal signs.
bool is_delimiter(char c);
using dos::upper_ascii;  // a-z to A-Z, as DOS folds names
std::string trim_blanks(const std::string& text);
// The non-empty pieces of `text` between the characters `separates` picks.
std::vector<std::string> split_at(const std::string& text, bool (*separates)(char));
// Parameters split at runs of separators.
std::vector<std::string> split_parameters(const std::string& text);
// A batch line with %0-%9, %NAME% and %% replaced.
std::string expand_variables(const std::string& line, const Batch& batch);

// One command of a pipe with its redirections taken out.
struct Redirections {
  std::string command;
  std::string input;   // "< file"
  std::string output;  // "> file" or ">> file"
  bool append = false;
};
Redirections take_redirections(const std::string& segment);
std::vector<std::string> split_pipe(const std::string& line);

// The command word and the rest of the line ("ECHO." gives "ECHO" and ".").
struct CommandWord {
  std::string word;  // as typed
  std::string tail;  // everything after it
};
CommandWord split_command(const std::string& command);

// The directory part of a name (up to its last "\", "/" or ":"), and the rest.
std::string directory_part(const std::string& name);
std::string last_component(const std::string& name);
// The drive a name is on: its drive letter in upper case, else the current drive.
char drive_of(const std::string& name);
using dos::has_wildcards;
// A name with "\*.*" added when it names a directory or ends in "\" or ":".
std::string whole_directory_pattern(const std::string& name);

// ---- shell.cc: running commands ---------------------------------------------------

// Prints text and CR LF / the text alone on standard output.
void say(const std::string& text);
void put(const std::string& text);
// Prints a failure's DOS message and notes that the command failed. The
// standard-error line that names the failure is left out when it would show
// on the terminal that shows the DOS message; it stays when either stream
// goes elsewhere (a log, a pipe, a file).
void fail(Shell& shell, const std::string& message, const std::string& subject);
// The words DOS shows for a failed operation on `name`, given its error as a
// guarded call judges it (toolkit/search.h: 19..31 for a disk or device
// failure): the critical-error line ("Write fault error writing drive D"),
// "Insufficient disk space", "Too many open files" and the like; `otherwise`
// for the errors whose words depend on the command (access denied, not
// found). `writing` says which way a failure of either kind went.
std::string failure_message(int error, const std::string& name, bool writing, const std::string& otherwise);
// The prompt, from PROMPT or $P$G.
std::string prompt_text();

// Runs a whole line: pipes, redirections, the command.
void execute_line(Shell& shell, const std::string& line);
// Runs one command whose redirections are already in place.
void run_command(Shell& shell, const std::string& command);

// ---- filecmds.cc: finding files --------------------------------------------------

// An entry a search found.
struct Found {
  std::string name;
  uint8_t attr = 0;
  uint32_t size = 0;
  std::string date;  // mm-dd-yyyy
  std::string time;  // hh:mm:ss
};

// Every entry that matches, gathered before anything is changed. *error is
// what ended the search: 18 when it went through (or found nothing), 2 or
// 3 for a bad name or path, else a disk failure's number (19..31), also
// when it ended part-way.
std::vector<Found> find_all(const std::string& pattern, int16_t mask, int16_t* error);
// Parameters with the switches ("/V" and the like, in upper case) taken out.
std::vector<std::string> operands(const std::string& tail, std::vector<std::string>* switches = nullptr);

// ---- builtins.cc, filecmds.cc, dir.cc: the built-in commands ---------------------------------

// Runs `word` when it is built in; false when it is not.
bool run_builtin(Shell& shell, const std::string& word, const std::string& tail);
// The built-in that `word` starts with when it runs on into its tail ("ECHO.",
// "CD\"), or "".
std::string builtin_prefix(const std::string& word);
void cmd_copy(Shell& shell, const std::string& tail);
void cmd_del(Shell& shell, const std::string& tail);
void cmd_ren(Shell& shell, const std::string& tail);
void cmd_type(Shell& shell, const std::string& tail);
void cmd_dir(Shell& shell, const std::string& tail);
// "D:\SUB" (or "D:\") for the directory a pattern searches.
std::string directory_title(const std::string& pattern);
// The full name of an entry in the directory titled `title` ("D:\SUB\A.TXT").
std::string full_name(const std::string& title, const std::string& name);
// system.cc: DATE, TIME, BREAK, VERIFY, VOL, TRUENAME, CHCP, LH/LOADHIGH and
// CTTY; false when `word` is none of them.
bool run_system_builtin(Shell& shell, const std::string& word, const std::string& tail);

// ---- batch.cc: batch files ------------------------------------------------------------

// Reads a batch file into lines; false when it cannot be read.
bool read_batch_file(const std::string& file, std::vector<std::string>* lines);
// Starts a batch file: CALL nests it; otherwise it takes the place of the
// batch file that named it, as in DOS.
void start_batch(Shell& shell, const std::string& file, const std::vector<std::string>& params, bool call);
// Runs the batch files until no more than `floor` are left (or EXIT).
void run_batches(Shell& shell, std::size_t floor = 0);
void cmd_if(Shell& shell, const std::string& tail);
void cmd_for(Shell& shell, const std::string& tail);
void cmd_goto(Shell& shell, const std::string& tail);
void cmd_shift(Shell& shell);
void cmd_call(Shell& shell, const std::string& tail);
// Asks whether to end the batch files after an interrupt.
void handle_interrupt(Shell& shell);
// The same for an interrupt a command has already taken note of: shows ^C
// and asks.
void after_interrupt(Shell& shell);

// ---- filters.cc: FIND, SORT, MORE and CHOICE -------------------------------------------

// Runs `word` when it is one of the filters; false when it is not.
bool run_filter(Shell& shell, const std::string& word, const std::string& tail);

// ---- external.cc: batch files and host programs by name --------------------------------

// The batch file that a command word names: NAME.BAT in the current directory,
// then in the directories of the DOS PATH. "" when there is none.
std::string find_batch(const std::string& word);
// Runs a batch file or host program; false when the name finds neither.
bool run_external(Shell& shell, const std::string& word, const std::string& tail);

}  // namespace qncmd
