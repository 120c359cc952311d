// The real console on Windows: the standard handles, the console screen
// and its keyboard.
#include "dos/internal.h"
#include "dos/win32_internal.h"

namespace dos {
namespace win32 {
namespace {

// Calls this host does not make yet answer kErrNotSupported.
class Win32Console : public Console {
 public:
  HostError stdout_write(const char*, std::size_t) override { return kErrNotSupported; }
  HostError stderr_write(const char*, std::size_t) override { return kErrNotSupported; }
  bool stream_is_terminal(Stream) override { return false; }
  HostError keep_stream(Stream, HostFile*) override { return kErrNotSupported; }
  HostError duplicate(HostFile, HostFile*) override { return kErrNotSupported; }
  HostError replace_stream(Stream, HostFile) override { return kErrNotSupported; }
  HostError open_null(bool, HostFile*) override { return kErrNotSupported; }
  HostError open_scratch(HostFile*) override { return kErrNotSupported; }
  bool terminal_write(const std::string&) override { return false; }
  int key_bytes(char*, std::size_t, int) override { return -1; }
  void keyboard_raw(bool) override {}
  bool keyboard_is_terminal() override { return false; }
};

Win32Console g_console;

}  // namespace

void restore_console_now() {}
}  // namespace win32

namespace detail {
Console& real_console() { return win32::g_console; }
}  // namespace detail

}  // namespace dos
