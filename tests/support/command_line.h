// The one command line a Windows program is started with, made from its
// arguments so that the program's C runtime splits it back into the same
// arguments. Pure text: built and tested on every host.
#pragma once

#include <string>
#include <vector>

namespace qntest {

// `args` (args[0] the program) as one command line: an argument with no
// space, tab, line feed, vertical tab or quote is written as it is; any
// other (and an empty one) in quotes, where a quote is escaped with a
// backslash and the backslashes before a quote, or before the closing
// quote, are doubled. Other backslashes stay as they are, so paths keep
// their form.
std::string windows_command_line(const std::vector<std::string>& args);

}  // namespace qntest
