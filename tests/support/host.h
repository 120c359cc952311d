// Test hosts: one object that stands for the file system, the process and
// the console at once (each call forwarded to the host in force when it was
// made, so a test overrides only what it puts a fault or a fixed answer
// in), and the way to install it for a scope.
#pragma once

#include "dos/host.h"

namespace qntest {

class ProxyHost : public dos::ProxyFileSystem, public dos::ProxyProcess, public dos::ProxyConsole {
 public:
  ProxyHost()
      : dos::ProxyFileSystem(dos::file_system()), dos::ProxyProcess(dos::process()), dos::ProxyConsole(dos::console()) {}
};

// The three in force.
struct Installed {
  dos::FileSystem* files = nullptr;
  dos::Process* process = nullptr;
  dos::Console* console = nullptr;
};

// Installs `host` as all three (nullptr: the real ones) and returns those
// it replaced; set_host(previous) puts them back.
inline Installed set_host(ProxyHost* host) {
  Installed previous{dos::set_file_system(host), dos::set_process(host), dos::set_console(host)};
  return previous;
}
inline void set_host(const Installed& previous) {
  dos::set_file_system(previous.files);
  dos::set_process(previous.process);
  dos::set_console(previous.console);
}

// Installs any of the three (a null one stays as it is) until the end of
// the scope.
class HostScope {
 public:
  explicit HostScope(ProxyHost* host) : previous_(set_host(host)) {}
  HostScope(dos::FileSystem* files, dos::Process* process, dos::Console* console) {
    previous_.files = files ? dos::set_file_system(files) : nullptr;
    previous_.process = process ? dos::set_process(process) : nullptr;
    previous_.console = console ? dos::set_console(console) : nullptr;
  }
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;
  ~HostScope() {
    if (previous_.files) dos::set_file_system(previous_.files);
    if (previous_.process) dos::set_process(previous_.process);
    if (previous_.console) dos::set_console(previous_.console);
  }

 private:
  Installed previous_;
};

}  // namespace qntest
