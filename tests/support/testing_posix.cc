// The tests' helpers on a POSIX host: DOS attributes as the layer keeps
// them there, the host's records of a tree, a small tmpfs, processes started
// with fork and exec, and a pseudo-terminal.
#include "tests/support/testing.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/testing_internal.h"

extern char** environ;

namespace qntest {
namespace fs = std::filesystem;

// Measures the space the file takes on disk, not its length: on Linux st_blocks counts 512-byte
// units. A sparse file of 1 MiB with one 4 KiB block written reports about 4096.
uint64_t disk_usage(const std::string& host_path) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0) throw std::runtime_error("no such file: " + host_path);
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

// The value is overwritten if the variable already exists. tzset makes the C library reread TZ at
// once, so mktime and localtime_r below follow a zone the test has just set.
void set_env(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
  ::tzset();
}

void unset_env(const std::string& name) {
  ::unsetenv(name.c_str());
  ::tzset();
}

bool on_windows() { return false; }

// Stores the DOS bits as hex text in the user.DOSATTRIB extended attribute, and mirrors the
// read-only bit in the mode. With bit 1 set, every write bit is cleared; otherwise only the
// owner's write bit is added. Example: attr 0x21 on a 0644 file stores "0x21" and leaves mode
// 0444.
void set_dos_attr(const std::string& host_path, uint8_t attr) {
  char text[8];
  // 0x27 keeps read-only (1), hidden (2), system (4) and archive (0x20), so the text is at most
  // "0x27" and fits the eight bytes with its terminator.
  std::snprintf(text, sizeof text, "0x%x", attr & 0x27);
  if (::setxattr(host_path.c_str(), "user.DOSATTRIB", text, std::strlen(text), 0) != 0) {
    throw std::runtime_error("setxattr failed on " + host_path);
  }
  struct stat st;
  ::stat(host_path.c_str(), &st);
  // 07777 drops the file-type bits, so only permission, setuid, setgid and sticky bits go back to
  // chmod.
  mode_t mode = st.st_mode & 07777;
  mode = (attr & 1) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  ::chmod(host_path.c_str(), mode);
}

// Attributes read back here exactly as they were set, so a test's expected value needs no
// adjustment.
uint8_t shown_attr(uint8_t attr) { return attr; }

// The stored text is parsed as hex ("0x21" gives 0x21) and masked to the same four bits. buf keeps
// one byte free for the terminator.
uint8_t dos_attr(const std::string& host_path) {
  char buf[64];
  ssize_t n = ::getxattr(host_path.c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    return static_cast<uint8_t>(std::strtoul(buf, nullptr, 16) & 0x27);
  }
  // Without the attribute, a clear owner write bit means read-only.
  uint8_t attr = 0x20;
  struct stat st;
  // Archive is always reported set in this fallback, so a file with no attribute and mode 0444
  // reads as 0x21.
  if (::stat(host_path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) attr |= 1;
  return attr;
}

// The date is taken in the process's local zone. tm_isdst of -1 lets mktime decide whether
// daylight saving applies, so a summer date is not an hour off. Access and modification times are
// both set to that second.
void set_mtime(const std::string& host_path, int year, int month, int day, int hour, int minute,
               int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = mktime(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, host_path.c_str(), times, 0) != 0) {
    throw std::runtime_error("utimensat failed on " + host_path);
  }
}

