// File access, copy, CRC, text files and the other platform operations, on
// real temporary directories, with faults put under the DOS layer.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/cutting_host.h"
#include "tests/support/host.h"
#include "tests/support/rewriting_host.h"
#include "tests/support/testing.h"
#include "toolkit/copy.h"
#include "toolkit/filecrc.h"
#include "toolkit/fileio.h"
#include "toolkit/search.h"
#include "toolkit/textfiles.h"

namespace {

using qntest::TempDir;

// Fails reads with an I/O error, or writes with `write_error`, once the given
// number of bytes has gone through; -1 leaves that direction alone. A
// write_error of kErrNone is a short write: the host takes no more bytes and
// says nothing.
class FaultyHost : public qntest::ProxyHost {
 public:
  FaultyHost() : ProxyHost() {}
  long read_budget = -1;
  long write_budget = -1;
  dos::HostError write_error = dos::kErrNoSpace;

  dos::HostError read(dos::HostFile fd, void* b, std::size_t n, std::size_t* c) override {
    if (read_budget < 0) return inner_files_.read(fd, b, n, c);
    if (read_budget == 0) return dos::kErrIo;
    n = std::min<std::size_t>(n, static_cast<std::size_t>(read_budget));
    dos::HostError err = inner_files_.read(fd, b, n, c);
    read_budget -= static_cast<long>(*c);
    return err;
  }
  dos::HostError write(dos::HostFile fd, const void* b, std::size_t n, std::size_t* c) override {
    if (write_budget < 0) return inner_files_.write(fd, b, n, c);
    if (write_budget == 0) {
      *c = 0;
      return write_error;
    }
    n = std::min<std::size_t>(n, static_cast<std::size_t>(write_budget));
    dos::HostError err = inner_files_.write(fd, b, n, c);
    write_budget -= static_cast<long>(*c);
    return err;
  }
};

class ToolkitFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qntest::set_env("TZ", "UTC");
    qntest::set_env("DOS_DRIVE_D", dir_.path());
    ASSERT_EQ(chdir("/"), 0);
    qntest::unset_env("COMSPEC");
    dos::forget_directory_cache();
  }
  void TearDown() override {
    qntest::set_host(nullptr);
    for (const char* v : {"DOS_DRIVE_D", "DOS_DRIVE_E", "DOS_DRIVE_F", "COMSPEC", "FAKE_COMSPEC_LOG"}) {
      qntest::unset_env(v);
    }
  }
  TempDir dir_;
};

TEST_F(ToolkitFilesTest, FreadCountsAndShortReads) {
  dir_.write("F.DAT", std::string(612, 'x'));
  int16_t handle = 0, error = 0, count = 0;
  qn::FOPEN("D:\\F.DAT", 0, 2, handle, error);
  ASSERT_EQ(error, 0);
  std::string buffer(512, ' ');
  struct Step {
    int16_t count, error;
  } steps[] = {{512, 0}, {100, -1}, {0, -1}};
  for (const auto& s : steps) {
    qn::FREAD(handle, buffer, count, error);
    EXPECT_EQ(count, s.count);
    EXPECT_EQ(error, s.error);
  }
  qn::FCLOSE(handle);
  qn::FOPEN("D:\\MISSING.DAT", 0, 2, handle, error);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(error, 2);
  qn::FOPEN("", 0, 2, handle, error);
  EXPECT_EQ(error, 2);
}

TEST(Shrlong, ShiftsAsUnsigned) {
  struct Case {
    uint32_t value;
    int16_t count;
    uint32_t result;
  } cases[] = {{0x80000000u, 31, 1}, {0x80000000u, 32, 0}, {0x80000000u, 0, 0x80000000u},
               {0xFFFFFFFFu, 8, 0x00FFFFFFu}, {0xFFFFFFFFu, -1, 0}};
  for (const auto& c : cases) {
    auto v = static_cast<int32_t>(c.value);
    qn::SHRLONG(v, c.count);
    EXPECT_EQ(static_cast<uint32_t>(v), c.result) << c.count;
  }
}

