// QNCRC: keeps a target directory in step with a source directory by the
// CRC-32 of their files. For every source file whose namesake in the target
// has other contents it copies the source over the target ("/C"), deletes the
// target ("/D"), or hands both paths to the user's QNRC.BAT. Files on one
// side only are never touched. A normal run prints nothing; its exit status
// is 2 when an action failed or a pair could not be compared.
#include "toolkit/cmdline.h"
#include "toolkit/comparer.h"
#include "toolkit/program.h"

namespace {

void show_usage() {
  qn::HelpText help;
  help.title = "QNcrc v1.0";
  help.title_width = 80;
  help.pages = {
      {
          "Quarnel CRC-32 is designed to allow a user (or administrator) the",
          "ability to control updating from a source directory to a target directory based",
          "on 32 bit file CRC values gathered at run time as opposed to a control file. Use:",
          "",
          "QNcrc /S:source /T:Target /C /D",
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
          "                 QNRC.BAT will execute.  %1 will be the source path and file.",
          "                 %2 will be the target path.  %3 is the filename & Target path.",
          "                 Do whatever you like.",
          "",
      },
  };
  help.prompt = "Press a key . . .";
  help.closing_extra_line = true;
  qn::show_help(help);
}

// Files differ when their CRC-32s do; only pairs count, and "/C" ranks before "/D".
constexpr qn::ComparerRules kRules = {
    .measure = qn::ComparerRules::Measure::kCrc,
    .batch_file = "QNRC.BAT",
    .new_files_act = false,
    .delete_ranks_first = false,
};

int run(const qn::CommandLine& command) { return qn::run_comparer(command, kRules, show_usage); }

}  // namespace

const qn::Program qn::kProgram = {"qncrc", ::run, ::show_usage};
