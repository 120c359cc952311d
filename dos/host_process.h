// The host's process, as the DOS layer uses it: environment, clock and
// zone, current directory, running programs, interrupts.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "dos/host_types.h"

namespace dos {

class Process {
 public:
  virtual ~Process() = default;

  virtual std::string getenv(const std::string& name) = 0;  // "" when unset
  virtual HostError set_env(const std::string& name, const std::string& value) = 0;  // "" removes it
  virtual std::vector<std::string> environment() = 0;  // "NAME=value", in order

  // The host's current directory; an error when it cannot be read (deleted,
  // or a parent not searchable).
  virtual HostError getcwd(std::string* cwd) = 0;
  virtual HostError chdir(const std::string& path) = 0;

  virtual time_t now() = 0;
  // The same to the nanosecond where the host's clock gives it. By default
  // now() on the second, so that a proxy that sets the clock through now()
  // sets this one too; a proxy does not forward it.
  virtual HostTime now_precise() { return HostTime{static_cast<int64_t>(now()), 0}; }
  // A clock that only goes forward (not the time of day), in nanoseconds
  // from a start of its own: for measuring how long something takes.
  virtual int64_t monotonic_ns() = 0;
  // The clock's zone: `t` as local date and time, and local date and time
  // back to a time (tm_isdst -1: the zone decides). Tests put a fixed zone
  // here instead of changing the zone of the whole process.
  virtual void local_time(time_t t, std::tm* out) = 0;
  virtual time_t from_local_time(std::tm* local) = 0;

  // Runs `program` with `args` (args[0] included) and waits, this program
  // leaving interrupts to it meanwhile; kErrNotFound and the like when it
  // cannot be started.
  virtual HostError spawn_wait(const std::string& program, const std::vector<std::string>& args) = 0;
  // Runs and waits as usual, giving the program's exit status (128 + the
  // signal that ended it).
  virtual HostError spawn_status(const std::string& program, const std::vector<std::string>& args,
                                 int* status) = 0;
  // The host path of this program's own executable ("" when unknown).
  virtual std::string self_path() = 0;
  // True for a regular file this process may run.
  virtual bool executable(const std::string& path) = 0;
  // The file names under which the host finds a program called `name`, in
  // the order it tries them: on POSIX the name itself; on Windows the name
  // with each extension of PATHEXT, or the name alone when it ends in one.
  virtual std::vector<std::string> executable_names(const std::string& name) = 0;
  // What separates the directories of the host's PATH (':' or ';').
  virtual char path_list_separator() = 0;

  // From now on an interrupt sets a flag instead of ending the process; a
  // key wait then ends without a key. take_interrupt reads and clears it.
  virtual void catch_interrupts() = 0;
  virtual bool take_interrupt() = 0;
};

// The process in force, and a way to put another one in its place (returns
// the previous one; nullptr restores the real one).
Process& process();
Process* set_process(Process* replacement);

// Forwards every call to `inner`; override single calls to inject faults.
class ProxyProcess : public Process {
 public:
  explicit ProxyProcess(Process& inner) : inner_process_(inner) {}
  using S = const std::string&;
  using Args = const std::vector<std::string>&;
  std::string getenv(S n) override { return inner_process_.getenv(n); }
  HostError set_env(S n, S v) override { return inner_process_.set_env(n, v); }
  std::vector<std::string> environment() override { return inner_process_.environment(); }
  HostError getcwd(std::string* c) override { return inner_process_.getcwd(c); }
  HostError chdir(S p) override { return inner_process_.chdir(p); }
  time_t now() override { return inner_process_.now(); }
  // now_precise is not forwarded (see above).
  int64_t monotonic_ns() override { return inner_process_.monotonic_ns(); }
  void local_time(time_t t, std::tm* out) override { inner_process_.local_time(t, out); }
  time_t from_local_time(std::tm* local) override { return inner_process_.from_local_time(local); }
  HostError spawn_wait(S p, Args a) override { return inner_process_.spawn_wait(p, a); }
  HostError spawn_status(S p, Args a, int* s) override { return inner_process_.spawn_status(p, a, s); }
  std::string self_path() override { return inner_process_.self_path(); }
  bool executable(S p) override { return inner_process_.executable(p); }
  std::vector<std::string> executable_names(S n) override { return inner_process_.executable_names(n); }
  char path_list_separator() override { return inner_process_.path_list_separator(); }
  void catch_interrupts() override { inner_process_.catch_interrupts(); }
  bool take_interrupt() override { return inner_process_.take_interrupt(); }

 protected:
  Process& inner_process_;
};

}  // namespace dos