TEST_F(ToolkitFilesTest, FcopyCopiesBytesDateAndTime) {
  for (std::size_t size : {0u, 1u, 1024u, 1025u, 200000u}) {
    std::string data;
    for (std::size_t i = 0; i < size; ++i) data.push_back(static_cast<char>(i * 7));
    dir_.write("SRC.DAT", data);
    qntest::set_mtime(dir_.at("SRC.DAT"), 1999, 12, 31, 23, 59, 58);
    qntest::set_dos_attr(dir_.at("SRC.DAT"), 0x06);
    dir_.write("DST.DAT", "older and longer contents");
    int16_t error = -5;
    qn::FCOPY("D:\\SRC.DAT", "D:\\DST.DAT", error);
    EXPECT_EQ(error, 0) << size;
    EXPECT_EQ(dir_.read("DST.DAT"), data) << size;
    EXPECT_EQ(qntest::mtime_text(dir_.at("DST.DAT")), "1999-12-31 23:59:58");
    EXPECT_EQ(qntest::dos_attr(dir_.at("DST.DAT")), qntest::shown_attr(0x20));  // a new file's attributes
  }
  int16_t error = 0;
  qn::FCOPY("D:\\SRC.DAT", "D:\\NEW.DAT", error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"DST.DAT", "NEW.DAT", "SRC.DAT"}));
}

// A sparse file: `size` bytes of which only the stretches written are kept
// on the disk (each stretch is its offset and its bytes), written through
// the real host.
void write_sparse(const std::string& path, int64_t size, const std::vector<std::pair<int64_t, std::string>>& stretches) {
  dos::FileSystem& host = dos::file_system();
  dos::HostFile file;
  ASSERT_EQ(host.open(path, dos::kOpenWrite | dos::kOpenCreate | dos::kOpenTruncate, &file), dos::kErrNone);
  for (const auto& [at, bytes] : stretches) {
    std::size_t written = 0;
    ASSERT_EQ(host.seek(file, at), dos::kErrNone);
    ASSERT_EQ(host.write(file, bytes.data(), bytes.size(), &written), dos::kErrNone);
    ASSERT_EQ(written, bytes.size());
  }
  ASSERT_EQ(host.set_size(file, size), dos::kErrNone);
  ASSERT_EQ(host.close(file), dos::kErrNone);
}

// Whether two files hold the same bytes, read 1 MiB at a time.
bool same_bytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  bool same = fa.is_open() && fb.is_open();
  while (same) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    same = fa.gcount() == fb.gcount() && std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) == 0;
    if (fa.gcount() == 0) break;
  }
  return same;
}

// Holes stay holes: a sparse source gives a copy of the same bytes and size
// that keeps on the disk about what the source keeps, whether it ends in a
// hole or in data. Through a host that can neither copy in the kernel nor
// tell holes (a proxy), the same bytes are read and written.
TEST_F(ToolkitFilesTest, FcopyKeepsHolesAndTheSize) {
  const int64_t gib = int64_t{1} << 30;
  struct Case {
    const char* what;
    int64_t size;
    std::vector<std::pair<int64_t, std::string>> stretches;
    bool proxy;
  } cases[] = {
      {"1 GiB, nothing kept", gib, {}, false},
      {"1 GiB, data between holes", gib, {{0, "head"}, {gib / 2 + 3, std::string(70000, 'm')}}, false},
      {"1 GiB, ending in data", gib, {{gib - 5, "tail!"}}, false},
      {"8 MiB through a proxy", 8 << 20, {{4096, "middle"}, {(8 << 20) - 1, "z"}}, true},
  };
  for (const Case& c : cases) {
    // The Windows host cannot tell where a file's holes are (a file made
    // sparse is a thing of its own there), so its copy writes them out.
    if (!c.proxy && qntest::on_windows()) continue;
    write_sparse(dir_.at("SRC.DAT"), c.size, c.stretches);
    qntest::ProxyHost proxy;
    if (c.proxy) qntest::set_host(&proxy);
    int16_t error = -5;
    qn::FCOPY("D:\\SRC.DAT", "D:\\DST.DAT", error);
    qntest::set_host(nullptr);
    EXPECT_EQ(error, 0) << c.what;
    EXPECT_EQ(std::filesystem::file_size(dir_.at("DST.DAT")), static_cast<std::uintmax_t>(c.size)) << c.what;
    if (!c.proxy) {
      EXPECT_LT(qntest::disk_usage(dir_.at("DST.DAT")), uint64_t{1} << 20) << c.what;
    }
    EXPECT_TRUE(same_bytes(dir_.at("SRC.DAT"), dir_.at("DST.DAT"))) << c.what;
  }
}

