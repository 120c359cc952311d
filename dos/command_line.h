// The one command line a Windows program is started with, made from its
// arguments so that the program's C runtime splits it back into the same
// arguments; and the one the Windows command interpreter takes a command
// with. Pure text: built and tested on every host.
#pragma once

#include <string>
#include <vector>

namespace dos {

// `args` (args[0] the program) as one command line: an argument with no
// space, tab, line feed, vertical tab or quote is written as it is; any
// other (and an empty one) in quotes, where a quote is escaped with a
// backslash and the backslashes before a quote, or before the closing
// quote, are doubled. Other backslashes stay as they are, so paths keep
// their form.
std::string windows_command_line(const std::vector<std::string>& args);

// True when `args` run a command through the Windows command interpreter:
// args[0] names cmd.exe (any case, any directory) and args[1] is /C.
bool is_interpreter_command(const std::vector<std::string>& args);
// Its command line: the interpreter does not split its command as the C
// runtime would, it takes everything after /C as typed. With /S it strips
// exactly the first and the last quote of that, so the command, quotes and
// all, goes inside one pair of quotes and reaches it unchanged. The words
// after /C are joined by one blank.
std::string interpreter_command_line(const std::vector<std::string>& args);

}  // namespace dos
