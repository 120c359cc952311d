// What the platform parts of the tests' helpers share (testing.cc).
#pragma once

#include <string>
#include <vector>

#include "tests/support/testing.h"

namespace qntest {

// The environment of a program the tests start: a small fixed base (PATH,
// TZ=UTC, LANG=C), the options' variables added or replacing those of the
// same name; each "NAME=value".
std::vector<std::string> child_environment(const RunOptions& options);

}  // namespace qntest