// A copy keeps the exact host modification time of its source, also where a
// DOS date and time cannot say it: an odd second, a fraction of a second, and
// the autumn hour that a zone with summer time has twice (under the 2-second
// DOS time the copy of a file from the second 02:30 came out an hour older).
TEST_F(ToolkitFilesTest, FcopyKeepsTheExactModificationTime) {
  // Central European time as a rule, so that no zone database is needed.
  qntest::set_env("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* what;
    int64_t seconds;
    int32_t nanoseconds;
    const char* dos_time;  // what a search shows of the copy, local time
    bool summer_time;      // the zone's summer-time rule decides it
  } cases[] = {
      {"odd second and a fraction", 981173107, 123456789, "02-03-2001 05:05:06", false},
      {"last nanosecond of a second", 981173106, 999999999, "02-03-2001 05:05:06", false},
      {"first 02:30 of 31 October 2021 (summer time)", 1635640200, 250000000, "10-31-2021 02:30:00", true},
      {"second 02:30 of 31 October 2021 (winter time)", 1635643800, 750000000, "10-31-2021 02:30:00", true},
      {"the last second before summer time", 1616893199, 1, "03-28-2021 01:59:58", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The C runtime of Windows reads a zone's name and offset from TZ, but
    // no rule for its summer time.
    if (c.summer_time && qntest::on_windows()) continue;
    dir_.write("SRC.DAT", c.what);
    dir_.write("DST.DAT", "old");
    dos::FileSystem& host = dos::file_system();
    dos::HostFile file;
    ASSERT_EQ(host.open(dir_.at("SRC.DAT"), dos::kOpenWrite, &file), dos::kErrNone);
    EXPECT_EQ(host.set_mtime(file, dos::HostTime{c.seconds, c.nanoseconds}), dos::kErrNone);
    ASSERT_EQ(host.close(file), dos::kErrNone);
    // The time as the host keeps it: to the nanosecond on POSIX, to the
    // tenth of a microsecond on Windows.
    dos::HostStat source, copy;
    ASSERT_EQ(host.stat(dir_.at("SRC.DAT"), &source), dos::kErrNone);
    EXPECT_EQ(source.mtime.seconds, c.seconds);
    EXPECT_LT(c.nanoseconds - source.mtime.nanoseconds, 100);
    int16_t error = -5;
    qn::FCOPY("D:\\SRC.DAT", "D:\\DST.DAT", error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(host.stat(dir_.at("DST.DAT"), &copy), dos::kErrNone);
    EXPECT_EQ(copy.mtime, source.mtime);
    std::string record = qn::new_search_record();
    qn::FINDFRST(record, "D:\\DST.DAT", 0x27, error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(qn::FDATE(record) + " " + qn::FTIME(record), c.dos_time);
  }
  qntest::set_env("TZ", "UTC");
}

TEST_F(ToolkitFilesTest, FcopyRefusals) {
  dir_.write("SRC.DAT", "new");
  dir_.write("RO.DAT", "keep");
  qntest::set_dos_attr(dir_.at("RO.DAT"), 0x01);
  struct Case {
    const char* source;
    const char* target;
    int16_t error;
  } cases[] = {
      {"", "D:\\X.DAT", 2},
      {"D:\\SRC.DAT", "", 2},
      {"D:\\NONE.DAT", "D:\\X.DAT", 2},
      {"D:\\NODIR\\A.DAT", "D:\\X.DAT", 3},
      {"D:\\SRC.DAT", "D:\\RO.DAT", 5},       // read-only target: refused before writing
      {"D:\\SRC.DAT", "D:\\src.dat", 5},      // onto itself: left untouched
      {"D:\\SRC.DAT", "D:\\NODIR\\X.DAT", 3},
  };
  for (const auto& c : cases) {
    int16_t error = 0;
    qn::FCOPY(c.source, c.target, error);
    EXPECT_EQ(error, c.error) << c.source << " -> " << c.target;
  }
  EXPECT_EQ(dir_.read("RO.DAT"), "keep");
  EXPECT_EQ(dir_.read("SRC.DAT"), "new");
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"RO.DAT", "SRC.DAT"}));
}

