// Lines on standard error about failed operations and files left out.
#include "toolkit/report.h"

#include <algorithm>
#include <vector>

#include "dos/dos.h"
#include "toolkit/program.h"

namespace qn {
namespace {

// The most names listed for each reason. It is tied to dos::kInvisibleNamesKept so that the list
// and its "and N more" tail stay in step with the names kept.
constexpr std::size_t kNamesShown = dos::kInvisibleNamesKept;

// The directory part of a pattern as the user would write it.
std::string directory_of(const std::string& pattern) {
  // The last backslash, slash or colon ends the directory part and is kept. "C:\SRC\*.TXT" gives
  // "C:\SRC\", "A:*.*" gives "A:", and a bare "*.TXT" gives ".".
  std::size_t cut = pattern.find_last_of("\\/:");
  return cut == std::string::npos ? std::string(".") : pattern.substr(0, cut + 1);
}

}  // namespace

// A DOS code and its file-error number map to the same words: 2 and 53 both give "file not found".
std::string failure_reason(int error) {
  switch (error) {
    case 2: case 53: return "file not found";
    case 3: case 76: return "path not found";
    case 4: case 67: return "too many open files";
    case 5: case 70: case 75: return "access denied";
    case 6: case 52: return "invalid handle";
    case 18: return "no matching file";
    case 32: return "changed by another program while read";
    case 19: return "disk is write-protected";
    case 21: case 71: return "drive not ready";
    case 23: return "data error (damaged data on the disk)";
    case 29: return "write fault";
    case 30: return "read fault";
    case 39: case 61: return "disk full";
    case 62: return "input past end of file";
    case -1: return "file ended early";
    default:
      // 31 (general failure) and the rest of the disk and device failures;
      // 83 is such a failure met with no guard in place.
      if ((error >= dos::kFirstCriticalError && error <= dos::kLastCriticalError) || error == dos::kFailOnCritical) return "disk or device failure";
      // Any other number is shown as it is: 100 gives "error 100".
      return "error " + std::to_string(error);
  }
}

void report_error(const std::string& what, int error) { report_failure(what, failure_reason(error)); }

void report_invisible_files(const std::string& pattern) {
  dos::InvisibleFiles files;
  // A listing that fails, or one with no left-out files, prints nothing at all.
  if (dos::invisible_files(pattern, &files) != 0 || files.count() == 0) return;
  static const char* const kWhy[dos::InvisibleFiles::kReasons] = {
      "not a DOS name",
      "a second host name of one DOS name",
      "a symbolic link",
      "the name of a DOS device",
  };
  std::string groups;
  for (int reason = 0; reason < dos::InvisibleFiles::kReasons; ++reason) {
    const dos::InvisibleFiles::Group& group = files.by_reason[reason];
    if (group.count == 0) continue;
    std::string shown;
    for (std::size_t i = 0; i < group.first.size() && i < kNamesShown; ++i) {
      shown += (i ? ", " : "") + group.first[i];
    }
    // Files counted but not named. The nested min keeps this from wrapping: a count of 7 with 3
    // kept names and a limit of at least 3 gives "and 4 more".
    std::size_t more = group.count - std::min(group.count, std::min(group.first.size(), kNamesShown));
    if (more > 0) shown += " and " + std::to_string(more) + " more";
    // Reason groups are joined by "; ", and each group carries its reason in parentheses.
    groups += (groups.empty() ? "" : "; ") + shown + " (" + kWhy[reason] + ")";
  }
  std::size_t count = files.count();
  report_failure(directory_of(pattern),
                 std::to_string(count) + (count == 1 ? " host file" : " host files") + " left out: " + groups);
}

}  // namespace qn
