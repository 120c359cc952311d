// QNMAP: keeps a directory free of files that do not belong in it. A record
// pass writes the names of the matching files to a map file; a later delete
// pass deletes every matching file that the map does not list, whatever its
// attributes.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "toolkit/cmdline.h"
#include "toolkit/console.h"
#include "toolkit/errexit.h"
#include "toolkit/fileio.h"
#include "toolkit/filespec.h"
#include "toolkit/namesort.h"
#include "toolkit/program.h"
#include "toolkit/search.h"

namespace {

// Read-only, hidden, system and archive: every file, no directory.
constexpr int16_t kEveryFile = 39;
constexpr int16_t kNoMoreFiles = 18;
// The map is left read-only and hidden.
constexpr int16_t kMapAttributes = 3;
// The file-error number of a read when no data is left.
constexpr int kNothingLeft = 62;

struct State {
  std::string spec = "*.*";              // /S: the file specification
  std::string map_name = "QNMAP.DAT";    // /D: the map file
  bool record = false;                   // /C, or no map to read: record pass
  std::string pattern;                   // what is searched for
  std::string prefix;                    // drive and directory put before found names
  std::vector<std::string> names;        // found names, sorted; grows as needed
  int16_t search_end = kNoMoreFiles;     // the error number that ended the search
  bool failed = false;                   // writing the map or a deletion failed
};

[[noreturn]] void show_help() {
  qn::HelpText help;
  help.title = "QNMAP v1.0";
  help.title_width = 72;
  help.pages = {{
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
  }};
  help.prompt = "Press any key";
  qn::show_help(help);
}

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

bool map_exists(const State& state) {
  int16_t found = 0;
  qn::FEXIST(state.map_name, found);
  return found != 0;
}

// Defaults for what was left empty; a map that cannot be opened makes this a
// record pass, so the first run in a directory deletes nothing.
void complete_settings(State& state) {
  if (qn::trim(state.spec).empty()) state.spec = "*.*";
  if (state.spec.back() == '\\' || state.spec.back() == '/') state.spec += "*.*";
  if (qn::trim_start(state.map_name).empty()) state.map_name = "QNMAP.DAT";
  state.pattern = qn::trim_start(state.spec);
  if (!map_exists(state)) state.record = true;
  if (state.pattern != "*.*") state.prefix = qn::directory_prefix(state.pattern);
}

// Every matching name, in ascending order of bytes. A first search that fails
// ends the program through the reporter before any file is touched.
void collect_names(State& state) {
  std::string record = qn::new_search_record();
  int16_t error = 0;
  qn::FINDFRST(record, state.pattern, kEveryFile, error);
  if (error > 0) qn::ERREXIT(qn::MessageTable::kBase, error);
  while (error == 0) {
    state.names.push_back(qn::FNAME(record));
    qn::FINDNEXT(record, error);
  }
  state.search_end = error;
  qn::NAMESORT(state.names, state.names.size());
}

// The map's attribute byte as a search sees it, to be put back when a new
// map could not be written.
int16_t map_attributes(const State& state) {
  std::string record = qn::new_search_record();
  int16_t error = 0;
  qn::FINDFRST(record, state.map_name, kEveryFile, error);
  return error == 0 ? qn::FATTR(record) : 0;
}

// A search cut short would record an incomplete map, which a later run would
// take as licence to delete the missing files; so nothing is written then.
// The new map is written beside the old one and takes its place only when
// complete: a failure part-way leaves the old map as it was.
void record_pass(State& state) {
  if (state.search_end != kNoMoreFiles) qn::ERREXIT(qn::MessageTable::kBase, state.search_end);
  bool old_map = map_exists(state);
  int16_t old_attributes = old_map ? map_attributes(state) : 0;
  if (old_map) qn::SETATTR(state.map_name, 0);
  state.names.push_back(state.map_name);
  qn::print_line("Recording:  ");
  qn::TextFiles files;
  int error = files.open_output(state.map_name, 1, qn::OutputMode::kReplaceOnClose);
  for (const std::string& name : state.names) {
    qn::print_line("   " + name);
    if (error == 0) error = files.write_line(1, name);
  }
  int close_error = files.close_all();
  if (error == 0) error = close_error;
  qn::print_line();
  if (error == 0) {
    qn::print_line("MAP File Written");
    if (qn::SETATTR(state.map_name, kMapAttributes) != 0) state.failed = true;
  } else {
    qn::print_line("MAP File could not be written");
    if (old_map) qn::SETATTR(state.map_name, old_attributes);
    state.failed = true;
  }
  qn::print_line();
}

// The map's lines, read whole as text lines. False when the map could not be
// opened or read to its end: once the end is reported, one more read must
// say that nothing is left, not that a read failed.
bool read_map(const State& state, std::unordered_set<std::string>& entries) {
  qn::TextFiles files;
  if (files.open_input(state.map_name, 1) != 0) return false;
  std::string line;
  while (!files.end_of_file(1)) {
    if (files.read_line(1, line) != 0) return false;
    entries.insert(line);
  }
  bool whole = files.read_line(1, line) == kNothingLeft;
  files.close_all();
  return whole;
}

// Every found name that the map does not hold exactly is announced, made
// writable and deleted. A map that could not be read deletes nothing.
void delete_pass(State& state) {
  // A search cut short leaves strays unchecked.
  if (state.search_end != kNoMoreFiles) state.failed = true;
  std::unordered_set<std::string> entries;
  if (!read_map(state, entries)) {
    qn::print_line("MAP File could not be read - nothing deleted");
    state.failed = true;
    return;
  }
  for (const std::string& name : state.names) {
    if (entries.count(name) != 0) continue;
    std::string full = state.prefix + name;
    qn::print_line("Deleting:  ");
    qn::SETATTR(full, 0);
    qn::print_line("    " + full);
    if (qn::delete_file(full) != 0) state.failed = true;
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

const qn::Program qn::kProgram = {"qnmap", ::run, ::show_help};
