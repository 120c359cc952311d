// DOS devices in the layer: NUL, CON and the devices this host lacks, in
// every directory and with any extension, and the host files that carry
// such names, which no call ever shows or touches.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"

namespace {

using qntest::TempDir;

// D: in a fresh directory holding host files of device names; the host's
// current directory is its SUB, so D: is the current drive there.
class DosDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    qntest::set_env("DOS_DRIVE_D", dir_.path());
    dir_.mkdir("SUB");
    dir_.write("A.TXT", "alpha");
    dir_.write("SUB/B.TXT", "beta");
    // Host files of device names, where the host can hold them: Windows
    // keeps those names for its own devices, so there the layer's devices
    // are tested without them.
    if (!qntest::on_windows()) {
      dir_.mkdir("con");  // a host directory of a device name
      dir_.write("con/A.TXT", "inside con");
      dir_.write("nul", "host nul");
      dir_.write("NUL.TXT", "host NUL.TXT");
      dir_.write("SUB/Com1.x", "host Com1.x");
    }
    ASSERT_EQ(chdir(dir_.at("SUB").c_str()), 0);
    dos::forget_directory_cache();
    previous_ = dos::set_critical_handler({&DosDevices::record_critical, this});
    before_ = qntest::tree_snapshot(dir_.path());
  }
  void TearDown() override {
    dos::set_critical_handler(previous_);
    qntest::unset_env("DOS_DRIVE_D");
    ASSERT_EQ(chdir("/"), 0);
    dos::forget_directory_cache();
  }

  static void record_critical(void* ctx, int code) { static_cast<DosDevices*>(ctx)->criticals_.push_back(code); }

  std::vector<std::string> search(const std::string& pattern) {
    uint8_t record[dos::kSearchRecordSize] = {};
    std::vector<std::string> names;
    for (int err = dos::find_first(pattern, 0x37, record); err == 0; err = dos::find_next(record)) {
      names.emplace_back(reinterpret_cast<const char*>(record + 30));
    }
    return names;
  }

  TempDir dir_;
  std::string before_;
  std::vector<int> criticals_;
  dos::CriticalHandler previous_;
};

