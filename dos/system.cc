// The clock, the command interpreter, host programs, the environment and
// interrupts.
#include <ctime>

#include "dos/internal.h"

namespace dos {

Date today() {
  time_t t = host().now();
  struct tm tm {};
  host().local_time(t, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

DateTime now() {
  timespec t = host().now_precise();
  struct tm tm {};
  host().local_time(t.tv_sec, &tm);
  DateTime d;
  d.date = Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  d.weekday = tm.tm_wday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.hundredths = static_cast<int>(t.tv_nsec / 10000000);
  return d;
}

std::string program_directory() {
  std::string self = host().self_path();
  auto slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

std::string interpreter_path() {
  std::string comspec = host().getenv("COMSPEC");
  if (!comspec.empty()) return comspec;
  std::string dir = program_directory();
  return dir.empty() ? dir : dir + "qncmd";
}

int run_command(const std::string& command) {
  std::string interpreter = interpreter_path();
  if (interpreter.empty()) return kFileNotFound;
  // The interpreter gets the terminal in its normal mode; the keyboard goes
  // back to raw mode at the next key read.
  host().keyboard_raw(false);
  int err = host().spawn_wait(interpreter, {interpreter, "/C", command});
  return err ? kFileNotFound : kOk;
}

std::string env_get(const std::string& name) { return host().getenv(name); }

void env_set(const std::string& name, const std::string& value) { host().set_env(name, value); }

std::vector<std::string> env_list() { return host().environment(); }

bool host_executable(const std::string& host_path) { return host().executable(host_path); }

int run_program(const std::string& host_program, const std::vector<std::string>& args, int* status) {
  host().keyboard_raw(false);
  return host().spawn_status(host_program, args, status) ? kFileNotFound : kOk;
}

void catch_interrupts() { host().catch_interrupts(); }

bool interrupted() { return host().take_interrupt(); }

}  // namespace dos
