// The clock, the command interpreter, host programs, the environment and
// interrupts.
#include <ctime>

#include "dos/internal.h"

namespace dos {

Date today() {
  time_t t = process().now();
  struct tm tm {};
  process().local_time(t, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

DateTime now() {
  HostTime t = process().now_precise();
  struct tm tm {};
  process().local_time(static_cast<time_t>(t.seconds), &tm);
  DateTime d;
  d.date = Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  d.weekday = tm.tm_wday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.hundredths = static_cast<int>(t.nanoseconds / 10000000);
  return d;
}

std::string program_directory() {
  std::string self = process().self_path();
  return self.empty() ? self : file_system().parent_path(self);
}

std::string program_in(const std::string& dir, const std::string& name) {
  if (dir.empty()) return "";
  for (const std::string& file : process().executable_names(name)) {
    std::string path = file_system().child_path(dir, file);
    if (process().executable(path)) return path;
  }
  return "";
}

char host_list_separator() { return process().path_list_separator(); }

bool starts_at_host_root(const std::string& path) {
  std::string root = file_system().root_path();
  return path.compare(0, root.size(), root) == 0;
}

std::string interpreter_path() {
  std::string comspec = process().getenv("COMSPEC");
  if (!comspec.empty()) return comspec;
  std::string dir = program_directory();
  if (dir.empty()) return dir;
  std::string found = program_in(dir, "qncmd");
  // None there to run: the first name, which then fails to start.
  return found.empty() ? file_system().child_path(dir, process().executable_names("qncmd").front()) : found;
}

int run_command(const std::string& command) {
  std::string interpreter = interpreter_path();
  if (interpreter.empty()) return kFileNotFound;
  // The interpreter gets the terminal in its normal mode; the keyboard goes
  // back to raw mode at the next key read.
  console().keyboard_raw(false);
  // What the command changes, no search of this program read.
  detail::forget_found_entry();
  HostError err = process().spawn_wait(interpreter, {interpreter, "/C", command});
  return err ? kFileNotFound : kOk;
}

std::string env_get(const std::string& name) { return process().getenv(name); }

void env_set(const std::string& name, const std::string& value) { process().set_env(name, value); }

std::vector<std::string> env_list() { return process().environment(); }

bool host_executable(const std::string& host_path) { return process().executable(host_path); }

int run_program(const std::string& host_program, const std::vector<std::string>& args, int* status) {
  console().keyboard_raw(false);
  detail::forget_found_entry();
  return process().spawn_status(host_program, args, status) ? kFileNotFound : kOk;
}

void catch_interrupts() { process().catch_interrupts(); }

bool interrupted() { return process().take_interrupt(); }

}  // namespace dos