TEST_F(ToolkitFilesTest, FcopyFailingPartWayLeavesTheOldTarget) {
  dir_.write("SRC.DAT", std::string(300000, 's'));
  dir_.write("DST.DAT", "the old target");
  qntest::set_mtime(dir_.at("DST.DAT"), 2001, 1, 2, 3, 4, 6);
  struct Case {
    const char* what;
    long read_budget, write_budget;
    dos::HostError write_error;
    int16_t error;
  } cases[] = {
      {"full disk (short write)", -1, 100000, dos::kErrNone, dos::kDiskFull},
      {"full disk (ENOSPC)", -1, 100000, dos::kErrNoSpace, dos::kDiskFull},
      {"write I/O error", -1, 100000, dos::kErrIo, 29},
      {"read I/O error", 100000, -1, dos::kErrNone, 30},
  };
  for (const auto& c : cases) {
    FaultyHost faulty;
    faulty.read_budget = c.read_budget;
    faulty.write_budget = c.write_budget;
    faulty.write_error = c.write_error;
    qntest::set_host(&faulty);
    int16_t error = 0;
    qn::FCOPY("D:\\SRC.DAT", "D:\\DST.DAT", error);
    qntest::set_host(nullptr);
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(dir_.read("DST.DAT"), "the old target") << c.what;
    EXPECT_EQ(qntest::mtime_text(dir_.at("DST.DAT")), "2001-01-02 03:04:06") << c.what;
    EXPECT_EQ(dir_.list(), (std::vector<std::string>{"DST.DAT", "SRC.DAT"})) << c.what;  // no stray file
  }
}

TEST_F(ToolkitFilesTest, DevicesFailWithCriticalNumbersAndNoPrompt) {
  qntest::set_env("DOS_DRIVE_E", dir_.path() + "/gone");
  dir_.write("RO/A.DAT", "a");
  qntest::set_env("DOS_DRIVE_F", "ro:" + dir_.at("RO"));
  dir_.write("SRC.DAT", "x");
  std::string record = qn::new_search_record();
  int16_t error = 0;
  qntest::start_capture(1);
  qn::FINDFRST(record, "E:\\*.*", 39, error);
  EXPECT_EQ(qntest::end_capture(1), "");  // no prompt
  EXPECT_EQ(error, 21);  // drive not ready
  qn::FCOPY("D:\\SRC.DAT", "F:\\A.DAT", error);
  EXPECT_EQ(error, 19);  // write-protected
  EXPECT_EQ(qn::SETATTR("F:\\A.DAT", 0), 19);
  EXPECT_EQ(dir_.read("RO/A.DAT"), "a");
  // Outside a guard nothing is left installed.
  dos::CriticalHandler none = dos::set_critical_handler({});
  EXPECT_EQ(none.fn, nullptr);
}

