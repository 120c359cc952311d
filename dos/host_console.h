// The host's console, as the DOS layer uses it: the standard streams and
// their redirection, the terminal and the keyboard.
#pragma once

#include <cstddef>
#include <string>

#include "dos/host_types.h"

namespace dos {

enum class Stream { kInput, kOutput, kError };

class Console {
 public:
  virtual ~Console() = default;

  // Writes every byte to standard output or error; kErrNone or why the
  // write failed.
  virtual HostError stdout_write(const char* bytes, std::size_t size) = 0;
  virtual HostError stderr_write(const char* bytes, std::size_t size) = 0;
  // True when the standard stream, as redirected now, is a terminal.
  virtual bool stream_is_terminal(Stream stream) = 0;

  // Redirection, for the command interpreter. Handles made here are closed
  // through the file system's `close`.
  // A new handle on what the standard stream is now, kept by this program
  // only (a program it runs does not get it).
  virtual HostError keep_stream(Stream stream, HostFile* copy) = 0;
  // A new handle on the same open file, kept by this program only.
  virtual HostError duplicate(HostFile file, HostFile* copy) = 0;
  // Makes the open file the standard stream (for this program and those it
  // runs); `file` stays open.
  virtual HostError replace_stream(Stream stream, HostFile file) = 0;
  // The host's empty device: reads find the end, writes go nowhere.
  virtual HostError open_null(bool for_writing, HostFile* file) = 0;
  // A file without a name, for writing and then reading back.
  virtual HostError open_scratch(HostFile* file) = 0;

  // Writes to the controlling terminal, whatever the streams are; false
  // when there is none.
  virtual bool terminal_write(const std::string& bytes) = 0;
  // Reads key bytes from standard input: waits up to `timeout_ms` (-1 for
  // ever) for the first byte, then takes what is there at once (an escape
  // sequence arrives in one piece). Returns the count, 0 when none came in
  // time (or an interrupt came), -1 at the end of input.
  virtual int key_bytes(char* buffer, std::size_t size, int timeout_ms) = 0;
  // Keys one at a time, unechoed (true), or back as the terminal had them.
  virtual void keyboard_raw(bool raw) = 0;
  virtual bool keyboard_is_terminal() = 0;
};

// The console in force, and a way to put another one in its place (returns
// the previous one; nullptr restores the real one).
Console& console();
Console* set_console(Console* replacement);

// Forwards every call to `inner`; override single calls to inject faults.
class ProxyConsole : public Console {
 public:
  explicit ProxyConsole(Console& inner) : inner_console_(inner) {}
  HostError stdout_write(const char* b, std::size_t n) override { return inner_console_.stdout_write(b, n); }
  HostError stderr_write(const char* b, std::size_t n) override { return inner_console_.stderr_write(b, n); }
  bool stream_is_terminal(Stream s) override { return inner_console_.stream_is_terminal(s); }
  HostError keep_stream(Stream s, HostFile* c) override { return inner_console_.keep_stream(s, c); }
  HostError duplicate(HostFile f, HostFile* c) override { return inner_console_.duplicate(f, c); }
  HostError replace_stream(Stream s, HostFile f) override { return inner_console_.replace_stream(s, f); }
  HostError open_null(bool w, HostFile* f) override { return inner_console_.open_null(w, f); }
  HostError open_scratch(HostFile* f) override { return inner_console_.open_scratch(f); }
  bool terminal_write(const std::string& b) override { return inner_console_.terminal_write(b); }
  int key_bytes(char* b, std::size_t n, int t) override { return inner_console_.key_bytes(b, n, t); }
  void keyboard_raw(bool raw) override { inner_console_.keyboard_raw(raw); }
  bool keyboard_is_terminal() override { return inner_console_.keyboard_is_terminal(); }

 protected:
  Console& inner_console_;
};

}  // namespace dos
