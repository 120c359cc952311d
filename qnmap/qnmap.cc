// QNMAP: keeps a directory free of files that do not belong in it. A record
// pass writes the names of the matching files to a map file; a later delete
// pass deletes every matching file that the map does not list, whatever its
// attributes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/cmdline.h"
#include "toolkit/console.h"
#include "toolkit/dryrun.h"
#include "toolkit/errexit.h"
#include "toolkit/fileio.h"
#include "toolkit/filespec.h"
#include "toolkit/help.h"
#include "toolkit/namesort.h"
#include "toolkit/program.h"
#include "toolkit/progress.h"
#include "toolkit/report.h"
#include "toolkit/search.h"
#include "toolkit/textfiles.h"

namespace {

// The map is left read-only and hidden.
constexpr uint8_t kMapAttributes = dos::kAttrReadOnly | dos::kAttrHidden;
// What FOPEN says of a map that is not there (DOS's "file not found").
constexpr int16_t kMapNotFound = dos::kFileNotFound;

// What opening the map for reading showed before anything was searched.
enum class MapState {
  kPresent,     // it opens
  kMissing,     // DOS says "file not found": there is no map
  kUnreadable,  // any other failure: a map may be there, unread
};

struct State {
  std::string spec = "*.*";              // /S: the file specification
  std::string map_name = "QNMAP.DAT";    // /D: the map file
  bool record = false;                   // /C, or no map to read: record pass
  MapState map = MapState::kMissing;     // the map as the first open found it
  int16_t map_error = 0;                 // why it could not be opened
  std::string pattern;                   // what is searched for
  std::string prefix;                    // drive and directory put before found names
  std::vector<std::string> names;        // found names, sorted; grows as needed
  int16_t search_end = qn::kSearchNoMore;  // the error number that ended the search
  bool failed = false;                   // writing the map or a deletion failed
};

const qn::HelpText kHelp = qn::press_any_key_help("QNMAP v1.0", 72, {
    "Use:  QNMAP /S:Filespec /D:DataFile /C",
    "",
    "      /S:FileSpec  is the description of the files that you want to map.",
    "                   The spec can include valid DOS wildcard characters.",
    "",
    "      /D:DataFile  is the data file that holds the file names.",
    "",
    "      /C           Used to create/update the map file.",
    "",
    "The minimal command is QNMAP which will assume that the Data file is ",
    "located in the current directory & is named QNMAP.DAT & that all files are",
    "to be checked.  Note, if the program can not locate a data file, it will",
    "create a new one.  During a data file creation pass, files are not deleted.",
    "",
});

[[noreturn]] void show_help() { qn::show_help(kHelp); }

// One piece per "/" in the tail; a "/C" in the text left over after the
// pieces still asks for a record pass. A value runs to the next blank, and a
// "/" inside it separates directories ("/S:/srv/in/*.TMP").
void read_command_tail(State& state, const qn::CommandLine& command) {
  qn::refuse_blanks_in_words(command);
  qn::Switches switches = qn::cut_switches(qn::prepare_tail(command.tail));
  if (switches.rest.find("/C") != std::string::npos) state.record = true;
  for (const std::string& piece : switches.pieces) {
    if (qn::is_flag(piece, "/?")) show_help();
    if (qn::is_flag(piece, "/C")) state.record = true;
    qn::take_value(piece, "/S:", state.spec);
    qn::take_value(piece, "/D:", state.map_name);
  }
}

// Only "file not found" means that there is no map. Any other failure (a
// disk error, a drive that is not ready, a directory in its place) leaves a
// map that may exist unread: taking it for missing would record the strays
// that it was meant to have deleted.
MapState probe_map(const std::string& map_name, int16_t& error) {
  int16_t handle = 0;
  qn::FOPEN(map_name, dos::kAccessRead, qn::kShareDenyNone, handle, error);
  if (error == 0) {
    qn::FCLOSE(handle);
    return MapState::kPresent;
  }
  return error == kMapNotFound ? MapState::kMissing : MapState::kUnreadable;
}

// Defaults for what was left empty; a map that does not exist makes this a
// record pass, so the first run in a directory deletes nothing.
void complete_settings(State& state) {
  if (qn::trim(state.spec).empty()) state.spec = "*.*";
  if (state.spec.back() == '\\' || state.spec.back() == '/') state.spec += "*.*";
  if (qn::trim_start(state.map_name).empty()) state.map_name = "QNMAP.DAT";
  state.pattern = qn::trim_start(state.spec);
  state.map = probe_map(state.map_name, state.map_error);
  if (state.map == MapState::kMissing) state.record = true;
  if (state.pattern != "*.*") state.prefix = qn::directory_prefix(state.pattern);
}

// Every matching name, in ascending order of bytes. A first search that fails
// ends the program through the reporter before any file is touched.
void collect_names(State& state) {
  qn::Matches found = qn::collect_matches(state.pattern, qn::kSearchEveryFileNamesOnly, qn::MessageTable::kBase);
  state.names = std::move(found.names);
  state.search_end = found.end_error;
  qn::NAMESORT(state.names, state.names.size());
}

// A search cut short would record an incomplete map, which a later run would
// take as licence to delete the missing files; so nothing is written then.
// The new map is written beside the old one and takes its place only when
// complete: until then the old map keeps its contents, mode and attributes,
// also when the run is interrupted.
void record_pass(State& state) {
  if (state.search_end != qn::kSearchNoMore) qn::ERREXIT(qn::MessageTable::kBase, state.search_end);
  state.names.push_back(state.map_name);
  qn::print_line("Recording:  ");
  qn::TextFiles files;
  // The new map is read-only and hidden before it takes the old one's place.
  int error = files.open_output(state.map_name, 1, qn::OutputMode::kReplaceOnCloseAlsoReadOnly, kMapAttributes);
  for (const std::string& name : state.names) {
    qn::print_line("   " + name);
    if (error == 0) error = files.write_line(1, name);
  }
  int close_error = files.close_all();
  if (error == 0) error = close_error;
  qn::print_line();
  if (error == 0) {
    if (qn::would("record " + qn::counted(state.names.size(), "name") + " in " + state.map_name)) {
      // A real run sets them on the new map before it takes the old one's
      // place; a dry run's SETATTR says that it would.
      qn::SETATTR(state.map_name, kMapAttributes);
    } else {
      qn::print_line("MAP File Written");
    }
  } else {
    qn::print_line("MAP File could not be written");
    qn::report_error("cannot write " + state.map_name, error);
    state.failed = true;
  }
  qn::print_line();
}

// A map entry as DOS names a file: ASCII letters in upper case, trailing
// blanks dropped. So a map written by hand on this host ("readme.txt",
// "B.TXT " with a blank) protects the files it names.
std::string entry_key(const std::string& line) {
  return qn::upper_ascii(line.substr(0, line.find_last_not_of(' ') + 1));
}

// The map's entries, read as text lines. 0, or the file-error number of an
// open or read that failed: once the end is reported, one more read must
// say that nothing is left, not that a read failed.
// Sorted by bytes, so that each found name is looked up by halving.
int read_map(const State& state, std::vector<std::string>& entries) {
  qn::TextFiles files;
  int error = files.open_input(state.map_name, 1);
  if (error != 0) return error;
  std::string line;
  while (!files.end_of_file(1)) {
    error = files.read_line(1, line);
    if (error != 0) return error;
    entries.push_back(entry_key(line));
  }
  error = files.read_line(1, line);
  files.close_all();
  std::sort(entries.begin(), entries.end());
  return error == qn::kFileErrorNothingLeft ? 0 : error;
}

// Every found name that the map does not hold is announced and deleted,
// whatever its attributes. A map that could not be opened or read deletes
// nothing. The map itself is never deleted, whatever form /D: gave its name
// in ("KEEP.MAP" is listed, "D:\INBOX\KEEP.MAP" or "D:/INBOX/keep.map" would
// not match the found name): a found file that is the map's own host file is
// kept.
void delete_pass(State& state) {
  // A search cut short leaves strays unchecked.
  if (state.search_end != qn::kSearchNoMore) state.failed = true;
  std::vector<std::string> entries;
  int error = state.map == MapState::kUnreadable ? state.map_error : read_map(state, entries);
  if (error != 0) {
    qn::print_line("MAP File could not be read - nothing deleted");
    qn::report_error("cannot read " + state.map_name, error);
    state.failed = true;
    return;
  }
  for (const std::string& name : state.names) {
    if (std::binary_search(entries.begin(), entries.end(), name)) continue;
    std::string full = state.prefix + name;
    if (qn::same_file(full, state.map_name)) continue;
    if (qn::would("delete " + full)) continue;
    qn::print_line("Deleting:  ");
    qn::print_line("    " + full);
    // Whatever its attributes, and without clearing them: a file with other
    // names (hard links) keeps its mode and attributes there.
    int delete_error = qn::delete_file_forced(full);
    qn::progress_file();
    if (delete_error != 0) {
      qn::report_error("cannot delete " + full, delete_error);
      state.failed = true;
    }
  }
}

int finish(const State& state) {
  qn::print_line();
  return state.failed ? qn::kExitOperationFailed : qn::kExitDone;
}

int run(const qn::CommandLine& command) {
  State state;
  read_command_tail(state, command);
  complete_settings(state);
  collect_names(state);
  if (state.record) {
    record_pass(state);
  } else {
    delete_pass(state);
  }
  return finish(state);
}

}  // namespace

const qn::Program qn::kProgram = {.name = "qnmap", .body = ::run, .help = ::show_help, .dry_run_word = true,
                                   .progress_word = true};
