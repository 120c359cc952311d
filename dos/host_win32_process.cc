// The real process on Windows: environment, clock and zone, current
// directory, the programs it runs, Ctrl-C.
#include <cstdlib>

#include "dos/internal.h"
#include "dos/win32_internal.h"

namespace dos {
namespace win32 {
namespace {

// Calls this host does not make yet answer kErrNotSupported.
class Win32Process : public Process {
 public:
  using S = const std::string&;
  using Args = const std::vector<std::string>&;
  std::string getenv(S) override { return {}; }
  HostError set_env(S, S) override { return kErrNotSupported; }
  std::vector<std::string> environment() override { return {}; }
  HostError getcwd(std::string*) override { return kErrNotSupported; }
  HostError chdir(S) override { return kErrNotSupported; }
  time_t now() override { return std::time(nullptr); }
  int64_t monotonic_ns() override { return 0; }
  void local_time(time_t t, std::tm* out) override { localtime_s(out, &t); }
  time_t from_local_time(std::tm* local) override { return std::mktime(local); }
  HostError spawn_wait(S, Args) override { return kErrNotSupported; }
  HostError spawn_status(S, Args, int*) override { return kErrNotSupported; }
  std::string self_path() override { return {}; }
  bool executable(S) override { return false; }
  void catch_interrupts() override {}
  bool take_interrupt() override { return false; }
};

Win32Process g_process;

}  // namespace
}  // namespace win32

namespace detail {
Process& real_process() { return win32::g_process; }
}  // namespace detail

void take_ending_signals() {}

}  // namespace dos
