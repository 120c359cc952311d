// The real process: environment, clock and zone, current directory, the
// programs it runs, interrupts and the signals that end it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "dos/dos.h"
#include "dos/posix_internal.h"
#include "dos/internal.h"

extern char** environ;

namespace dos {
namespace posix {

// Set once the process catches interrupts; the flag an interrupt raises.
volatile sig_atomic_t g_catching = 0;
volatile sig_atomic_t g_interrupted = 0;
// The handler also writes a byte here, so a key wait that starts just after
// the interrupt still sees it (the self-pipe trick).
int g_interrupt_pipe[2] = {-1, -1};

void drain_interrupt_pipe() {
  char buf[64];
  while (g_interrupt_pipe[0] >= 0 && ::read(g_interrupt_pipe[0], buf, sizeof buf) > 0) {
  }
}

namespace {

void on_fatal_signal(int sig) {
  if (sig == SIGINT && g_catching) {
    int saved = errno;
    g_interrupted = 1;
    if (g_interrupt_pipe[1] >= 0) {
      char b = 1;
      ssize_t ignored = ::write(g_interrupt_pipe[1], &b, 1);
      (void)ignored;
    }
    errno = saved;
    return;
  }
  remove_work_files_now();
  restore_terminal_now();
  // The signal stays blocked until the handler returns; then the default
  // action ends the process, so the parent sees it ended by that signal.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Starts `program` (looked up in PATH when it holds no "/") with interrupts
// and quits at their default handling, and waits for its end.
int spawn_and_wait(const std::string& program, const std::vector<std::string>& args, int* result) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  // This program ignores SIGPIPE; the programs it runs start as usual.
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int err = program.find('/') == std::string::npos
                ? ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                : ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (err != 0) return err;
  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  *result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
  return 0;
}

}  // namespace

void install_restorers() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(restore_terminal_now);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction sa {}, old {};
      // A signal the program was started with ignored stays ignored (nohup).
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sa.sa_handler = on_fatal_signal;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

namespace {

class PosixProcess final : public Process {
 public:
  std::string getenv(const std::string& name) override {
    const char* v = ::getenv(name.c_str());
    return v ? v : "";
  }

  HostError getcwd(std::string* cwd) override {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return last_error();
    *cwd = buf;
    return kErrNone;
  }

  time_t now() override { return ::time(nullptr); }
  HostTime now_precise() override {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return HostTime{t.tv_sec, static_cast<int32_t>(t.tv_nsec)};
  }
  int64_t monotonic_ns() override {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
  void local_time(time_t t, std::tm* out) override { ::localtime_r(&t, out); }
  time_t from_local_time(std::tm* local) override { return ::mktime(local); }

  // The command interpreter: while it runs, an interrupt is its business (it
  // asks whether to end the batch job), so this program ignores interrupts
  // and waits, as system() does; the interpreter starts with the default
  // handling.
  HostError spawn_wait(const std::string& program, const std::vector<std::string>& args) override {
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    int status = 0;
    int err = spawn_and_wait(program, args, &status);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    return error_of(err);
  }

  HostError spawn_status(const std::string& program, const std::vector<std::string>& args, int* result) override {
    return error_of(spawn_and_wait(program, args, result));
  }

  std::string self_path() override {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

  bool executable(const std::string& path) override {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && ::access(path.c_str(), X_OK) == 0;
  }

  std::vector<std::string> executable_names(const std::string& name) override { return {name}; }
  char path_list_separator() override { return ':'; }

  HostError chdir(const std::string& path) override { return ::chdir(path.c_str()) == 0 ? kErrNone : last_error(); }

  HostError set_env(const std::string& name, const std::string& value) override {
    int r = value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    return r == 0 ? kErrNone : last_error();
  }

  std::vector<std::string> environment() override {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    return vars;
  }

  void catch_interrupts() override {
    if (g_interrupt_pipe[0] < 0 && ::pipe2(g_interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_interrupt_pipe[0] = g_interrupt_pipe[1] = -1;
    }
    g_catching = 1;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);  // no SA_RESTART: a wait ends at the interrupt
    ::sigaction(SIGINT, &sa, nullptr);
  }

  bool take_interrupt() override {
    drain_interrupt_pipe();
    bool was = g_interrupted != 0;
    g_interrupted = 0;
    return was;
  }
};

PosixProcess g_process;

}  // namespace
}  // namespace posix

namespace detail {
Process& real_process() { return posix::g_process; }
}  // namespace detail

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void take_ending_signals() {
  posix::install_restorers();
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace dos
