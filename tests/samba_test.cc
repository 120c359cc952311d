// Attributes as Samba sees them: a real smbd on 127.0.0.1 at a free port,
// with a private configuration (store dos attributes, a share on a fresh
// temporary directory, the test's own user in a private password database).
// Attributes set through smbclient are what the programs see and act on;
// attributes the programs set are what smbclient shows. Skipped, with the
// reason, only where smbd is missing or cannot start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "tests/support/testing.h"

namespace {

using qntest::RunOptions;
using qntest::RunResult;
using qntest::TempDir;
using Clock = std::chrono::steady_clock;

const char kPassword[] = "qn-test-pw";

// The host path of a Samba tool, or "" when it is not installed.
std::string find_tool(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A TCP port on 127.0.0.1 that nothing listens on now.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool port_open(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The last lines of a log, for a skip or failure message.
std::string tail(const std::string& text, std::size_t lines = 6) {
  std::size_t at = text.size();
  while (lines-- > 0 && at > 0) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at + 1);
}

// smbd serving the directory `share` as \\127.0.0.1\Q to the user running
// the test. The server runs in a session of its own and is stopped, with the
// connection processes it forked, through that session's process group:
// SIGTERM, a bounded wait for its end, then SIGKILL.
class SambaServer {
 public:
  explicit SambaServer(const TempDir& dir) : dir_(dir) {}
  ~SambaServer() { stop(); }
  SambaServer(const SambaServer&) = delete;
  SambaServer& operator=(const SambaServer&) = delete;

  // "" when the server is up, else why it could not start.
  std::string start() {
    std::string smbd = find_tool("smbd"), smbpasswd = find_tool("smbpasswd");
    smbclient_ = find_tool("smbclient");
    if (smbd.empty() || smbpasswd.empty() || smbclient_.empty()) {
      return "smbd, smbpasswd or smbclient is not installed (scripts/deps.sh installs samba and smbclient)";
    }
    // smbd switches to the connecting user's identity, and smbpasswd adds
    // users only for root: both need root (CI runs the tests as root).
    if (::geteuid() != 0) return "smbd and smbpasswd need root, and the tests do not run as root";
    struct passwd* pw = ::getpwuid(::geteuid());
    if (!pw) return "the test's user has no name";
    user_ = pw->pw_name;
    for (const char* d : {"share", "private", "lock", "state", "cache", "pid", "ncalrpc"}) dir_.mkdir(d);
    ::chmod(dir_.at("private").c_str(), 0700);

    // A port found free can be taken before smbd binds it; try a few.
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = free_port();
      write_config();
      if (attempt == 0) {
        RunOptions options;
        options.input = std::string(kPassword) + "\n" + kPassword + "\n";
        RunResult r = qntest::run(smbpasswd, {"-c", config(), "-s", "-a", user_}, options);
        if (r.status != 0) return "smbpasswd could not add " + user_ + " to the private database: " + r.out + r.err;
      }
      why = launch(smbd);
      if (why.empty()) return "";
      stop();
    }
    return why;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    if (!wait_for_exit(std::chrono::seconds(10))) {
      ::kill(-pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    // Connection processes still ending get the signal too.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
  }

  // Runs smbclient's commands (";"-separated) on the share; its output.
  std::string client(const std::string& commands) const {
    RunResult r = qntest::run(smbclient_, {"//127.0.0.1/Q", "-p", std::to_string(port_), "-U",
                                           user_ + "%" + kPassword, "-s", config(), "-c", commands});
    return r.out;
  }

  // The attribute bits smbclient's allinfo shows for `name`; nullopt when it
  // shows none (no such file).
  std::optional<uint32_t> attributes(const std::string& name) const {
    std::string out = client("allinfo \"" + name + "\"");
    std::size_t at = out.find("attributes:");
    if (at == std::string::npos) return std::nullopt;
    std::size_t open = out.find('(', at), close = out.find(')', at);
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    return static_cast<uint32_t>(std::strtoul(out.substr(open + 1, close - open - 1).c_str(), nullptr, 16));
  }

  std::string log() const { return read_file(dir_.at("smbd.log")); }

 private:
  std::string config() const { return dir_.at("smb.conf"); }

  void write_config() const {
    const std::string& d = dir_.path();
    std::ofstream f(config(), std::ios::trunc);
    f << "[global]\n"
      << "  server role = standalone server\n"
      << "  interfaces = 127.0.0.1\n"
      << "  bind interfaces only = yes\n"
      << "  smb ports = " << port_ << "\n"
      << "  disable netbios = yes\n"
      << "  private dir = " << d << "/private\n"
      << "  lock directory = " << d << "/lock\n"
      << "  state directory = " << d << "/state\n"
      << "  cache directory = " << d << "/cache\n"
      << "  pid directory = " << d << "/pid\n"
      << "  ncalrpc dir = " << d << "/ncalrpc\n"
      << "  passdb backend = tdbsam:" << d << "/private/passdb.tdb\n"
      << "  log file = " << d << "/smbd.log\n"
      << "  log level = 1\n"
      << "  load printers = no\n"
      << "  printcap name = /dev/null\n"
      << "  disable spoolss = yes\n"
      << "  map to guest = never\n"
      << "[Q]\n"
      << "  path = " << d << "/share\n"
      << "  read only = no\n"
      << "  store dos attributes = yes\n";
  }

  // Starts smbd and waits until its port takes connections or it ends. The
  // server gets SIGKILL should the test itself die before stopping it.
  std::string launch(const std::string& smbd) {
    std::string out = dir_.at("smbd.out");
    std::string conf = "--configfile=" + config();
    std::vector<std::string> args = {smbd, "--foreground", "--no-process-group", conf};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
      pid_ = -1;
      return std::string("smbd could not be started: ") + std::strerror(errno);
    }
    if (pid_ == 0) {
      ::setsid();
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) _exit(127);
      int null = ::open("/dev/null", O_RDONLY);
      int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (null < 0 || log < 0) _exit(127);
      ::dup2(null, 0);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::execv(smbd.c_str(), argv.data());
      _exit(127);
    }
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      if (port_open(port_)) return "";
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "smbd ended before it took connections:\n" + tail(read_file(out) + log());
      }
      ::poll(nullptr, 0, 20);  // the next look at the port
    }
    return "smbd took no connection on port " + std::to_string(port_) + " within 20 seconds:\n" + tail(log());
  }

  bool wait_for_exit(std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    int status;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) != 0) return true;
      ::poll(nullptr, 0, 20);
    }
    return false;
  }

  const TempDir& dir_;
  pid_t pid_ = -1;
  int port_ = -1;
  std::string user_;
  std::string smbclient_;
};