// Formats in local time, matching set_mtime: under the same TZ, set_mtime(p, 2001, 2, 3, 4, 5, 6)
// then gives "2001-02-03 04:05:06". A file that cannot be stat'ed yields "missing" rather than an
// exception.
std::string mtime_text(const std::string& host_path) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return "missing";
  struct tm tm;
  localtime_r(&st.st_mtime, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Builds one text line per entry below root (root itself excluded), sorted by relative path, so
// two snapshots are equal only if nothing changed. Each line holds the mode, link count, inode
// identity, nanosecond mtime, extended attributes in hex, and the symlink target or regular file
// contents.
std::string tree_snapshot(const std::string& root) {
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // With a root of "/t", the entry "/t/a/b" becomes "/a/b", and root + rel rebuilds the full
    // path below.
    paths.push_back(it->path().string().substr(root.size()));
  }
  std::sort(paths.begin(), paths.end());
  // Inodes are numbered in order of first sight in the sorted walk, not printed raw. Snapshots of
  // equal trees then match across mounts, while two hard links to one file still share the same
  // #n.
  std::vector<std::pair<dev_t, ino_t>> inodes;
  std::ostringstream out;
  for (const std::string& rel : paths) {
    std::string path = root + rel;
    struct stat s;
    // lstat does not follow symlinks, so a link is recorded as itself. An entry that disappeared
    // since the walk is noted, not thrown.
    if (::lstat(path.c_str(), &s) != 0) {
      out << rel << " vanished\n";
      continue;
    }
    auto id = std::make_pair(s.st_dev, s.st_ino);
    auto seen = std::find(inodes.begin(), inodes.end(), id);
    if (seen == inodes.end()) seen = inodes.insert(inodes.end(), id);
    char mode[16];
    // Six octal digits of the whole mode, so a regular file with 0644 prints "100644".
    std::snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(s.st_mode));
    out << rel << " mode " << mode << " links " << s.st_nlink << " inode #" << (seen - inodes.begin())
        << " mtime " << s.st_mtim.tv_sec << "." << s.st_mtim.tv_nsec;
    char names[4096];
    // The names come back NUL-separated; each step skips a name and its terminator. Values are
    // printed as hex bytes so binary values keep the record on one line.
    ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t i = 0; i > -1 && i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
      char value[512];
      ssize_t v = ::lgetxattr(path.c_str(), names + i, value, sizeof value);
      out << " xattr " << (names + i) << "=";
      for (ssize_t k = 0; k < v; ++k) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(value[k]));
        out << hex;
      }
    }
    if (S_ISLNK(s.st_mode)) {
      char target[4096];
      ssize_t t = ::readlink(path.c_str(), target, sizeof target);
      // readlink adds no terminator, so only its returned length is used.
      out << " -> " << std::string(target, t > 0 ? static_cast<std::size_t>(t) : 0);
    } else if (S_ISREG(s.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      // The length comes before the contents, so a file holding newlines cannot be confused with
      // the lines that follow it.
      out << " bytes " << bytes.str().size() << ":" << bytes.str();
    }
    out << "\n";
  }
  return out.str();
}

