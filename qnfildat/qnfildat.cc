// QNFILDAT: keeps a target directory in step with a source directory by file
// dates (the day, not the time of day). A source file whose namesake in the
// target has another date has its target deleted ("/D") or replaced by a copy
// ("/C"); a source file missing from the target is copied ("/C"); without
// those switches each such file is handed to the user's QNFD.BAT. Files that
// exist only in the target are never touched. A normal run prints nothing;
// its exit status is 2 when an action failed or a scan was cut short.
#include "toolkit/comparer.h"
#include "toolkit/program.h"

namespace {

// Files differ when their dates do; a file missing from the target is new,
// and "/D" ranks before "/C".
constexpr qn::ComparerRules kRules = {
    .measure = qn::ComparerRules::Measure::kDate,
    .batch_file = "QNFD.BAT",
    .new_files_act = true,
    .empty_target_allowed = true,
    .delete_ranks_first = true,
    .title = "QNFILDAT v1.1",
    .product = "Quarnel File Date",
    .basis = "on file dates gathered at run time as opposed to a control file.  Use:",
    .usage = "QNFILDAT /S:source /T:Target /C /D",
};

void show_usage() { qn::show_comparer_help(kRules); }

int run(const qn::CommandLine& command) { return qn::run_comparer(command, kRules, show_usage); }

}  // namespace

const qn::Program qn::kProgram = {.name = "qnfildat", .body = ::run, .help = ::show_usage, .dry_run_word = true,
                                   .progress_word = true};
