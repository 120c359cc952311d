// The error reporter: the one place a program stops early with a message.
#pragma once

#include <cstdint>
#include <string>

namespace qn {

enum class MessageTable {
  kBase,  // QNCRC, QNFILDAT, QNMAP
  kQnsa,  // the base entries, a shorter fallback
  kQndel, // its own texts for 5, 18, 52 and 54
};

// The message for `error` in `table`, or the table's fallback text.
std::string error_message(MessageTable table, int16_t error);

// Two beeps, an empty line, the message; ends the program with status 1.
[[noreturn]] void ERREXIT(MessageTable table, int16_t error);
// The same after one line on standard error: "qnsa: cannot search X.TXT:
// file not found".
[[noreturn]] void ERREXIT(MessageTable table, int16_t error, const std::string& pattern);

}  // namespace qn
