// The clock and the command interpreter.
#include <ctime>

#include "dos/internal.h"

namespace dos {

Date today() {
  time_t t = host().now();
  struct tm tm {};
  host().local_time(t, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

int run_command(const std::string& command) {
  std::string comspec = host().getenv("COMSPEC");
  if (comspec.empty()) return kFileNotFound;
  // The interpreter gets the terminal in its normal mode; the keyboard goes
  // back to raw mode at the next key read.
  host().keyboard_raw(false);
  int err = host().spawn_wait(comspec, {comspec, "/C", command});
  return err ? kFileNotFound : kOk;
}

}  // namespace dos
