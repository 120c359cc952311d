// The dry run's switch, its lines, and the host under it that changes nothing.
#include "toolkit/dryrun.h"

#include "dos/dos.h"
#include "toolkit/console.h"
#include "toolkit/program.h"

namespace qn {
namespace {

bool g_dry_run = false;

// A host call that an action routine should never have reached in a dry run.
void say_refused(const char* call, const std::string& host_path) {
  report_failure(host_path, std::string("dry run: the host call ") + call + " was refused");
}

}  // namespace

bool dry_run() { return g_dry_run; }

bool would(const std::string& action) {
  if (!g_dry_run) return false;
  print_line("Would " + action);
  return true;
}

std::string counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

DryRun::DryRun(bool on) : on_(on && !g_dry_run) {
  if (!on_) return;
  g_dry_run = true;
  dos::refuse_changes(say_refused);
}

DryRun::~DryRun() {
  if (!on_) return;
  dos::allow_changes();
  g_dry_run = false;
}

}  // namespace qn