const uint32_t kR = 0x01, kH = 0x02, kS = 0x04, kA = 0x20;

class SambaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = server_.start();
    if (!why.empty()) GTEST_SKIP() << "Samba test skipped: " << why;
    setenv("TZ", "UTC", 1);
    setenv("DOS_DRIVE_D", share().c_str(), 1);
    dos::forget_directory_cache();
  }
  void TearDown() override {
    server_.stop();
    unsetenv("DOS_DRIVE_D");
  }

  std::string share() const { return dir_.at("share"); }
  std::string at(const std::string& rel) const { return dir_.at("share/" + rel); }
  void write(const std::string& rel, const std::string& text) const { dir_.write("share/" + rel, text); }
  std::string read(const std::string& rel) const { return dir_.read("share/" + rel); }

  // The attributes the DOS layer reads, as a program sees them.
  uint32_t layer_attributes(const std::string& dos_name) {
    dos::forget_directory_cache();
    uint8_t attr = 0;
    EXPECT_EQ(dos::get_attr(dos_name, &attr), 0) << dos_name;
    return attr;
  }

  RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions options;
    options.cwd = share();
    options.env = {{"DOS_DRIVE_D", share()}};
    options.input = input;
    return qntest::run(qntest::program(program), args, options);
  }

  TempDir dir_;
  SambaServer server_{dir_};
};

