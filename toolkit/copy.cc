// The crash-safe copy: a work file beside the target, filled by the kernel
// where it can, takes the target's place only when it is whole.
#include "toolkit/copy.h"

#include "dos/dos.h"
#include "toolkit/dryrun.h"
#include "toolkit/fileio.h"
#include "toolkit/progress.h"
#include "toolkit/search.h"

namespace qn {
namespace {

// One copy of `from` into a work file beside `to`, which takes the target's
// place only when every byte and the time are written and the source held
// still meanwhile: 32 when it changed (another program wrote it), the work
// file then discarded. The copy gets the source's permissions before any
// byte of it is written, and the source's exact modification time after the
// last.
int16_t copy_once(CriticalGuard& guard, const std::string& from, const std::string& to) {
  dos::Handle in = 0;
  int16_t error = guard.judge(dos::open(from, kOpenReadDenyWrite, &in));
  if (error) return error;
  // A copy of a file onto itself would destroy it; it is refused.
  if (dos::same_file(from, to)) error = dos::kAccessDenied;
  dos::Handle out = 0;
  int made = dos::kAccessDenied;
  if (!error) error = guard.judge(made = dos::create_work_file(to, &out));
  if (error) {
    // Made, but a disk failure met on the way counts the making as failed.
    if (made == dos::kOk) dos::discard_work_file(out);
    dos::close(in);
    return error;
  }
  dos::FileVersion before, after;
  error = guard.judge(dos::file_version(in, &before));
  if (!error) error = guard.judge(dos::copy_permissions(in, out));
  if (!error) error = guard.judge(dos::copy_contents(in, out));
  // The kernel copies the file in one piece: the progress line counts it whole.
  if (!error) progress_copied_bytes(static_cast<uint64_t>(before.size));
  if (!error) error = guard.judge(dos::copy_file_time(in, out));
  if (!error) error = guard.judge(dos::file_version(in, &after));
  if (!error && !(after == before)) error = dos::kSharingViolation;
  {
    // The source was only read: a failure to close it is no failure of the
    // copy, so it is judged by a guard of its own.
    CriticalGuard own;
    dos::close(in);
  }
  if (error) {
    dos::discard_work_file(out);
    return error;
  }
  return guard.judge(commit_replacement(out, to, dos::Replace::kWritableOnly, dos::kAttrArchive));
}

}  // namespace

// A source that another program changes while it is copied is copied again
// from its start, once; if it changes again, the copy fails with 32 and the
// target stays as it was.
void FCOPY(const std::string& source, const std::string& target, int16_t& error) {
  CriticalGuard guard;
  std::string from = dos_name(source);
  std::string to = dos_name(target);
  if (from.empty() || to.empty()) {
    error = dos::kFileNotFound;
    return;
  }
  if (would("copy " + from + " to " + to)) {
    error = 0;
    return;
  }
  error = copy_once(guard, from, to);
  if (error == dos::kSharingViolation) error = copy_once(guard, from, to);
  if (!error) progress_copied_file();
}

}  // namespace qn
