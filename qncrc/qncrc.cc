// QNCRC: keeps a target directory in step with a source directory by the
// CRC-32 of their files. For every source file whose namesake in the target
// has other contents it copies the source over the target ("/C"), deletes the
// target ("/D"), or hands both paths to the user's QNRC.BAT. Files on one
// side only are never touched. A normal run prints nothing; its exit status
// is 2 when an action failed or a pair could not be compared.
#include "toolkit/comparer.h"
#include "toolkit/program.h"

namespace {

// Files differ when their CRC-32s do; only pairs count, and "/C" ranks before "/D".
constexpr qn::ComparerRules kRules = {
    .measure = qn::ComparerRules::Measure::kCrc,
    .batch_file = "QNRC.BAT",
    .new_files_act = false,
    .empty_target_allowed = false,
    .delete_ranks_first = false,
    .title = "QNcrc v1.0",
    .product = "Quarnel CRC-32",
    .basis = "on 32 bit file CRC values gathered at run time as opposed to a control file. Use:",
    .usage = "QNcrc /S:source /T:Target /C /D",
};

void show_usage() { qn::show_comparer_help(kRules); }

int run(const qn::CommandLine& command) { return qn::run_comparer(command, kRules, show_usage); }

}  // namespace

const qn::Program qn::kProgram = {.name = "qncrc", .body = ::run, .help = ::show_usage, .dry_run_word = true,
                                   .progress_word = true};
