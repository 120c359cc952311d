// QNFILDAT: keeps a target directory in step with a source directory by file
// dates (the day, not the time of day). A source file whose namesake in the
// target has another date has its target deleted ("/D") or replaced by a copy
// ("/C"); a source file missing from the target is copied ("/C"); without
// those switches each such file is handed to the user's QNFD.BAT. Files that
// exist only in the target are never touched. A normal run prints nothing;
// its exit status is 2 when an action failed or a scan was cut short.
#include "toolkit/cmdline.h"
#include "toolkit/comparer.h"
#include "toolkit/program.h"

namespace {

void show_usage() {
  qn::HelpText help;
  help.title = "QNFILDAT v1.1";
  help.title_width = 80;
  help.pages = {
      {
          "Quarnel File Date is designed to allow a user (or administrator) the",
          "ability to control updating from a source directory to a target directory based",
          "on file dates gathered at run time as opposed to a control file.  Use:",
          "",
          "QNFILDAT /S:source /T:Target /C /D",
          "",
          "    /S:Source    This is the source directory name.  It is the master dir by",
          "                 which the target directory will be compared.  Only filenames",
          "                 located in this directory will be checked.",
          "",
          "    /T:Target    This is the target directory which will be compared against",
          "                 the source directory.  Files that exist only here, will not",
          "                 be checked against the Source directory.",
          "",
          "",
      },
      {
          "Action Tokens:",
          "",
          "    /D           Deletes the target file when one of the specified logic",
          "                 operators tests true.",
          "    /C           Copies the source dir file into the target dir if one of",
          "                 the above operators tests true.    ",
          "",
          "   no token      If /D or /C are not specified, then a batch file named",
          "                 QNFD.BAT will execute.  %1 will be the source path and file.",
          "                 %2 will be the target path.  %3 is the filename & Target path.",
          "                 Do whatever you like.",
          "",
      },
  };
  help.prompt = "Press a key . . .";
  help.closing_extra_line = true;
  qn::show_help(help);
}

// Files differ when their dates do; a file missing from the target is new,
// and "/D" ranks before "/C".
constexpr qn::ComparerRules kRules = {
    .measure = qn::ComparerRules::Measure::kDate,
    .batch_file = "QNFD.BAT",
    .new_files_act = true,
    .delete_ranks_first = true,
};

int run(const qn::CommandLine& command) { return qn::run_comparer(command, kRules, show_usage); }

}  // namespace

const qn::Program qn::kProgram = {"qnfildat", ::run, ::show_usage};
