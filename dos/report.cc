// Lines on standard error about failed operations, and the program's name.
#include <string>

#include "dos/internal.h"

namespace dos {

void error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  host().stderr_write(line.data(), line.size());
}

std::string program_name() { return host().program_name(); }

}  // namespace dos