// The device names in all their forms, and names that only look like them.
TEST(DosDeviceNames, EveryFormNamesItsDevice) {
  struct Case {
    const char* name;
    const char* device;
  } cases[] = {
      {"NUL", "NUL"},        {"nul.txt", "NUL"},   {"D:\\SUB\\NUL", "NUL"}, {"COM1.X", "COM1"},
      {"d:con", "CON"},      {"SUB/prn.", "PRN"},  {"aux.dat", "AUX"},      {"LPT3", "LPT3"},
      {"com4.a", "COM4"},    {"NULL", ""},         {"COM5", ""},            {"LPT4.TXT", ""},
      {"CONX.TXT", ""},      {"NU.L", ""},         {"NUL\\A.TXT", ""},      {"COM", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::device_name(c.name), c.device) << c.name;
}

// NUL reads empty and takes every write, by every way a file is opened or
// made, in every form of its name; no host file is touched.
TEST_F(DosDevices, NulReadsEmptyAndTakesEveryWrite) {
  for (const char* name : {"NUL", "nul.txt", "D:\\SUB\\NUL", "..\\NUL.TXT", "D:\\nul"}) {
    SCOPED_TRACE(name);
    dos::Handle h = 0;
    char buffer[16];
    std::size_t count = 99;
    ASSERT_EQ(dos::open(name, dos::kAccessRead, &h), dos::kOk);
    EXPECT_EQ(dos::read(h, buffer, sizeof buffer, &count), dos::kOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dos::close(h), dos::kOk);

    ASSERT_EQ(dos::create(name, 0, &h), dos::kOk);
    EXPECT_EQ(dos::write(h, "12345", 5, &count), dos::kOk);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(dos::set_file_time(h, 0, 0x21), dos::kOk);
    EXPECT_EQ(dos::close(h), dos::kOk);

    dos::Handle from = 0;
    ASSERT_EQ(dos::open("D:\\A.TXT", dos::kAccessRead, &from), dos::kOk);
    ASSERT_EQ(dos::create_work_file(name, &h), dos::kOk);
    EXPECT_EQ(dos::copy_permissions(from, h), dos::kOk);
    EXPECT_EQ(dos::write(h, "12345", 5, &count), dos::kOk);
    EXPECT_EQ(dos::copy_file_time(from, h), dos::kOk);
    EXPECT_EQ(dos::commit_work_file(h, name), dos::kOk);
    EXPECT_EQ(dos::close(from), dos::kOk);
  }
  EXPECT_TRUE(criticals_.empty());
  EXPECT_EQ(qntest::tree_snapshot(dir_.path()), before_);
}

// Whatever is asked of a device name, no host file of that name is shown,
// removed, renamed, made or changed, and no directory of that name is
// passed through.
TEST_F(DosDevices, HostFilesOfDeviceNamesStayUntouched) {
  EXPECT_EQ(search("D:\\*.*"), (std::vector<std::string>{"A.TXT", "SUB"}));
  EXPECT_EQ(search("D:\\NUL*.*"), std::vector<std::string>{});
  EXPECT_EQ(search("*.*"), (std::vector<std::string>{".", "..", "B.TXT"}));
  EXPECT_EQ(search("COM1.X"), std::vector<std::string>{});

  uint8_t attr = 0;
  dos::Handle h = 0;
  struct Case {
    const char* what;
    int result;
    int expected;
  } cases[] = {
      {"remove NUL.TXT", dos::remove("D:\\NUL.TXT"), dos::kAccessDenied},
      {"remove COM1.X", dos::remove("COM1.X"), dos::kAccessDenied},
      {"rename onto NUL", dos::rename_file("D:\\A.TXT", "D:\\NUL"), dos::kAccessDenied},
      {"rename from NUL.TXT", dos::rename_file("D:\\NUL.TXT", "D:\\X.TXT"), dos::kFileNotFound},
      {"make directory CON", dos::make_directory("D:\\CON"), dos::kAccessDenied},
      {"remove directory CON", dos::remove_directory("D:\\CON"), dos::kPathNotFound},
      {"set attributes", dos::set_attr("D:\\NUL.TXT", dos::kAttrReadOnly), dos::kFileNotFound},
      {"get attributes", dos::get_attr("COM1.X", &attr), dos::kFileNotFound},
      {"open through CON", dos::open("D:\\CON\\A.TXT", dos::kAccessRead, &h), dos::kPathNotFound},
      {"create through CON", dos::create("D:\\con\\NEW.TXT", 0, &h), dos::kPathNotFound},
      {"device in a missing directory", dos::open("D:\\NONE\\NUL", dos::kAccessRead, &h), dos::kPathNotFound},
      {"change into CON", dos::change_directory("D:\\con"), dos::kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_FALSE(dos::same_file("D:\\NUL.TXT", "D:\\NUL.TXT"));
  EXPECT_FALSE(dos::is_directory("D:\\CON"));
  EXPECT_EQ(qntest::tree_snapshot(dir_.path()), before_);
}

// The devices this host does not have are not ready, as a drive without
// its disk: the critical-error path, with nothing made on the host.
TEST_F(DosDevices, DevicesTheHostLacksAreNotReady) {
  for (const char* name : {"PRN", "aux.txt", "D:\\SUB\\COM1.X", "LPT2", "..\\com4"}) {
    SCOPED_TRACE(name);
    criticals_.clear();
    dos::Handle h = 0;
    EXPECT_EQ(dos::open(name, dos::kAccessRead, &h), dos::kFailOnCritical);
    EXPECT_EQ(dos::create(name, 0, &h), dos::kFailOnCritical);
    EXPECT_EQ(dos::create_work_file(name, &h), dos::kFailOnCritical);
    EXPECT_EQ(criticals_, (std::vector<int>{dos::kCritDriveNotReady, dos::kCritDriveNotReady,
                                            dos::kCritDriveNotReady}));
  }
  EXPECT_EQ(qntest::tree_snapshot(dir_.path()), before_);
}

// CON: writes go to standard output, reads come from standard input and end
// at Ctrl-Z; keys after it stay for whoever reads next. A chunk kEnd is one
// end of input, as Ctrl-D on a terminal gives it.
class Console : public qntest::ProxyHost {
 public:
  Console(std::deque<std::string> chunks, bool terminal = false)
      : ProxyHost(), chunks_(std::move(chunks)), terminal_(terminal) {}
  static constexpr const char* kEnd = "(end)";
  bool keyboard_is_terminal() override { return terminal_; }
  void keyboard_raw(bool) override {}
  int key_bytes(char* b, std::size_t n, int) override {
    if (chunks_.empty()) return -1;
    if (chunks_.front() == kEnd) {
      chunks_.pop_front();
      return -1;
    }
    std::string c = chunks_.front();
    chunks_.pop_front();
    std::size_t k = std::min(n, c.size());
    std::memcpy(b, c.data(), k);
    if (k < c.size()) chunks_.push_front(c.substr(k));
    return static_cast<int>(k);
  }
  dos::HostError stdout_write(const char* b, std::size_t n) override {
    written.append(b, n);
    return dos::kErrNone;
  }
  std::string written;

 private:
  std::deque<std::string> chunks_;
  bool terminal_;
};

// Reads CON to its end, a few bytes at a time.
std::string read_console(const char* name) {
  dos::Handle in = 0;
  EXPECT_EQ(dos::open(name, dos::kAccessRead, &in), dos::kOk);
  std::string got;
  char buffer[4];
  std::size_t count = 0;
  do {
    EXPECT_EQ(dos::read(in, buffer, sizeof buffer, &count), dos::kOk);
    got.append(buffer, count);
  } while (count > 0);
  EXPECT_EQ(dos::close(in), dos::kOk);
  return got;
}

TEST_F(DosDevices, ConIsStandardOutputAndTheKeyboard) {
  Console console({"one\r\n", "two\x1a" "rest\r\n"});
  qntest::Installed previous = qntest::set_host(&console);
  dos::Handle out = 0;
  std::size_t count = 0;
  ASSERT_EQ(dos::create("D:\\SUB\\CON.TXT", 0, &out), dos::kOk);
  EXPECT_EQ(dos::write(out, "to the screen", 13, &count), dos::kOk);
  EXPECT_EQ(count, 13u);
  EXPECT_EQ(dos::close(out), dos::kOk);

  std::string got = read_console("con");
  std::string line;
  EXPECT_EQ(dos::line_read(&line), dos::LineRead::kLine);
  qntest::set_host(previous);

  EXPECT_EQ(console.written, "to the screen");
  EXPECT_EQ(got, "one\r\ntwo");
  EXPECT_EQ(line, "rest");
  EXPECT_EQ(qntest::tree_snapshot(dir_.path()), before_);
}

// On a terminal a line ends in CR LF, as DOS's keyboard gives it, and
// Ctrl-D ends what CON reads without ending the input for good: the next
// line is read as usual.
TEST_F(DosDevices, ConOnATerminalEndsAtCtrlDAndTheKeyboardGoesOn) {
  Console console({"one\n", "two\n", Console::kEnd, "DIR\n"}, true);
  qntest::Installed previous = qntest::set_host(&console);
  std::string got = read_console("CON");
  std::string line;
  dos::LineRead after = dos::line_read(&line);
  qntest::set_host(previous);

  EXPECT_EQ(got, "one\r\ntwo\r\n");
  EXPECT_EQ(after, dos::LineRead::kLine);
  EXPECT_EQ(line, "DIR");
}

// The canonical name of every spelling, as TRUENAME shows it.
TEST_F(DosDevices, TrueNames) {
  struct Case {
    const char* name;
    int error;
    const char* canonical;
  } cases[] = {
      {"b.txt", 0, "D:\\SUB\\B.TXT"},
      {".", 0, "D:\\SUB"},
      {"..", 0, "D:\\"},
      {"D:\\", 0, "D:\\"},
      {"D:", 0, "D:\\SUB"},
      {"..\\sub\\new", 0, "D:\\SUB\\NEW"},
      {"/SUB/*.t*", 0, "D:\\SUB\\????????.T??"},
      {"Com1.x", 0, "D:/COM1"},
      {"D:\\NONE\\A.TXT", dos::kPathNotFound, ""},
      {"Q:\\A.TXT", dos::kPathNotFound, ""},
      {"A.B.C", dos::kFileNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string canonical;
    EXPECT_EQ(dos::true_name(c.name, &canonical), c.error) << c.name;
    EXPECT_EQ(canonical, c.canonical) << c.name;
  }
}

}  // namespace