TEST_F(ToolkitFilesTest, SearchValuesAndTheRestOfTheRecord) {
  dir_.write("ABCDEFGH.TXT", std::string(70000, 'z'));
  qntest::set_mtime(dir_.at("ABCDEFGH.TXT"), 1999, 12, 31, 23, 59, 58);
  qntest::set_dos_attr(dir_.at("ABCDEFGH.TXT"), 0x27);
  std::string record = qn::new_search_record();
  int16_t error = -1;
  qn::FINDFRST(record, std::string("D:\\*.TXT\0ignored", 16), 7, error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(qn::FNAME(record), "ABCDEFGH.TXT");
  EXPECT_EQ(qn::FSIZE(record), 70000u);
  EXPECT_EQ(qn::FATTR(record), 0x27);
  EXPECT_EQ(qn::FDATE(record), "12-31-1999");
  EXPECT_EQ(qn::FTIME(record), "23:59:58");
  EXPECT_EQ(record.substr(43), std::string(21, ' '));
  qn::FINDNEXT(record, error);
  EXPECT_EQ(error, 18);
  qn::FINDFRST(record, "", 7, error);
  EXPECT_EQ(error, 2);

  // The value routines on hand-made words.
  struct Case {
    uint16_t date, time;
    uint8_t attr;
    const char* fdate;
    const char* ftime;
    int16_t fattr;
  } cases[] = {
      {0, 0, 0x80, "00-00-1980", "00:00:00", -128},
      {(20 << 9) | (1 << 5) | 1, (9 << 11) | (5 << 5) | 29, 0x21, "01-01-2000", "09:05:58", 0x21},
      {(11 << 9) | (3 << 5) | 7, (23 << 11) | (59 << 5) | 31, 0x02, "03-07-1991", "23:59:62", 2},
  };
  for (const auto& c : cases) {
    std::string r = qn::new_search_record();
    r[21] = static_cast<char>(c.attr);
    r[22] = static_cast<char>(c.time & 0xFF);
    r[23] = static_cast<char>(c.time >> 8);
    r[24] = static_cast<char>(c.date & 0xFF);
    r[25] = static_cast<char>(c.date >> 8);
    EXPECT_EQ(qn::FDATE(r), c.fdate);
    EXPECT_EQ(qn::FTIME(r), c.ftime);
    EXPECT_EQ(qn::FATTR(r), c.fattr);
  }
  EXPECT_LE(qn::FNAME(qn::new_search_record()).size(), 12u);  // no NUL: still at most 12
}

TEST_F(ToolkitFilesTest, FexistAndSetattr) {
  dir_.write("HID.DAT", "h");
  qntest::set_dos_attr(dir_.at("HID.DAT"), 0x02);
  dir_.mkdir("SUB");
  struct Case {
    const char* name;
    int16_t result;
  } cases[] = {{"D:\\HID.DAT", -1}, {"D:\\hid.dat", -1}, {"D:\\SUB", 0}, {"D:\\NONE.DAT", 0}, {"", 0}};
  for (const auto& c : cases) {
    int16_t result = 5;
    qn::FEXIST(c.name, result);
    EXPECT_EQ(result, c.result) << c.name;
  }
  EXPECT_EQ(qn::SETATTR("D:\\HID.DAT", 0x03), 0);
  EXPECT_EQ(qntest::dos_attr(dir_.at("HID.DAT")), qntest::shown_attr(0x03));
  EXPECT_EQ(qn::SETATTR("", 0), 0);
  EXPECT_EQ(qn::SETATTR("D:\\NONE.DAT", 0), 2);
}

TEST_F(ToolkitFilesTest, DeleteByPatternStopsAtAReadOnlyFile) {
  for (const char* n : {"A.BAK", "B.BAK", "C.BAK", "KEEP.TXT"}) dir_.write(n, n);
  qntest::set_dos_attr(dir_.at("B.BAK"), 0x01);
  EXPECT_EQ(qn::delete_files("D:\\*.BAK"), 75);
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"B.BAK", "C.BAK", "KEEP.TXT"}));
  qntest::set_dos_attr(dir_.at("B.BAK"), 0x06);  // hidden and system are deleted
  EXPECT_EQ(qn::delete_files("D:\\*.BAK"), 0);
  EXPECT_EQ(qn::delete_files("D:\\*.BAK"), 53);  // nothing matches
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"KEEP.TXT"});
}

