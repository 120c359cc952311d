// The directory comparison both comparers run: every file of a source
// directory against its namesake in a target directory, by what the program
// compares (the CRC-32 of the contents, or the date), and for each
// difference a copy ("/C"), a delete ("/D") or a call of the user's batch
// file. Files on the target side only are never touched.
#pragma once

#include "toolkit/program.h"

namespace qn {

// What a comparer compares and what a difference leads to.
struct ComparerRules {
  enum class Measure {
    kCrc,   // the CRC-32 of the contents; a file that cannot be read costs a beep
    kDate,  // the date (mm-dd-yyyy) as the search gives it
  };
  Measure measure;
  const char* batch_file;  // "QNRC.BAT": called with the source file, target directory, target file
  // A source file missing from the target is acted on too (copied with "/C",
  // handed to the batch file without it; "/D" plays no part).
  bool new_files_act;
  // A target directory that holds no file is compared like any other (every
  // source file is then new); otherwise it ends the program through the
  // reporter, as a source without files does.
  bool empty_target_allowed;
  // For a changed file "/D" ranks before "/C"; otherwise "/C" does.
  bool delete_ranks_first;

  // The help's own lines; the rest of its two pages is the same for both.
  const char* title;        // "QNcrc v1.0"
  const char* product;      // "Quarnel CRC-32"
  const char* basis;        // the third line: what the update is based on
  const char* usage;        // "QNcrc /S:source /T:Target /C /D"
};

// Shows the comparer's two-page help and ends the program.
[[noreturn]] void show_comparer_help(const ComparerRules& rules);

// Runs the comparison for the command line; returns the exit status: 2 when
// an action failed, a pair could not be compared or a scan was cut short.
// A directory without files, or one that cannot be searched, ends the
// program through the reporter before anything is acted on.
int run_comparer(const CommandLine& command, const ComparerRules& rules, void (*help)());

}  // namespace qn
