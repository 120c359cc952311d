// Critical errors: the analogue of INT 24h, and host errors as DOS codes.
#include "dos/internal.h"

namespace dos {
namespace {
// One handler per thread: a critical error is reported to the handler the
// thread that met it installed, so two threads (the comparer's two scans)
// each learn of their own failures, and a guard ending on one thread never
// takes away the handler of another.
thread_local CriticalHandler g_handler;
}

CriticalHandler set_critical_handler(CriticalHandler handler) {
  CriticalHandler previous = g_handler;
  g_handler = handler;
  return previous;
}

namespace detail {

int raise_critical(int code) {
  // With no handler the layer answers "fail" itself: it never prompts.
  if (g_handler.fn) g_handler.fn(g_handler.ctx, code);
  return kFailOnCritical;
}

int from_host(HostError err, HostOp op) {
  switch (err) {
    case kErrNone:
      return kOk;
    case kErrNotFound:
    case kErrBadName:
      return op == HostOp::kLookup ? kPathNotFound : kFileNotFound;
    case kErrNotDirectory:
    case kErrLink:
    case kErrNameTooLong:
      return kPathNotFound;
    case kErrAccess:
    case kErrNotPermitted:
    case kErrIsDirectory:
    case kErrExists:
    case kErrBusy:
      return kAccessDenied;
    case kErrTooManyOpen:
      return kTooManyOpenFiles;
    case kErrBadHandle:
      return kInvalidHandle;
    case kErrNoSpace:
    case kErrQuota:
    case kErrTooLarge:  // the file can grow no further: for DOS, the disk is full
      return kDiskFull;
    // The rest are failures of the disk or the device, which DOS raises as
    // critical errors.
    case kErrReadOnlyDisk:
      return raise_critical(kCritWriteProtected);
    case kErrNoMedium:
    case kErrNoDevice:
      // The medium or the device behind the name is gone.
      return raise_critical(kCritDriveNotReady);
    case kErrDamaged:
      // The file system found its own data damaged.
      return raise_critical(kCritDataError);
    case kErrIo:
      return raise_critical(op == HostOp::kRead    ? kCritReadFault
                            : op == HostOp::kWrite ? kCritWriteFault
                                                   : kCritGeneralFailure);
    default:
      return raise_critical(kCritGeneralFailure);
  }
}

}  // namespace detail
}  // namespace dos