TEST_F(ToolkitFilesTest, TextFilesReadLinesAsDosDoes) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\r\nB", {"A", "B"}},                 // a last line without CR is given whole
      {"A\rB\r\n", {"A", "B"}},
      {"A\nB\r\nC", {"A", "B", "C"}},          // a lone LF ends a line: a file written on this host
      {"A\nB\n", {"A", "B"}},
      {"A\n\nB", {"A", "", "B"}},              // an empty line between two LFs
      {"A\n\rB", {"A", "", "B"}},              // LF then CR: two line ends
      {"A\r\r\nB", {"A", "", "B"}},           // CR, then CR LF
      {"A\r\n\x1A" "B\r\n", {"A"}},           // Ctrl-Z ends the data
      {"A\x1A", {"A"}},
      {"\r\n\r\n", {"", ""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    dir_.write("T.TXT", c.bytes);
    qn::TextFiles files;
    ASSERT_EQ(files.open_input("D:\\T.TXT", 1), 0);
    std::vector<std::string> lines;
    while (!files.end_of_file(1)) {
      std::string line;
      EXPECT_EQ(files.read_line(1, line), 0);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.bytes;
    std::string line = "x";
    EXPECT_EQ(files.read_line(1, line), 62);
    EXPECT_EQ(line, "");
    EXPECT_EQ(files.close_all(), 0);
  }
  qn::TextFiles files;
  EXPECT_EQ(files.open_input("D:\\NONE.TXT", 1), 53);
  EXPECT_EQ(files.open_input("D:\\NODIR\\NONE.TXT", 1), 76);
}

TEST_F(ToolkitFilesTest, TextFilesWriteLinesAndReplaceOnlyWhenComplete) {
  dir_.write("OUT.TXT", "old contents that are longer");
  {
    qn::TextFiles files;
    ASSERT_EQ(files.open_output("D:\\out.txt", 1), 0);
    EXPECT_EQ(files.write_line(1, "ONE"), 0);
    EXPECT_EQ(files.write_line(1, ""), 0);
    EXPECT_EQ(files.close_all(), 0);
  }
  EXPECT_EQ(dir_.read("OUT.TXT"), "ONE\r\n\r\n");

  dir_.write("MAP.DAT", "OLD\r\n");
  FaultyHost faulty;
  faulty.write_budget = 7;
  qntest::set_host(&faulty);
  {
    qn::TextFiles files;
    ASSERT_EQ(files.open_output("D:\\MAP.DAT", 1, qn::OutputMode::kReplaceOnClose), 0);
    EXPECT_EQ(files.write_line(1, "FIRST"), 0);
    EXPECT_EQ(files.write_line(1, "SECOND"), 61);  // the disk took only part
    EXPECT_EQ(files.close_all(), 61);
  }
  qntest::set_host(nullptr);
  EXPECT_EQ(dir_.read("MAP.DAT"), "OLD\r\n");
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"MAP.DAT", "OUT.TXT"}));
  {
    qn::TextFiles files;
    ASSERT_EQ(files.open_output("D:\\MAP.DAT", 1, qn::OutputMode::kReplaceOnClose), 0);
    EXPECT_EQ(files.write_line(1, "NEW"), 0);
    EXPECT_EQ(dir_.read("MAP.DAT"), "OLD\r\n");  // untouched until closed
    EXPECT_EQ(files.close_all(), 0);
  }
  EXPECT_EQ(dir_.read("MAP.DAT"), "NEW\r\n");
}

TEST_F(ToolkitFilesTest, TextFilesNeverTakeAFailureForTheEnd) {
  // An output that is never closed (the program ended early) does not
  // replace its name, and leaves no work file behind.
  dir_.write("MAP.DAT", "OLD\r\n");
  {
    qn::TextFiles files;
    ASSERT_EQ(files.open_output("D:\\MAP.DAT", 1, qn::OutputMode::kReplaceOnClose), 0);
    EXPECT_EQ(files.write_line(1, "HALF"), 0);
  }
  EXPECT_EQ(dir_.read("MAP.DAT"), "OLD\r\n");
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"MAP.DAT"});

  // A read that fails part-way gives its number, not the end of the file.
  dir_.write("T.TXT", "LINE1\r\nLINE2\r\n");
  FaultyHost faulty;
  faulty.read_budget = 5;
  qntest::set_host(&faulty);
  qn::TextFiles files;
  ASSERT_EQ(files.open_input("D:\\T.TXT", 1), 0);
  std::string line;
  EXPECT_EQ(files.read_line(1, line), 30);  // read fault
  EXPECT_EQ(line, "");                      // no half line
  EXPECT_EQ(files.read_line(1, line), 30);
  EXPECT_TRUE(files.end_of_file(1));
  EXPECT_EQ(files.close_all(), 0);
  qntest::set_host(nullptr);
  // A file number outside 1..15, or one not open, is a bad file number.
  EXPECT_EQ(files.open_input("D:\\T.TXT", 16), 52);
  EXPECT_EQ(files.read_line(1, line), 52);
  EXPECT_EQ(files.write_line(1, "X"), 52);
}

