// A small program that shows a help of two pages through the toolkit's
// pager, for the pager's tests. "NOTITLE" in the command tail leaves out the
// title line; "EXTRA" asks for the extra empty line at the end.
#include <string>

#include "toolkit/cmdline.h"
#include "toolkit/help.h"
#include "toolkit/program.h"

namespace {

int show(const qn::CommandLine& command) {
  const std::string& tail = command.tail;
  qn::HelpText help;
  help.title = tail.find("NOTITLE") == std::string::npos ? "Helpdemo v1.0" : "";
  help.title_width = 74;
  help.pages = {{"First page, line 1", "", "First page, line 3"}, {"Second page"}};
  help.prompt = "Press a key . . .";
  help.closing_extra_line = tail.find("EXTRA") != std::string::npos;
  qn::show_help(help);
}

void show_plain() {
  qn::CommandLine none;
  show(none);
}

}  // namespace

int main(int argc, char** argv) { return qn::run_program(argc, argv, {"helpdemo", show, show_plain}); }
