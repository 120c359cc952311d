// The seam between the DOS layer and its host: the file system, the process
// and the console, each an interface of its own with a forwarding proxy for
// tests (which override single calls to put faults under the layer: an I/O
// error after N bytes, a full disk, a fixed clock). Every host call of the
// layer goes through the three installed here; the real ones are the
// host's (host_posix_*.cc).
#pragma once

#include "dos/host_console.h"
#include "dos/host_files.h"
#include "dos/host_process.h"
#include "dos/host_types.h"