TEST_F(ToolkitFilesTest, FilecrcIsTheStandardCrc32) {
  dir_.write("DIGITS.TXT", "123456789");
  dir_.write("EMPTY.TXT", "");
  dir_.write("BLOCK.DAT", std::string(512, 'a'));
  struct Case {
    const char* name;
    int32_t crc;
  } cases[] = {{"D:\\DIGITS.TXT", -873187034}, {"D:\\EMPTY.TXT", 0}, {"D:\\BLOCK.DAT", static_cast<int32_t>(0xF9517051u)}};
  for (const auto& c : cases) {
    for (int round = 0; round < 2; ++round) {  // nothing carries over between calls
      int32_t crc = 99;
      int16_t error = 99;
      qn::FILECRC(c.name, crc, error);
      EXPECT_EQ(error, 0) << c.name;
      EXPECT_EQ(crc, c.crc) << c.name;
    }
  }
  int32_t crc = 1234;
  int16_t error = 0;
  qn::FILECRC("D:\\MISSING.TXT", crc, error);
  EXPECT_GT(error, 0);
  EXPECT_EQ(crc, 1234);  // left alone when the open fails

  dir_.write("BIG.DAT", std::string(1 << 20, 'b'));
  FaultyHost faulty;
  faulty.read_budget = 300000;
  qntest::set_host(&faulty);
  qn::FILECRC("D:\\BIG.DAT", crc, error);
  qntest::set_host(nullptr);
  EXPECT_EQ(error, 30);  // read fault
}