// Samba writes its binary record, and the programs read from it what
// smbclient set: each attribute on and off again, every other bit kept.
TEST_F(SambaTest, AttributesSetThroughSambaAreWhatTheLayerReads) {
  struct Case {
    const char* mode;  // smbclient setmode argument
    uint32_t on;       // the bit it sets
  } cases[] = {
      {"r", kR},  // read-only: Samba keeps it only in user.DOSATTRIB
      {"h", kH},
      {"s", kS},
      {"a", kA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string name = std::string("F") + c.mode + ".TXT";
    write(name, "x");
    server_.client("setmode " + name + " -a");
    server_.client("setmode " + name + " +" + c.mode);
    auto seen = server_.attributes(name);
    ASSERT_TRUE(seen) << server_.log();
    EXPECT_EQ(*seen & 0x27, c.on);
    // The form Samba wrote: its binary record after an empty text.
    char raw[64];
    ssize_t n = getxattr(at(name).c_str(), "user.DOSATTRIB", raw, sizeof raw);
    ASSERT_GE(n, 8);
    EXPECT_EQ(raw[0], '\0');
    int version = static_cast<unsigned char>(raw[2]) | static_cast<unsigned char>(raw[3]) << 8;
    EXPECT_GE(version, 1);
    EXPECT_LE(version, 5);
    // Samba leaves the mode as it was: the record alone says read-only.
    struct stat st;
    ASSERT_EQ(stat(at(name).c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(layer_attributes("D:\\" + name), c.on);

    server_.client("setmode " + name + " -" + c.mode);
    seen = server_.attributes(name);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen & 0x27, 0u);
    EXPECT_EQ(layer_attributes("D:\\" + name), 0u);
  }
}

// What the programs set is what Samba shows: the layer's text form is read
// by smbd, for each attribute alone and for all of them.
TEST_F(SambaTest, AttributesSetByTheLayerAreWhatSambaShows) {
  for (uint32_t attr : {kR, kH, kS, kA, kR | kH | kS | kA, 0u}) {
    SCOPED_TRACE(attr);
    std::string name = "G" + std::to_string(attr) + ".TXT";
    write(name, "x");
    dos::forget_directory_cache();
    ASSERT_EQ(dos::set_attr("D:\\" + name, static_cast<uint8_t>(attr)), 0);
    auto seen = server_.attributes(name);
    ASSERT_TRUE(seen) << server_.log();
    EXPECT_EQ(*seen & 0x27, attr);
  }
}

// qnmap's record pass leaves its map read-only and hidden; Samba says so.
TEST_F(SambaTest, MapFileIsReadOnlyAndHiddenToSamba) {
  write("A.TXT", "a");
  RunResult r = run("qnmap", {"/C"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto seen = server_.attributes("QNMAP.DAT");
  ASSERT_TRUE(seen) << server_.log();
  EXPECT_EQ(*seen & (kR | kH), kR | kH);
  EXPECT_EQ(*seen & kS, 0u);
}

// Files made read-only, hidden and system through Samba: qndel /P asks
// about each and deletes only what it is told to; qnsa clears what is left,
// and Samba then shows the attributes cleared.
TEST_F(SambaTest, ProgramsActOnAttributesSetThroughSamba) {
  for (const char* name : {"R.TXT", "H.TXT", "S.TXT", "A.TXT"}) write(name, name);
  server_.client("setmode R.TXT +r; setmode H.TXT +h; setmode S.TXT +s; setmode A.TXT +a");
  ASSERT_EQ(server_.attributes("R.TXT").value_or(0) & kR, kR) << server_.log();

  // Searched in name order: A, H, R, S. Yes only for the read-only one.
  RunResult del = run("qndel", {"*.TXT", "/P"}, "NNYN");
  EXPECT_EQ(del.status, 0);
  for (const char* name : {"A.TXT", "H.TXT", "R.TXT", "S.TXT"}) {
    EXPECT_NE(del.out.find(name), std::string::npos) << "qndel did not ask about " << name << ":\n" << del.out;
  }
  EXPECT_FALSE(dir_.exists("share/R.TXT"));
  EXPECT_FALSE(server_.attributes("R.TXT"));

  RunResult sa = run("qnsa", {"*.TXT"});
  EXPECT_EQ(sa.status, 0);
  EXPECT_NE(sa.out.find("Files Found:   3 "), std::string::npos) << sa.out;
  for (const char* name : {"A.TXT", "H.TXT", "S.TXT"}) {
    SCOPED_TRACE(name);
    auto seen = server_.attributes(name);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen & 0x27, 0u);
  }
}

// A read-only target stops qncrc /C; once Samba clears read-only, the copy
// goes through, also when the layer had cleared the write bits (Samba
// leaves the mode alone, so the record alone must say writable).
TEST_F(SambaTest, CopyRefusesReadOnlyTargetUntilSambaClearsIt) {
  enum class SetBy { kSamba, kLayer };
  for (SetBy by : {SetBy::kSamba, SetBy::kLayer}) {
    SCOPED_TRACE(by == SetBy::kSamba ? "read-only set through Samba" : "read-only set by the layer");
    write("SRC/F.TXT", "new contents");
    write("DST/F.TXT", "old");
    if (by == SetBy::kSamba) {
      server_.client("setmode DST\\F.TXT +r");
    } else {
      dos::forget_directory_cache();
      ASSERT_EQ(dos::set_attr("D:\\DST\\F.TXT", 0x21), 0);
    }
    ASSERT_EQ(server_.attributes("DST\\F.TXT").value_or(0) & kR, kR) << server_.log();

    RunResult refused = run("qncrc", {"/S:D:\\SRC", "/T:D:\\DST", "/C"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(read("DST/F.TXT"), "old");

    server_.client("setmode DST\\F.TXT -r");
    RunResult copied = run("qncrc", {"/S:D:\\SRC", "/T:D:\\DST", "/C"});
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(read("DST/F.TXT"), "new contents");
    auto seen = server_.attributes("DST\\F.TXT");
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen & kR, 0u);
  }
}

}  // namespace