namespace {

// Pointers into v's own strings plus a final null, as execve expects. v must stay alive and
// unchanged while the result is used.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Follows the shell's convention: a normal exit gives its code, and death by a signal gives 128
// plus the signal, so SIGKILL (9) gives 137. Any other status gives -1.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Mounts a 64 KiB tmpfs on dir. This needs the right to mount; failure is kept in mounted instead
// of thrown, so the destructor unmounts only what was mounted.
SmallDisk::SmallDisk(const std::string& dir) : path(dir) {
  mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH lets the unmount succeed even while files on it are still open.
  if (mounted) ::umount2(path.c_str(), MNT_DETACH);
}

// Writes 4 KiB blocks until a write or a flush fails, which on the small disk means it is full.
// Flushing each block makes the failure show inside the loop rather than at fclose. A file that
// cannot be created is silently skipped.
void SmallDisk::fill(const std::string& name) const {
  std::FILE* f = std::fopen((path + "/" + name).c_str(), "wb");
  if (!f) return;
  std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

// Starts the program with standard input and output on pipes and standard error on a temporary
// file. Input is fed and output collected together through poll; the function then reaps the child
// and reads its errors. It returns only once the child has ended.
RunResult run(const std::string& host_program, const std::vector<std::string>& args,
              const RunOptions& options) {
  int out_pipe[2], in_pipe[2];
  // O_CLOEXEC closes these originals at exec, and only the dup2 copies survive in the child. A
  // stray writing end would otherwise keep the read loop from ever seeing end of file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv_s = {host_program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = child_environment(options);
  auto argv = c_strings(argv_s);
  auto envp = c_strings(env_s);

  // Standard error goes to an unnamed file, read once the child has ended.
  std::FILE* err_file = std::tmpfile();
  if (!err_file) throw std::runtime_error("tmpfile failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal: screen operations do nothing
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    // A stdout_file replaces the pipe as standard output. The pipe's writing end then closes at
    // exec, and the parent collects no output.
    if (!options.stdout_file.empty()) {
      int fd = ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(125);
      ::dup2(fd, 1);
    }
    // stdout_closed gives a pipe whose reading end is already closed, so the program's first write
    // to standard output fails with EPIPE or raises SIGPIPE.
    if (options.stdout_closed) {
      int closed[2];
      if (::pipe(closed) != 0) _exit(125);
      ::close(closed[0]);
      ::dup2(closed[1], 1);
    }
    // The program starts as from a shell: SIGPIPE at its default action,
    // whatever this process does with it.
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(::fileno(err_file), 2);
    // The codes 125, 126 and 127 tell apart a failure to open the output file, to change
    // directory, and to exec.
    if (::chdir(options.cwd.empty() ? "/" : options.cwd.c_str()) != 0) _exit(126);
    ::execve(host_program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // Feed the input while reading the output, so neither side blocks: a
  // write takes what the pipe has room for and returns, so that output the
  // program writes meanwhile is read.
  ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  std::string input = options.input;
  std::size_t fed = 0;
  // With no input, closing at once lets the child read end of file immediately.
  if (input.empty()) ::close(in_pipe[1]);
  RunResult result;
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, a write to a child that closed its input fails (n <= 0 below) instead of
  // killing the test process.
  for (;;) {
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
    // The input end is watched only while bytes remain; after it is closed, only the output is
    // polled.
    int nfds = fed < input.size() ? 2 : 1;
    // Thirty seconds with nothing ready, or a poll error, ends collection. The output read so far
    // is kept, and waitpid below still waits.
    if (::poll(fds, static_cast<nfds_t>(nfds), 30000) <= 0) break;
    if (nfds == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(in_pipe[1], input.data() + fed, input.size() - fed);
      if (n < 0 && errno == EAGAIN) {
        // Full after all: poll again.
      } else if (n <= 0) {
        // Any other failure, such as the child having closed its input, counts the input as all
        // fed, so the loop stops watching it.
        fed = input.size();
      } else {
        fed += static_cast<std::size_t>(n);
      }
      if (fed >= input.size()) ::close(in_pipe[1]);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[65536];
      ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
      // End of file: every holder of the pipe's writing end, the child and any process it started,
      // has closed it.
      if (n <= 0) break;
      result.out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Input left over when the loop stopped early is dropped by closing the pipe, so a child blocked
  // reading it sees end of file and waitpid can return.
  if (fed < input.size()) ::close(in_pipe[1]);
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = decode_status(status);
  // The child shares this file's offset, which its writes left at the end, so reading must start
  // again from the beginning.
  std::rewind(err_file);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, err_file)) > 0) result.err.append(buf, n);
  std::fclose(err_file);
  return result;
}

// The program in the background: its process and the reading end of its
// standard output.
struct Background::Child {
  pid_t pid = -1;
  int out = -1;
};

// Standard input and error go to /dev/null, and standard output to a pipe that is never read here.
// A program that writes much therefore blocks once the pipe is full, until kill.
Background::Background(const std::string& host_program, const std::vector<std::string>& args,
                       const RunOptions& options)
    : child_(std::make_unique<Child>()) {
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_s = {host_program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = child_environment(options);
  auto argv = c_strings(argv_s);
  auto envp = c_strings(env_s);
  child_->pid = ::fork();
  if (child_->pid == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(null, 2);
    if (::chdir(options.cwd.empty() ? "/" : options.cwd.c_str()) != 0) _exit(126);
    ::execve(host_program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(out_pipe[1]);
  child_->out = out_pipe[0];
}

Background::~Background() {
  // kill sets pid to -1, so a child already reaped there is not killed again.
  if (child_->pid > 0) kill();
  if (child_->out >= 0) ::close(child_->out);
}

// SIGKILL then waitpid reaps the child, which usually gives 137. If the program had already ended
// on its own, its own status is returned.
int Background::kill() {
  ::kill(child_->pid, SIGKILL);
  int status = 0;
  ::waitpid(child_->pid, &status, 0);
  child_->pid = -1;
  return decode_status(status);
}

// Runs the program on a new pseudo-terminal of 25 rows by 80 columns with TERM=xterm. master_ is
// this side's end: keys are written to it and output is read from it into output_.
PtySession::PtySession(const std::string& host_program, const std::vector<std::string>& args,
                       const RunOptions& options) {
  std::vector<std::string> argv_s = {host_program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = child_environment(options);
  env_s.push_back("TERM=xterm");
  auto argv = c_strings(argv_s);
  auto envp = c_strings(env_s);
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  // forkpty makes the child a session leader with the terminal's other end as its controlling
  // terminal and its standard streams.
  pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (::chdir(options.cwd.empty() ? "/" : options.cwd.c_str()) != 0) _exit(126);
    ::execve(host_program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

// Retries short writes until every byte is sent; it stops without error if a write fails.
void PtySession::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Appends at most one read of up to 4096 bytes. It returns false on time-out or end of output, so
// callers loop on it to drain.
bool PtySession::read_some(int timeout_ms) {
  struct pollfd fd = {master_, POLLIN, 0};
  if (::poll(&fd, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  output_.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Searching starts at from, so earlier matches in output_ are ignored. The wait is given up after
// ten seconds.
bool PtySession::wait_for(const std::string& text, std::size_t from) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (output_.find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    read_some(100);
  }
  return true;
}

namespace {

// True when the process is blocked in a wait for input that has no time
// limit: poll or ppoll without a time-out, or a read of standard input. The
// kernel shows the call a blocked process is in, with its arguments.
bool blocked_in_key_wait(pid_t pid) {
  // The file holds the call number and then the arguments in hex. A process not inside a call
  // shows fewer fields, so reading four fails and the answer is false.
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  std::string nr, a1, a2, a3;
  if (!(f >> nr >> a1 >> a2 >> a3)) return false;
#if defined(__x86_64__)
  if (nr == "7") return a3 == "0xffffffff" || a3 == "0xffffffffffffffff";  // poll(fds, n, -1)
  if (nr == "271") return a3 == "0x0";               // ppoll(fds, n, NULL, ...)
  if (nr == "0") return a1 == "0x0";                 // read(0, ...)
#elif defined(__aarch64__)
  // arm64 has no plain poll call; programs wait there through ppoll.
  if (nr == "73") return a3 == "0x0";  // ppoll(fds, n, NULL, ...)
  if (nr == "63") return a1 == "0x0";  // read(0, ...)
#endif
  return false;
}

}  // namespace

// Checks every 5 ms for up to ten seconds, draining output meanwhile. True means the program has
// finished with earlier input and is waiting for the next, so its screen can be checked.
bool PtySession::waiting_for_key() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (blocked_in_key_wait(pid_)) {
      // Everything it wrote before it blocked is in the terminal by now.
      while (read_some(0)) {
      }
      return true;
    }
    read_some(5);
  }
  return false;
}

// The signal goes straight to the process, not through the terminal's interrupt character.
void PtySession::interrupt() { ::kill(pid_, SIGINT); }

// Keeps reading while waiting, so a program stalled on a full terminal can still end. After ten
// seconds it is killed, and then the remaining output is drained.
int PtySession::finish() {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    read_some(50);
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
  }
  while (read_some(50)) {
  }
  // With pid_ cleared, the destructor does not kill or reap the child again.
  pid_ = -1;
  return decode_status(status);
}

// True only if the program left echo and line editing on, the settings a shell expects, as read
// through the master end.
bool PtySession::terminal_normal() const {
  struct termios t;
  if (::tcgetattr(master_, &t) != 0) return false;
  return (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
}

}  // namespace qntest