// Large files are taken straight from the page cache, in pieces: the CRC is
// the same as over the bytes read, and a file cut shorter while it is taken
// is read again, giving the CRC of what it holds then, never a fault.
TEST_F(ToolkitFilesTest, FilecrcOfLargeFilesTakenFromThePageCache) {
#ifdef __SANITIZE_THREAD__
  // ThreadSanitizer takes the fault of a cut mapping for itself.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  std::string contents(9 * 1024 * 1024 + 12345, '\0');
  uint32_t seed = 7;
  for (char& c : contents) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  auto crc_of = [](const std::string& bytes) {
    return static_cast<int32_t>(qn::crc32_update(0, bytes.data(), bytes.size()));
  };
  dir_.write("BIG.DAT", contents);
  int32_t crc = 0;
  int16_t error = 99;
  qn::FILECRC("D:\\BIG.DAT", crc, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(crc, crc_of(contents));
  if (!qntest::host_maps_files()) GTEST_SKIP() << "this host reads files, it maps none";

  struct Case {
    off_t keep;
    int cut_in;  // the piece (of 4 MiB) under way when the file is cut
  } cases[] = {{0, 1}, {1024 * 1024 + 7, 1}, {5 * 1024 * 1024 + 3, 2}, {9 * 1024 * 1024 + 100, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    dir_.write("BIG.DAT", contents);
    qntest::CuttingHost cutting({{dir_.at("BIG.DAT"), c.keep, c.cut_in}});
    qntest::set_host(&cutting);
    error = 99;
    qn::FILECRC("D:\\BIG.DAT", crc, error);
    qntest::set_host(nullptr);
    EXPECT_GT(cutting.given_up(), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(crc, crc_of(contents.substr(0, static_cast<std::size_t>(c.keep))));
  }
}

// A file that another program rewrites while its CRC is taken has no CRC of
// those reads: it is read once more from its start, and the CRC counts only
// when the file held still then. Rewritten once, the CRC is that of the new
// contents; rewritten at every read, there is none (32).
TEST_F(ToolkitFilesTest, FilecrcOfAFileRewrittenWhileRead) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  struct Case {
    const char* what;
    std::size_t size;
    qntest::RewritingHost::Step step;
    int16_t error;
  } cases[] = {
      {"plain reads, once", 700 * 1024, {.at_read = 2}, 0},
      {"plain reads, every time", 700 * 1024, {.at_read = 2, .every = true}, 32},
      {"plain reads, before the first", 700 * 1024, {.at_read = 1}, 0},
      {"mapped pieces, once", 9 * 1024 * 1024 + 5, {.at_piece = 2}, 0},
      {"mapped pieces, every time", 9 * 1024 * 1024 + 5, {.at_piece = 2, .every = true}, 32},
  };
  const bool maps = qntest::host_maps_files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.step.at_piece && !maps) continue;  // a host that maps no file
    dir_.write("BIG.DAT", qntest::version_contents(0, c.size));
    qntest::set_mtime(dir_.at("BIG.DAT"), 2001, 2, 3);
    qntest::RewritingHost rewriting(dir_.at("BIG.DAT"), c.step);
    qntest::set_host(&rewriting);
    int32_t crc = 0;
    int16_t error = 99;
    qn::FILECRC("D:\\BIG.DAT", crc, error);
    qntest::set_host(nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(rewriting.rewrites(), c.step.every ? 2 : 1);
    if (c.error == 0) {
      std::string now = qntest::version_contents(1, c.size);
      EXPECT_EQ(crc, static_cast<int32_t>(qn::crc32_update(0, now.data(), now.size())));
    }
  }
}

// A source that another program rewrites while it is copied is copied again
// from its start, once: the target gets the new contents and their time.
// Rewritten at every read, the copy fails (32) and the target stays as it
// was, with no work file left.
TEST_F(ToolkitFilesTest, FcopyOfASourceRewrittenWhileCopied) {
  struct Case {
    const char* what;
    qntest::RewritingHost::Step step;
    int16_t error;
  } cases[] = {
      {"once", {.at_read = 2}, 0},
      {"every time", {.at_read = 2, .every = true}, 32},
  };
  const std::size_t size = 300 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive;
    qntest::set_env("DOS_DRIVE_D", drive.path());
    dos::forget_directory_cache();
    drive.write("SRC.DAT", qntest::version_contents(0, size));
    qntest::set_mtime(drive.at("SRC.DAT"), 2001, 2, 3);
    drive.write("DST.DAT", "the old target");
    qntest::set_mtime(drive.at("DST.DAT"), 1999, 9, 9);
    const std::string before = qntest::tree_snapshot(drive.path());
    qntest::RewritingHost rewriting(drive.at("SRC.DAT"), c.step);
    qntest::set_host(&rewriting);
    int16_t error = 99;
    qn::FCOPY("D:\\SRC.DAT", "D:\\DST.DAT", error);
    qntest::set_host(nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(rewriting.rewrites(), c.step.every ? 2 : 1);
    EXPECT_EQ(drive.list(), (std::vector<std::string>{"DST.DAT", "SRC.DAT"}));
    if (c.error == 0) {
      EXPECT_EQ(drive.read("DST.DAT"), qntest::version_contents(1, size));
      EXPECT_EQ(qntest::mtime_text(drive.at("DST.DAT")), qntest::mtime_text(drive.at("SRC.DAT")));
    } else {
      std::string after = qntest::tree_snapshot(drive.path());
      // Only the source changed: the other program rewrote it.
      EXPECT_EQ(after.substr(0, after.find("/SRC.DAT")), before.substr(0, before.find("/SRC.DAT")));
    }
  }
}

TEST_F(ToolkitFilesTest, CommandsReachTheInterpreterUnchanged) {
  std::string log = dir_.at("calls.log");
  qntest::set_env("FAKE_COMSPEC_LOG", log);
  // No COMSPEC and no qncmd beside this test program: nothing runs.
  EXPECT_EQ(qn::run_command("QNRC.BAT D:\\$A&B(1).TXT"), 53);
  EXPECT_TRUE(qntest::comspec_calls(log).empty());
  qntest::set_env("COMSPEC", qntest::fake_comspec());
  EXPECT_EQ(qn::run_command("QNRC.BAT D:\\$A&B(1).TXT  \\X;Y"), 0);
  auto calls = qntest::comspec_calls(log);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/C", "QNRC.BAT D:\\$A&B(1).TXT  \\X;Y"}));
  qntest::set_env("COMSPEC", dir_.path() + "/no-such-interpreter");
  EXPECT_EQ(qn::run_command("X"), 53);
}

TEST_F(ToolkitFilesTest, FindNamesByPattern) {
  for (const char* n : {"B.TXT", "A.TXT", "C.DOC"}) dir_.write(n, n);
  qn::NameFinder finder;
  EXPECT_EQ(finder.next(""), "");  // nothing started yet
  std::vector<std::string> names = {finder.next("D:\\*.TXT")};
  for (std::string n = finder.next(""); !n.empty(); n = finder.next("")) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(finder.next(""), "");
  EXPECT_EQ(finder.next("D:\\NODIR\\*.*"), "");
}

TEST(TodayDate, FormatsTheHostDate) {
  class FixedClock : public qntest::ProxyHost {
   public:
    FixedClock() : ProxyHost() {}
    time_t now() override { return 946684800; }  // 2000-01-01 00:00:00 UTC
  } clock;
  qntest::set_env("TZ", "UTC");
  qntest::set_host(&clock);
  std::string today = qn::today_date();
  qntest::set_host(nullptr);
  EXPECT_EQ(today, "01-01-2000");
}

}  // namespace
