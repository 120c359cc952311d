// The DOS layer on real temporary directories: names, searches, attributes,
// dates, handles, drives and critical errors, keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host.h"
#include "tests/support/host.h"
#include "dos/internal.h"
#include "tests/support/testing.h"

namespace {

using qntest::TempDir;

// Maps D: to a fresh directory; the host's current directory is "/", so C:
// (the host root) is the current drive.
class DosLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("DOS_DRIVE_D", dir_.path().c_str(), 1);
    ASSERT_EQ(chdir("/"), 0);
    dos::forget_directory_cache();
    previous_ = dos::set_critical_handler({&DosLayerTest::record_critical, this});
  }
  void TearDown() override {
    dos::set_critical_handler(previous_);
    for (const char* v : {"DOS_DRIVE_C", "DOS_DRIVE_D", "DOS_DRIVE_E", "DOS_DRIVE_F"}) unsetenv(v);
    ASSERT_EQ(chdir("/"), 0);
  }

  static void record_critical(void* ctx, int code) {
    static_cast<DosLayerTest*>(ctx)->criticals_.push_back(code);
  }

  // Every name a search returns, in order.
  std::vector<std::string> search(const std::string& pattern, uint16_t mask, int* first_error = nullptr) {
    uint8_t record[dos::kSearchRecordSize];
    std::memset(record, ' ', sizeof record);
    std::vector<std::string> names;
    int err = dos::find_first(pattern, mask, record);
    if (first_error) *first_error = err;
    while (err == 0) {
      names.emplace_back(reinterpret_cast<const char*>(record + 30));
      err = dos::find_next(record);
    }
    return names;
  }

  TempDir dir_;
  std::vector<int> criticals_;
  dos::CriticalHandler previous_;
};

TEST(DosNames, WildcardTemplatesMatchAsDosDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},         // every name
      {"*.*", "A.TXT", true},
      {"*", "FOO", true},              // no extension only
      {"*", "FOO.TXT", false},
      {"FOO", "FOO", true},
      {"FOO", "FOO.TXT", false},
      {"A*B.TXT", "ANY.TXT", true},    // characters after * are ignored
      {"A*B.TXT", "ANY.DOC", false},
      {"A?.TXT", "A.TXT", true},       // ? matches the padding too
      {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "ABC.TXT", false},
      {"*.T?T", "X.TXT", true},
      {"FOO.", "FOO", true},           // a trailing dot is dropped
      {"a*.txt", "ABC.TXT", true},     // patterns are upper-cased
      {"*.*", ".", true},
      {"*", "..", true},
  };
  for (const auto& c : cases) {
    std::string templ;
    ASSERT_TRUE(dos::detail::make_template(c.pattern, &templ)) << c.pattern;
    EXPECT_EQ(dos::detail::template_matches(templ, c.name), c.match) << c.pattern << " vs " << c.name;
  }
  std::string templ;
  for (const char* bad : {"LONGFILENAME.TXT", "A.B.C", "A.TEXT", "A[1].TXT", "A+B", "A;B", "", ".TXT"}) {
    EXPECT_FALSE(dos::detail::make_template(bad, &templ)) << bad;
  }
}

TEST(DosNames, DosNameRules) {
  for (const char* good : {"A", "ABCDEFGH.TXT", "1.2", "$&(X).~_", "A-B.{}"}) {
    EXPECT_TRUE(dos::detail::is_dos_name(good)) << good;
  }
  for (const char* bad : {"", "ABCDEFGHI", "A.TEXT", ".PROFILE", "A B", "A.", "a.txt", "A.B.C", "A*B"}) {
    EXPECT_FALSE(dos::detail::is_dos_name(bad)) << bad;
  }
}

// The real host's form of paths, through which the layer makes and takes
// apart every path it hands the host.
TEST(DosHostPaths, MadeAndTakenApartByTheHost) {
  dos::FileSystem& fs = dos::file_system();
  EXPECT_EQ(fs.root_path(), "/");
  EXPECT_EQ(fs.child_path("/", "A"), "/A");
  EXPECT_EQ(fs.child_path("/srv/d", "A.TXT"), "/srv/d/A.TXT");
  EXPECT_EQ(fs.parent_path("/srv/d/A.TXT"), "/srv/d");
  EXPECT_EQ(fs.parent_path("/A"), "/");
  EXPECT_EQ(fs.parent_path("/"), "/");
  struct Case {
    const char* root;
    const char* path;
    bool below;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"/", "/", true, {}},
      {"/", "/a/b", true, {"a", "b"}},
      {"/srv/d", "/srv/d", true, {}},
      {"/srv/d", "/srv/d/x/y", true, {"x", "y"}},
      {"/srv/d", "/srv/dx", false, {}},   // a longer name is not below
      {"/srv/d", "/srv", false, {}},
      {"/", "relative/x", false, {}},     // not a host path at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + c.path);
    std::vector<std::string> names{"left over"};
    EXPECT_EQ(fs.names_below(c.root, c.path, &names), c.below);
    if (c.below) {
      EXPECT_EQ(names, c.names);
    }
    EXPECT_EQ(fs.names_below(c.root, c.path, nullptr), c.below);
  }
}

TEST_F(DosLayerTest, SearchReturnsDosNamesInOrderAndHidesTheRest) {
  dir_.write("b.txt", "b");
  dir_.write("A.TXT", "a");
  dir_.write("README", "r");
  dir_.write("a very long name.txt", "x");  // not a DOS name: invisible
  dir_.write(".profile", "x");
  dir_.write("LONGFILENAME.TXT", "x");
  dir_.mkdir("SUB");
  ASSERT_EQ(mkfifo(dir_.at("PIPE").c_str(), 0644), 0);       // would hang a reader
  ASSERT_EQ(symlink("missing", dir_.at("DANGLE").c_str()), 0);  // dangling link
  ASSERT_EQ(symlink("A.TXT", dir_.at("LINK.TXT").c_str()), 0);  // a link: never followed
  ASSERT_EQ(symlink("SUB", dir_.at("LINKDIR").c_str()), 0);     // to a directory too
  EXPECT_EQ(search("D:\\*.*", 0x27), (std::vector<std::string>{"A.TXT", "B.TXT", "README"}));
  EXPECT_EQ(search("D:\\*.*", 0x37), (std::vector<std::string>{"A.TXT", "B.TXT", "README", "SUB"}));
  EXPECT_EQ(search("d:/*.txt", 7), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// A host whose current directory is `cwd`, or cannot be read at all.
class CwdHost : public qntest::ProxyHost {
 public:
  CwdHost(std::string cwd, dos::HostError error) : ProxyHost(), cwd_(std::move(cwd)), error_(error) {}
  dos::HostError getcwd(std::string* cwd) override {
    if (error_) return error_;
    *cwd = cwd_;
    return dos::kErrNone;
  }

 private:
  std::string cwd_;
  dos::HostError error_;
};

// When no mapped drive holds the host's current directory, or it cannot be
// read, C: is current and has none: a name that needs it finds nothing,
// never a file of another directory; names from a root still work.
TEST_F(DosLayerTest, NoCurrentDirectoryOutsideEveryDrive) {
  dir_.write("DOSC/INBOX/KEEP.TXT", "c");
  dir_.write("DATA/INBOX/KEEP.TXT", "outside");
  setenv("DOS_DRIVE_C", dir_.at("DOSC").c_str(), 1);
  unsetenv("DOS_DRIVE_D");  // it would hold the whole tree
  const struct {
    const char* what;
    std::string cwd;
    dos::HostError error;
  } cases[] = {
      {"outside every drive", dir_.at("DATA/INBOX"), dos::kErrNone},
      {"a parent of C:'s directory", dir_.path(), dos::kErrNone},
      {"deleted", "", dos::kErrNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CwdHost cwd(c.cwd, c.error);
    qntest::Installed previous = qntest::set_host(&cwd);
    int err = -1;
    EXPECT_EQ(search("KEEP.TXT", 0x27, &err), std::vector<std::string>{});
    EXPECT_EQ(err, 3);
    EXPECT_EQ(search("INBOX\\KEEP.TXT", 0x27, &err), std::vector<std::string>{});
    EXPECT_EQ(err, 3);
    EXPECT_EQ(search("C:*.*", 0x27, &err), std::vector<std::string>{});
    EXPECT_EQ(err, 3);
    EXPECT_EQ(search("\\INBOX\\KEEP.TXT", 0x27), std::vector<std::string>{"KEEP.TXT"});
    EXPECT_EQ(search("C:\\INBOX\\*.*", 0x27), std::vector<std::string>{"KEEP.TXT"});
    qntest::set_host(previous);
  }
}

// A second dot makes a name or pattern that matches nothing.
TEST_F(DosLayerTest, SecondDotFindsNothing) {
  dir_.write("A.TXT", "a");
  for (const char* pattern : {"D:\\A.TXT.", "D:\\A.*.", "D:\\*.TXT."}) {
    int err = -1;
    EXPECT_EQ(search(pattern, 0x27, &err), std::vector<std::string>{}) << pattern;
    EXPECT_EQ(err, 2) << pattern;
  }
  EXPECT_EQ(search("D:\\A.", 0x27), std::vector<std::string>{});  // "A." is "A"
  uint8_t attr = 0;
  EXPECT_EQ(dos::get_attr("D:\\A.TXT.", &attr), 2);
}

// A name longer than the host takes is refused, never cut.
TEST_F(DosLayerTest, OverLongNameIsRefused) {
  dir_.write("A.TXT", "a");
  std::string name = "D:\\" + std::string(dos::kMaxNameLength, 'X') + "\\..\\A.TXT";
  int err = -1;
  EXPECT_EQ(search(name, 0x27, &err), std::vector<std::string>{});
  EXPECT_EQ(err, 3);
  EXPECT_EQ(dos::remove(name), 3);
  EXPECT_TRUE(dir_.exists("A.TXT"));
}

TEST_F(DosLayerTest, HiddenSystemAndDirectoriesOnlyWithTheirBit) {
  dir_.write("SUB/PLAIN", "");
  dir_.write("SUB/HID", "");
  dir_.write("SUB/SYS", "");
  dir_.write("SUB/RO", "");
  dir_.mkdir("SUB/INNER");
  qntest::set_dos_attr(dir_.at("SUB/HID"), 0x02);
  qntest::set_dos_attr(dir_.at("SUB/SYS"), 0x04);
  qntest::set_dos_attr(dir_.at("SUB/RO"), 0x01);
  struct Case {
    uint16_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"PLAIN", "RO"}},                         // read-only never restricts
      {2, {"HID", "PLAIN", "RO"}},
      {4, {"PLAIN", "RO", "SYS"}},
      {7, {"HID", "PLAIN", "RO", "SYS"}},           // no directories, no . or ..
      {39, {"HID", "PLAIN", "RO", "SYS"}},
      {0x10, {".", "..", "INNER", "PLAIN", "RO"}},  // . and .. outside the root only
  };
  for (const auto& c : cases) EXPECT_EQ(search("D:\\SUB\\*.*", c.mask), c.names) << "mask " << c.mask;
  EXPECT_EQ(search("D:\\*.*", 0x10), (std::vector<std::string>{"SUB"}));
}

TEST_F(DosLayerTest, SearchErrors) {
  dir_.write("A.TXT", "");
  struct Case {
    const char* pattern;
    int error;
  } cases[] = {
      {"D:\\*.BAK", dos::kNoMoreFiles},        // nothing matches
      {"D:\\NOSUCH\\*.*", dos::kPathNotFound},  // missing directory
      {"D:\\*\\A.TXT", dos::kPathNotFound},     // wildcard in a directory
      {"Q:\\*.*", dos::kPathNotFound},          // unmapped drive
      {"1:X", dos::kPathNotFound},              // no such drive at all
      {"D:\\", dos::kNoMoreFiles},              // no name part
      {"D:", dos::kNoMoreFiles},
      {"D:\\LONGFILENAME.TXT", dos::kFileNotFound},  // never cut to another name
      {"D:\\A.TXT.BAK", dos::kFileNotFound},
  };
  for (const auto& c : cases) {
    int err = -1;
    EXPECT_TRUE(search(c.pattern, 0x27, &err).empty());
    EXPECT_EQ(err, c.error) << c.pattern;
  }
  EXPECT_TRUE(criticals_.empty());
}

TEST_F(DosLayerTest, DriveNotReadyAndWriteProtectedRaiseCriticalErrors) {
  setenv("DOS_DRIVE_E", (dir_.path() + "/missing").c_str(), 1);
  dos::forget_directory_cache();  // the drives are read once per run
  int err = 0;
  search("E:\\*.*", 0x27, &err);
  EXPECT_EQ(err, dos::kFailOnCritical);
  EXPECT_EQ(criticals_, std::vector<int>{dos::kCritDriveNotReady});

  criticals_.clear();
  dir_.write("RO/A.TXT", "keep");
  setenv("DOS_DRIVE_F", ("ro:" + dir_.at("RO")).c_str(), 1);
  dos::forget_directory_cache();
  dos::Handle h;
  EXPECT_EQ(dos::create("F:\\NEW.TXT", 0, &h), dos::kFailOnCritical);
  EXPECT_EQ(dos::remove("F:\\A.TXT"), dos::kFailOnCritical);
  EXPECT_EQ(dos::open("F:\\A.TXT", dos::kAccessReadWrite, &h), dos::kFailOnCritical);
  EXPECT_EQ(criticals_, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(dos::open("F:\\A.TXT", dos::kAccessRead, &h), 0);  // reading is fine
  dos::close(h);
  EXPECT_EQ(dir_.list("RO"), std::vector<std::string>{"A.TXT"});
}

TEST_F(DosLayerTest, CaseInsensitiveLookupAndCollidingNames) {
  dir_.write("sub dir/notes.txt", "lower");
  dos::Handle h;
  ASSERT_EQ(dos::open("D:\\SUB DIR\\NOTES.TXT", dos::kAccessRead, &h), 0);
  char buf[16];
  std::size_t n = 0;
  ASSERT_EQ(dos::read(h, buf, sizeof buf, &n), 0);
  EXPECT_EQ(std::string(buf, n), "lower");
  dos::close(h);

  // Several host names fold to one DOS name: the exact upper-case one wins,
  // else the smallest by bytes; a search shows the name once.
  dir_.write("x/readme.txt", "1");
  dir_.write("x/ReadMe.txt", "2");
  EXPECT_EQ(search("D:\\X\\*.*", 0x27), std::vector<std::string>{"README.TXT"});
  ASSERT_EQ(dos::open("D:\\X\\readme.txt", dos::kAccessRead, &h), 0);
  ASSERT_EQ(dos::read(h, buf, sizeof buf, &n), 0);
  EXPECT_EQ(std::string(buf, n), "2");  // "ReadMe.txt" < "readme.txt"
  dos::close(h);
  dir_.write("x/README.TXT", "3");
  dos::forget_directory_cache();
  ASSERT_EQ(dos::open("D:\\X\\readme.txt", dos::kAccessRead, &h), 0);
  ASSERT_EQ(dos::read(h, buf, sizeof buf, &n), 0);
  EXPECT_EQ(std::string(buf, n), "3");
  dos::close(h);

  // A created file gets its DOS name in upper case, unless a host file that
  // the name denotes exists: then that file keeps its case.
  ASSERT_EQ(dos::create("D:\\QNUpday.dat", 0, &h), 0);
  dos::close(h);
  ASSERT_EQ(dos::create("D:\\SUB DIR\\Notes.Txt", 0, &h), 0);
  dos::close(h);
  EXPECT_TRUE(dir_.exists("QNUPDAY.DAT"));
  EXPECT_EQ(dir_.list("sub dir"), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(dir_.read("sub dir/notes.txt"), "");
}

TEST_F(DosLayerTest, PathsRelativeToDrivesAndCurrentDirectory) {
  dir_.write("TOP.TXT", "top");
  dir_.write("A/B/IN.TXT", "in");
  ASSERT_EQ(chdir(dir_.at("A/B").c_str()), 0);  // D: becomes the current drive, \A\B
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"IN.TXT", true},           // the current directory
      {"..\\..\\TOP.TXT", true},
      {"..\\..\\..\\..\\TOP.TXT", true},  // never above the drive's root
      {"\\TOP.TXT", true},        // the current drive's root
      {"\\A\\.\\B\\IN.TXT", true},
      {"D:IN.TXT", true},         // D:'s current directory
      {"D:\\A/B\\IN.TXT", true},  // both separators
      {"C:IN.TXT", false},        // C:'s current directory is its root
  };
  for (const auto& c : cases) {
    uint8_t attr = 0;
    EXPECT_EQ(dos::get_attr(c.name, &attr) == 0, c.found) << c.name;
  }
}

TEST_F(DosLayerTest, AttributesLiveInTheExtendedAttributeAndTheWriteBit) {
  dir_.write("F.TXT", "x");
  uint8_t attr = 0;
  ASSERT_EQ(dos::get_attr("D:\\F.TXT", &attr), 0);
  EXPECT_EQ(attr, 0x20);  // no attribute stored: archive
  ASSERT_EQ(dos::set_attr("D:\\F.TXT", 0x03), 0);
  char raw[16] = {};
  ASSERT_EQ(getxattr(dir_.at("F.TXT").c_str(), "user.DOSATTRIB", raw, sizeof raw), 3);
  EXPECT_STREQ(raw, "0x3");
  struct stat st;
  ASSERT_EQ(stat(dir_.at("F.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(dos::set_attr("D:\\F.TXT", 0), 0);
  ASSERT_EQ(dos::get_attr("D:\\F.TXT", &attr), 0);
  EXPECT_EQ(attr, 0);  // attribute 0 stays 0
  ASSERT_EQ(stat(dir_.at("F.TXT").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

// Whoever wrote last says read-only. Samba's binary form alone says it (Samba
// keeps the mode). The layer writes its text form only together with
// matching write bits, so with the text form the owner write bit says it: a
// chmod after the layer's write wins either way. Without a readable
// attribute, the owner write bit says it.
TEST_F(DosLayerTest, WhoeverWroteLastSaysReadOnly) {
  using B = std::string;
  using namespace std::string_literals;
  const B none = "(none)";
  // Samba 4.17's version 5 record, as its smbd wrote it for attributes RH.
  const B v5rh = "\0\0\5\0\5\0\0\0\x11\0\0\0\x03\0\0\0\xcb\xdd\xcf\x4d\x58\x8a\xdd\x01"s;
  const B layer = "(written by the layer)";
  struct Case {
    B value;      // user.DOSATTRIB as stored, or none, or written by the layer
    mode_t mode;  // host permission bits, set afterwards
    uint8_t attr; // what the layer reads
    int layer_attr = -1;  // what the layer wrote
  } cases[] = {
      {none, 0644, 0x20},                     // nothing stored: archive
      {none, 0444, 0x21},                     // nothing stored, owner write bit clear: read-only
      {layer, 0444, 0x21, 0x20},              // chmod a-w after the layer wrote: read-only
      {layer, 0400, 0x23, 0x22},
      {layer, 0644, 0x20, 0x21},              // chmod u+w after the layer made it read-only: writable
      {layer, 0600, 0x26, 0x27},
      {layer, 0444, 0x21, 0x21},              // nothing changed since the layer wrote
      {"0x21", 0644, 0x20},                   // the text form: the owner write bit decides
      {"0x20", 0444, 0x21},
      {"0x22\0"s, 0644, 0x22},          // the text form with its NUL
      {"0x3f", 0444, 0x27},                   // only read-only, hidden, system, archive kept
      {"0X6", 0644, 0x06},                    // upper-case X
      {v5rh, 0644, 0x03},                     // version 5, as Samba 4.17 writes it
      {v5rh, 0444, 0x03},
      {"\0\0\5\0\5\0\0\0\x11\0\0\0\x20\0\0\0\0\0\0\0\0\0\0\0"s, 0444, 0x20},  // v5, archive only
      {"\0\0\4\0\4\0\0\0\x01\0\0\0\x24\0\0\0"s + B(16, '\0'), 0644, 0x24},  // version 4
      {"0x22\0\0\3\0\3\0\0\0\x11\0\0\0\x06\0\0\0"s, 0644, 0x06},  // version 3 after old text
      {"0x22\0\0\2\0\2\0\0\0\0\0\0\0\x01\0\0\0"s, 0644, 0x01},    // version 2: flags, attribute
      {"0x22\0\0\1\0\1\0\0\0\x02\0\0\0"s, 0444, 0x02},              // version 1: attribute first
      {"0x23\0\0\5\0\5\0\0\0\x10\0\0\0\x02\0\0\0"s, 0644, 0x22},  // attribute not valid: the text
      {"\0\0\5\0\5\0\0\0\x10\0\0\0\x02\0\0\0"s, 0444, 0x21},      // neither readable: write bit
      {"\0\0\5\0\4\0\0\0\x11\0\0\0\x02\0\0\0"s, 0644, 0x20},      // level differs from version
      {"\0\0\5\0\5\0\0\0\x11\0"s, 0444, 0x21},                           // cut short
      {"\0\0\6\0\6\0\0\0\x11\0\0\0\x02\0\0\0"s, 0644, 0x20},      // unknown version
      {"junk", 0444, 0x21},                   // not an attribute: write bit
      {"0x", 0644, 0x20},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    std::string name = "F" + std::to_string(row) + ".TXT";
    dir_.write(name, "x");
    if (c.value == layer) {
      ASSERT_EQ(dos::set_attr("D:\\" + name, static_cast<uint8_t>(c.layer_attr)), 0);
    } else if (c.value != none) {
      ASSERT_EQ(setxattr(dir_.at(name).c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0), 0);
    }
    ASSERT_EQ(chmod(dir_.at(name).c_str(), c.mode), 0);
    uint8_t attr = 0;
    ASSERT_EQ(dos::get_attr("D:\\" + name, &attr), 0);
    EXPECT_EQ(attr, c.attr);
    // Read-only as read is what the layer enforces.
    dos::Handle h;
    int err = dos::open("D:\\" + name, dos::kAccessWrite, &h);
    if (c.attr & 0x01) {
      EXPECT_EQ(err, dos::kAccessDenied);
    } else {
      ASSERT_EQ(err, 0);
      dos::close(h);
    }
  }
}

// Setting attributes writes the text form and keeps the write bits in step,
// also over Samba's binary form and over a mode Samba left behind.
TEST_F(DosLayerTest, SettingAttributesKeepsTheWriteBitInStep) {
  struct Case {
    mode_t before;  // host permission bits before
    uint8_t attr;   // attributes set
    const char* stored;
    mode_t after;
  } cases[] = {
      {0444, 0x20, "0x20", 0644},  // read-only cleared: the owner may write again
      {0664, 0x01, "0x1", 0444},   // read-only set: every write bit cleared
      {0600, 0x03, "0x3", 0400},
      {0640, 0x22, "0x22", 0640},  // nothing to change in the mode
  };
  using namespace std::string_literals;
  const std::string v5 = "\0\0\5\0\5\0\0\0\x11\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0"s;
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    std::string name = "S" + std::to_string(row) + ".TXT";
    dir_.write(name, "x");
    ASSERT_EQ(setxattr(dir_.at(name).c_str(), "user.DOSATTRIB", v5.data(), v5.size(), 0), 0);
    ASSERT_EQ(chmod(dir_.at(name).c_str(), c.before), 0);
    ASSERT_EQ(dos::set_attr("D:\\" + name, c.attr), 0);
    char raw[32] = {};
    ssize_t n = getxattr(dir_.at(name).c_str(), "user.DOSATTRIB", raw, sizeof raw - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(raw, static_cast<std::size_t>(n)), c.stored);
    struct stat st;
    ASSERT_EQ(stat(dir_.at(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
  }
}

// A file made writable through Samba keeps the mode it had; opening it for
// writing gives the owner the write bit back first, so the layer works for
// users other than root too.
TEST_F(DosLayerTest, FileMadeWritableThroughSambaOpensForWriting) {
  using namespace std::string_literals;
  const std::string v5 = "\0\0\5\0\5\0\0\0\x11\0\0\0\x20\0\0\0\0\0\0\0\0\0\0\0"s;
  dir_.write("F.TXT", "old");
  ASSERT_EQ(setxattr(dir_.at("F.TXT").c_str(), "user.DOSATTRIB", v5.data(), v5.size(), 0), 0);
  ASSERT_EQ(chmod(dir_.at("F.TXT").c_str(), 0444), 0);
  dos::Handle h;
  ASSERT_EQ(dos::create("D:\\F.TXT", 0, &h), 0);
  dos::close(h);
  struct stat st;
  ASSERT_EQ(stat(dir_.at("F.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(dir_.read("F.TXT"), "");
}

TEST_F(DosLayerTest, ReadOnlyIsEnforcedEvenForRoot) {
  dir_.write("RO.TXT", "keep");
  qntest::set_dos_attr(dir_.at("RO.TXT"), 0x01);
  dos::Handle h;
  EXPECT_EQ(dos::remove("D:\\RO.TXT"), dos::kAccessDenied);
  EXPECT_EQ(dos::create("D:\\RO.TXT", 0, &h), dos::kAccessDenied);
  EXPECT_EQ(dos::open("D:\\RO.TXT", dos::kAccessWrite, &h), dos::kAccessDenied);
  EXPECT_EQ(dos::create_work_file("D:\\RO.TXT", &h), dos::kAccessDenied);
  EXPECT_EQ(dir_.read("RO.TXT"), "keep");
  // A directory is no file.
  dir_.mkdir("DIR");
  EXPECT_EQ(dos::open("D:\\DIR", dos::kAccessRead, &h), dos::kAccessDenied);
  EXPECT_EQ(dos::remove("D:\\DIR"), dos::kAccessDenied);
  EXPECT_EQ(dos::remove("D:\\GONE.TXT"), dos::kFileNotFound);
  EXPECT_EQ(dos::remove("D:\\NODIR\\GONE.TXT"), dos::kPathNotFound);
}

TEST_F(DosLayerTest, DateAndTimeWordsAreLocalTime) {
  dir_.write("F.TXT", "");
  struct Case {
    int y, mo, d, h, mi, s;
    uint16_t date, time;
  } cases[] = {
      {1999, 12, 31, 23, 59, 59, (19 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // odd second down
      {2000, 1, 1, 0, 0, 0, (20 << 9) | (1 << 5) | 1, 0},
      {1970, 6, 1, 12, 0, 0, (1 << 5) | 1, 0},  // before 1980: its first second
  };
  for (const auto& c : cases) {
    qntest::set_mtime(dir_.at("F.TXT"), c.y, c.mo, c.d, c.h, c.mi, c.s);
    dos::Handle h;
    ASSERT_EQ(dos::open("D:\\F.TXT", 0, &h), 0);
    uint16_t time = 0, date = 0;
    ASSERT_EQ(dos::get_file_time(h, &time, &date), 0);
    dos::close(h);
    EXPECT_EQ(date, c.date) << c.y;
    EXPECT_EQ(time, c.time) << c.y;
  }
  setenv("TZ", "EST5", 1);  // another zone: the same host time reads 5 hours earlier
  tzset();
  qntest::set_mtime(dir_.at("F.TXT"), 2001, 3, 4, 10, 20, 30);
  dos::Handle h;
  ASSERT_EQ(dos::open("D:\\F.TXT", 2, &h), 0);
  ASSERT_EQ(dos::set_file_time(h, (5 << 11) | (6 << 5) | 7, (21 << 9) | (3 << 5) | 4), 0);
  dos::close(h);
  EXPECT_EQ(qntest::mtime_text(dir_.at("F.TXT")), "2001-03-04 05:06:14");
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST_F(DosLayerTest, WorkFilesReplaceOnlyWhenCommitted) {
  dir_.write("T.TXT", "old");
  dos::Handle h;
  std::size_t n;
  ASSERT_EQ(dos::create_work_file("D:\\T.TXT", &h), 0);
  ASSERT_EQ(dos::write(h, "new", 3, &n), 0);
  EXPECT_EQ(search("D:\\*.*", 0x27), std::vector<std::string>{"T.TXT"});  // the work file is invisible
  dos::discard_work_file(h);
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"T.TXT"});
  EXPECT_EQ(dir_.read("T.TXT"), "old");

  ASSERT_EQ(dos::create_work_file("D:\\T.TXT", &h), 0);
  ASSERT_EQ(dos::write(h, "new", 3, &n), 0);
  ASSERT_EQ(dos::commit_work_file(h, "D:\\T.TXT"), 0);
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"T.TXT"});
  EXPECT_EQ(dir_.read("T.TXT"), "new");
  EXPECT_EQ(qntest::dos_attr(dir_.at("T.TXT")), 0x20);
  EXPECT_TRUE(dos::same_file("D:\\T.TXT", "D:\\t.txt"));
  EXPECT_FALSE(dos::same_file("D:\\T.TXT", "D:\\U.TXT"));
}

// A work file is ours by its name and alive while its writer holds the lock
// on it. The first file a program writes into a directory removes the work
// files there that nobody holds (their writer was killed); held ones, and
// host files that only look alike, stay.
TEST_F(DosLayerTest, WorkFilesOfAGoneWriterAreRemovedByTheNextWrite) {
  struct Case {
    const char* what;
    const char* target;  // written in the directory holding the files below
    bool created_as_work_file;
  } cases[] = {
      {"a work file", "D:\\ONE\\T.TXT", true},
      {"a plain create", "D:\\TWO\\T.TXT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = std::string(c.target).substr(3, 3);
    dir_.write(sub + "/.qnwork-0123456789abcdef", "left by a killed copy");
    dir_.write(sub + "/.qnwork-fedcba9876543210", "being written");
    // Host files of the user, of names near the work files' form.
    const std::vector<std::string> users = {
        ".profile", ".qnwork-0123456789ABCDEF", ".qnwork-0123456789abcde", ".qnwork-0123456789abcdef0",
        ".qnwork-1", ".qnwork-notes", ".qnworkshop", "qnwork-0123456789abcdef"};
    for (const std::string& u : users) dir_.write(sub + "/" + u, "a host file of the user");
    // Another open of the file holds the lock: its writer is alive.
    int alive = ::open(dir_.at(sub + "/.qnwork-fedcba9876543210").c_str(), O_RDONLY);
    ASSERT_GE(alive, 0);
    ASSERT_EQ(dos::file_system().lock_exclusive(dos::HostFile{alive}), dos::kErrNone);
    dos::Handle h;
    std::size_t n;
    if (c.created_as_work_file) {
      ASSERT_EQ(dos::create_work_file(c.target, &h), 0);
      // While it is written, the new work file is held too.
      std::vector<std::string> names;
      for (const std::string& entry : dir_.list(sub)) {
        if (std::find(users.begin(), users.end(), entry) == users.end()) names.push_back(entry);
      }
      ASSERT_EQ(names.size(), 2u);
      const std::string work = names[0] == ".qnwork-fedcba9876543210" ? names[1] : names[0];
      EXPECT_TRUE(dos::is_work_file_name(work)) << work;
      int probe = ::open(dir_.at(sub + "/" + work).c_str(), O_RDONLY);
      EXPECT_EQ(dos::file_system().lock_exclusive(dos::HostFile{probe}), dos::kErrWouldBlock);
      ::close(probe);
      ASSERT_EQ(dos::write(h, "new", 3, &n), 0);
      ASSERT_EQ(dos::commit_work_file(h, c.target), 0);
    } else {
      ASSERT_EQ(dos::create(c.target, 0, &h), 0);
      ASSERT_EQ(dos::close(h), 0);
    }
    std::vector<std::string> left = users;
    left.push_back(".qnwork-fedcba9876543210");
    left.push_back("T.TXT");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir_.list(sub), left);
    ::close(alive);
  }
}

TEST_F(DosLayerTest, SearchSurvivesDeletionsAndLeavesTheRestOfTheRecord) {
  for (const char* n : {"A", "B", "C", "D"}) dir_.write(n, n);
  uint8_t record[dos::kSearchRecordSize];
  std::memset(record, ' ', sizeof record);
  std::vector<std::string> seen;
  for (int err = dos::find_first("D:\\*.*", 0x27, record); err == 0; err = dos::find_next(record)) {
    seen.emplace_back(reinterpret_cast<const char*>(record + 30));
    ASSERT_EQ(dos::remove("D:\\" + seen.back()), 0);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_TRUE(dir_.list().empty());
  for (int i = 43; i < 64; ++i) EXPECT_EQ(record[i], ' ') << i;
  // A record that holds no search ends at once.
  std::memset(record, ' ', sizeof record);
  EXPECT_EQ(dos::find_next(record), dos::kNoMoreFiles);
}

// Setting the attributes of the file a search has just found takes what the
// search read of them, unless anything between could have changed them: a
// write through the layer, or a program it ran.
TEST_F(DosLayerTest, AttributesReadBySearchServeOnlyUntilTheFileMayHaveChanged) {
  const struct {
    const char* what;
    std::function<void()> between;
    uint8_t after;  // what set_attr(0) leaves
  } cases[] = {
      {"nothing between", [] {}, 0x00},
      {"the file created anew", [] {
         dos::Handle h = 0;
         ASSERT_EQ(dos::create("D:\\A.TXT", dos::kAttrHidden, &h), 0);
         ASSERT_EQ(dos::close(h), 0);
       }, 0x00},
      {"its attributes set", [] { ASSERT_EQ(dos::set_attr("D:\\A.TXT", dos::kAttrSystem), 0); }, 0x00},
      // The program changes them (here the test, for the one it cannot start).
      {"a program run", [this] {
         qntest::set_dos_attr(dir_.at("A.TXT"), 0x21);
         int status = 0;
         dos::run_program(dir_.at("NO-SUCH-PROGRAM"), {"NO-SUCH-PROGRAM"}, &status);
       }, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("A.TXT", "a");
    qntest::set_dos_attr(dir_.at("A.TXT"), 0x00);
    uint8_t record[dos::kSearchRecordSize];
    ASSERT_EQ(dos::find_first("D:\\*.TXT", 0x27, record), 0);
    EXPECT_EQ(record[21], 0x00);
    c.between();
    ASSERT_EQ(dos::set_attr("D:\\A.TXT", 0), 0);
    EXPECT_EQ(qntest::dos_attr(dir_.at("A.TXT")), c.after);
  }
}

// The attributes of a file a search has just found are written without
// reading them again, but its mode is read afresh: a write bit taken away
// meanwhile is given back, as the caller asked for no read-only.
TEST_F(DosLayerTest, AttributesOfAFoundFileAreWrittenWithTheWriteBitAsItIsNow) {
  const struct {
    const char* what;
    uint8_t before;
    bool take_write_bit;  // between the find and the write, behind the layer
    uint8_t after;        // what set_attr(0) leaves
  } cases[] = {
      {"hidden and writable", 0x02, false, 0x00},
      {"hidden, its write bit taken away meanwhile", 0x02, true, 0x00},
      {"read-only", 0x01, false, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("A.TXT", "a");
    qntest::set_dos_attr(dir_.at("A.TXT"), c.before);
    uint8_t record[dos::kSearchRecordSize];
    ASSERT_EQ(dos::find_first("D:\\*.TXT", 0x27, record), 0);
    EXPECT_EQ(record[21], c.before);
    if (c.take_write_bit) {
      ASSERT_EQ(::chmod(dir_.at("A.TXT").c_str(), 0444), 0);
    }
    ASSERT_EQ(dos::set_attr("D:\\A.TXT", 0), 0);
    EXPECT_EQ(qntest::dos_attr(dir_.at("A.TXT")), c.after);
    ::chmod(dir_.at("A.TXT").c_str(), 0644);
  }
}

// A host that cannot tell an entry's type while the directory is read
// (it says "ask stat"): an entry gone meanwhile is left out, but one whose
// status the host fails to read fails the search, never passed over as if
// it were not there.
class UntypedListing : public qntest::ProxyHost {
 public:
  explicit UntypedListing(dos::HostError fail) : fail_(fail) {}
  dos::HostError read_dir(const std::string& p, std::vector<dos::HostDirEntry>* e) override {
    dos::HostError err = inner_files_.read_dir(p, e);
    for (auto& entry : *e) entry.type = dos::HostStat::Type::kOther;
    return err;
  }
  dos::HostError stat(const std::string& p, dos::HostStat* st) override {
    if (p.size() >= 5 && p.compare(p.size() - 5, 5, "B.TXT") == 0) return fail_;
    return inner_files_.stat(p, st);
  }

 private:
  dos::HostError fail_;
};

TEST_F(DosLayerTest, AnEntryTheHostCannotTellFailsTheSearch) {
  dir_.write("A.TXT", "a");
  dir_.write("B.TXT", "b");
  const struct {
    dos::HostError stat_error;
    std::vector<std::string> found;
    bool fails;  // the search ends with an error, not "no more files"
  } cases[] = {
      {dos::kErrNotFound, {"A.TXT"}, false},  // gone meanwhile
      {dos::kErrIo, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dos::error_text(c.stat_error));
    UntypedListing host(c.stat_error);
    qntest::HostScope scope(&host);
    std::vector<std::string> found;
    uint8_t record[dos::kSearchRecordSize];
    int err = dos::find_first("D:\\*.TXT", 0x27, record);
    for (; err == 0; err = dos::find_next(record)) found.emplace_back(reinterpret_cast<const char*>(record + 30));
    EXPECT_EQ(found, c.found);
    EXPECT_NE(err, 0);
    EXPECT_EQ(err != dos::kNoMoreFiles, c.fails) << err;
  }
}

TEST_F(DosLayerTest, AnyNumberOfSearchesMayBeUnderWay) {
  for (int i = 0; i < 150; ++i) dir_.write("F" + std::to_string(1000 + i), "");
  uint8_t outer[dos::kSearchRecordSize];
  std::memset(outer, ' ', sizeof outer);
  int found = 0;
  for (int err = dos::find_first("D:\\*.*", 0x27, outer); err == 0; err = dos::find_next(outer)) {
    ++found;
    // Each step starts searches of its own; the outer one goes on regardless.
    for (int k = 0; k < 3; ++k) {
      uint8_t inner[dos::kSearchRecordSize];
      ASSERT_EQ(dos::find_first("D:\\" + std::string(reinterpret_cast<const char*>(outer + 30)), 0x27, inner), 0);
      EXPECT_EQ(dos::find_next(inner), dos::kNoMoreFiles);
    }
  }
  EXPECT_EQ(found, 150);
  // Exact names and fixed prefixes find just their matches.
  EXPECT_EQ(search("D:\\F1149", 0x27), std::vector<std::string>{"F1149"});
  EXPECT_EQ(search("D:\\F114?", 0x27).size(), 10u);
  EXPECT_TRUE(search("D:\\F2*", 0x27).empty());
}

// Faults and fakes under the layer through the host seam.
class ScriptedKeys : public qntest::ProxyHost {
 public:
  explicit ScriptedKeys(std::deque<std::string> chunks) : ProxyHost(), chunks_(std::move(chunks)) {}
  bool keyboard_is_terminal() override { return true; }
  void keyboard_raw(bool) override {}
  int key_bytes(char* b, std::size_t n, int) override {
    if (chunks_.empty()) return -1;
    std::string c = chunks_.front();
    chunks_.pop_front();
    std::size_t k = std::min(n, c.size());
    std::memcpy(b, c.data(), k);
    return static_cast<int>(k);
  }

 private:
  std::deque<std::string> chunks_;
};

TEST(DosKeyboard, ExtendedKeysBecomeNulAndScanCode) {
  // Each chunk is what one read of the terminal delivers.
  ScriptedKeys keys({"a", "\x1bOP", "\x1b[15~", "\x1b[A", "\r", "\x1b", "\x1b[", "24~", "\x1b[1;5H"});
  qntest::Installed previous = qntest::set_host(&keys);
  std::vector<std::string> got;
  for (int i = 0; i < 8; ++i) got.push_back(dos::key_read(dos::KeyWait::kWait).text);
  dos::Key last = dos::key_read(dos::KeyWait::kWait);
  qntest::set_host(previous);
  using namespace std::string_literals;
  EXPECT_EQ(got, (std::vector<std::string>{"a", "\0\x3B"s, "\0\x3F"s, "\0\x48"s, "\r", "\x1b", "\0\x86"s,
                                           "\0\x47"s}));
  EXPECT_TRUE(last.end_of_input);
}

// Counts the host's work: every call, and every entry a directory read
// hands over (reading a directory costs its size).
class CountingHost : public qntest::ProxyHost {
 public:
  CountingHost() : ProxyHost() {}
  dos::HostError stat(const std::string& p, dos::HostStat* st) override {
    ++work;
    return inner_files_.stat(p, st);
  }
  dos::HostError read_dir(const std::string& p, std::vector<dos::HostDirEntry>* e) override {
    dos::HostError err = inner_files_.read_dir(p, e);
    work += 1 + static_cast<long>(e->size());
    return err;
  }
  dos::HostError open(const std::string& p, dos::OpenMode mode, dos::HostFile* fd) override {
    ++work;
    return inner_files_.open(p, mode, fd);
  }
  dos::HostError close(dos::HostFile fd) override {
    ++work;
    return inner_files_.close(fd);
  }
  dos::HostError get_attributes(const std::string& p, const dos::HostStat& st, uint8_t* a, bool* h) override {
    ++work;
    return inner_files_.get_attributes(p, st, a, h);
  }
  std::string getenv(const std::string& n) override {
    ++work;
    return inner_process_.getenv(n);
  }
  dos::HostError getcwd(std::string* c) override {
    ++work;
    return inner_process_.getcwd(c);
  }
  long work = 0;
};

// A directory walked, each file opened once by name and searched for by its
// exact name (as deleting by pattern does): ten times the files cost at most
// ten times the host's work, never a scan of the directory per name.
TEST_F(DosLayerTest, SearchingAndOpeningEveryFileIsLinear) {
  auto make = [&](const std::string& sub, int count) {
    dir_.mkdir(sub);
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/F%07d.DAT", i);
      int fd = ::open((dir_.at(sub) + name).c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  };
  auto walk = [&](const std::string& sub) {
    dos::forget_directory_cache();
    CountingHost counting;
    qntest::Installed previous = qntest::set_host(&counting);
    uint8_t record[dos::kSearchRecordSize];
    std::memset(record, ' ', sizeof record);
    std::size_t count = 0;
    for (int err = dos::find_first("D:\\" + sub + "\\*.*", 0x27, record); err == 0; err = dos::find_next(record)) {
      std::string name = "D:\\" + sub + "\\" + reinterpret_cast<const char*>(record + 30);
      dos::Handle h;
      EXPECT_EQ(dos::open(name, 0, &h), 0);
      dos::close(h);
      uint8_t single[dos::kSearchRecordSize];
      EXPECT_EQ(dos::find_first(name, 0x27, single), 0);
      ++count;
    }
    qntest::set_host(previous);
    return std::make_pair(count, counting.work);
  };
  make("SMALL", 300);
  make("LARGE", 3000);
  auto [small_count, small_work] = walk("SMALL");
  auto [large_count, large_work] = walk("LARGE");
  EXPECT_EQ(small_count, 300u);
  EXPECT_EQ(large_count, 3000u);
  EXPECT_LE(large_work, 10 * small_work) << "300 files: " << small_work << ", 3,000 files: " << large_work;
}

// A directory looked up once is looked at again on every later name in it:
// what stands at its path now decides, never what stood there before.
TEST_F(DosLayerTest, DirectoryResolvedBeforeIsLookedAtAgain) {
  struct Case {
    const char* what;
    void (*change)(const TempDir& drive, const TempDir& outside);
    int attr_error;         // what clearing D:\A\X.TXT's attributes then gives
    const char* now_there;  // the host file that must then hold attribute 0, if any
  };
  const Case cases[] = {
      {"renamed away, a link to another tree in its place",
       [](const TempDir& d, const TempDir& o) {
         ASSERT_EQ(rename(d.at("A").c_str(), d.at("GONE").c_str()), 0);
         ASSERT_EQ(symlink(o.path().c_str(), d.at("A").c_str()), 0);
       },
       3, nullptr},
      {"renamed away, a new directory in its place",
       [](const TempDir& d, const TempDir&) {
         ASSERT_EQ(rename(d.at("A").c_str(), d.at("GONE").c_str()), 0);
         d.write("A/X.TXT", "new");
       },
       0, "A/X.TXT"},
      {"renamed away, nothing in its place",
       [](const TempDir& d, const TempDir&) { ASSERT_EQ(rename(d.at("A").c_str(), d.at("GONE").c_str()), 0); }, 3,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive, outside;
    setenv("DOS_DRIVE_D", drive.path().c_str(), 1);
    dos::forget_directory_cache();
    drive.write("A/X.TXT", "x");
    outside.write("X.TXT", "outside");
    qntest::set_dos_attr(outside.at("X.TXT"), dos::kAttrReadOnly | dos::kAttrArchive);
    ASSERT_EQ(dos::set_attr("D:\\A\\X.TXT", dos::kAttrArchive), 0);
    c.change(drive, outside);
    EXPECT_EQ(dos::set_attr("D:\\A\\X.TXT", 0), c.attr_error);
    EXPECT_EQ(qntest::dos_attr(outside.at("X.TXT")), dos::kAttrReadOnly | dos::kAttrArchive);
    EXPECT_EQ(qntest::dos_attr(drive.at("GONE/X.TXT")), dos::kAttrArchive);
    if (c.now_there) {
      EXPECT_EQ(qntest::dos_attr(drive.at(c.now_there)), 0);
    }
  }
}

// A search that takes names only answers from the directory's listing: after
// the first step it asks the host nothing, whatever the number of entries.
TEST_F(DosLayerTest, SearchByNamesOnlyAsksTheHostNothingPerEntry) {
  dir_.write("B.TXT", "bb");
  dir_.write("A.TXT", "a");
  dir_.mkdir("SUB");
  dir_.write("long name.txt", "x");
  CountingHost counting;
  qntest::Installed previous = qntest::set_host(&counting);
  uint8_t record[dos::kSearchRecordSize];
  std::memset(record, ' ', sizeof record);
  std::vector<std::string> seen;
  int err = dos::find_first("D:\\*.*", 0x37 | dos::kSearchNoAttributes | dos::kSearchNamesOnly, record);
  long after_first = counting.work;
  for (; err == 0; err = dos::find_next(record)) {
    std::string name = reinterpret_cast<const char*>(record + 30);
    // The directory bit alone; no time, date or size.
    seen.push_back(name + " " + std::to_string(record[21]) + " " +
                   std::to_string(record[22] | record[23] | record[24] | record[25] | record[26] | record[27] |
                                  record[28] | record[29]));
  }
  qntest::set_host(previous);
  EXPECT_EQ(err, dos::kNoMoreFiles);
  EXPECT_EQ(seen, (std::vector<std::string>{"A.TXT 0 0", "B.TXT 0 0", "SUB 16 0"}));
  EXPECT_EQ(counting.work, after_first);
  // Without the directory bit in the mask, directories stay out.
  EXPECT_EQ(search("D:\\*.*", 0x27 | dos::kSearchNoAttributes | dos::kSearchNamesOnly),
            (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

}  // namespace

namespace {

// A directory the layer removed is gone for every later name: no lookup
// finds it through what was read of its parent before, and its name can be
// taken by a file at once.
TEST_F(DosLayerTest, DirectoryRemovedIsGoneAtOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> host_dirs;  // made on the host first, outermost first
    std::vector<std::string> made;       // made through the layer
    std::vector<std::string> looked_at;  // searched before the removal
    std::vector<std::string> removed;    // removed through the layer, in order
  };
  const Case cases[] = {
      {"made and removed by the layer", {}, {"D:\\SUB"}, {"D:\\SUB\\*.*", "D:\\*.*"}, {"D:\\SUB"}},
      {"host names in lower case, found through the parent's listing",
       {"sub", "sub/in"},
       {},
       {"D:\\SUB\\IN\\*.*", "D:\\SUB\\*.*"},
       {"D:\\SUB\\IN", "D:\\SUB"}},
      {"relative names from the drive's root", {}, {"SUB", "SUB\\IN"}, {"SUB\\IN\\*.*", "sub\\*.*"}, {"SUB\\IN", "SUB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive;
    setenv("DOS_DRIVE_D", drive.path().c_str(), 1);
    ASSERT_EQ(chdir(drive.path().c_str()), 0);
    dos::forget_directory_cache();
    for (const auto& d : c.host_dirs) drive.mkdir(d);
    for (const auto& d : c.made) ASSERT_EQ(dos::make_directory(d), 0);
    for (const auto& p : c.looked_at) {
      int err = -1;
      search(p, 0x37, &err);
      ASSERT_TRUE(err == 0 || err == dos::kFileNotFound || err == dos::kNoMoreFiles) << p << ": " << err;
    }
    for (const auto& d : c.removed) ASSERT_EQ(dos::remove_directory(d), 0) << d;

    for (const auto& d : c.removed) {
      SCOPED_TRACE(d);
      EXPECT_FALSE(dos::is_directory(d));
      int err = 0;
      EXPECT_TRUE(search(d + "\\*.*", 0x37, &err).empty());
      EXPECT_EQ(err, dos::kPathNotFound);
      dos::Handle h = 0;
      EXPECT_EQ(dos::create(d + "\\X.TXT", 0, &h), dos::kPathNotFound);
      EXPECT_EQ(dos::change_directory(d), dos::kPathNotFound);
    }
    // The outermost name is free for a file.
    const std::string& outer = c.removed.back();
    dos::Handle h = 0;
    ASSERT_EQ(dos::create(outer, 0, &h), 0);
    dos::close(h);
    uint8_t attr = 0xff;
    EXPECT_EQ(dos::get_attr(outer, &attr), 0);
    EXPECT_EQ(attr & dos::kAttrDirectory, 0);
    EXPECT_EQ(search("D:\\*.*", 0x37), (std::vector<std::string>{"SUB"}));
    struct stat st;
    ASSERT_EQ(::stat(drive.at("SUB").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(chdir("/"), 0);
  }
}


// What the layer shows of D:\X: each entry a search finds, with the bytes a
// file reads ("<DIR>" for a directory), and the number of host files that
// no search shows.
std::vector<std::string> shown_in_x() {
  std::vector<std::string> shown;
  uint8_t record[dos::kSearchRecordSize];
  std::memset(record, ' ', sizeof record);
  for (int err = dos::find_first("D:\\X\\*.*", 0x37, record); err == 0; err = dos::find_next(record)) {
    std::string name = reinterpret_cast<const char*>(record + 30);
    if (name == "." || name == "..") continue;
    std::string bytes = "<DIR>";
    dos::Handle h = 0;
    if (!(record[21] & dos::kAttrDirectory) && dos::open("D:\\X\\" + name, dos::kAccessRead, &h) == 0) {
      char buf[64];
      std::size_t n = 0;
      bytes = dos::read(h, buf, sizeof buf, &n) == 0 ? std::string(buf, n) : "<unreadable>";
      dos::close(h);
    }
    shown.push_back(name + "=" + bytes);
  }
  dos::InvisibleFiles invisible;
  EXPECT_EQ(dos::invisible_files("D:\\X\\*.*", &invisible), 0);
  shown.push_back("left out: " + std::to_string(invisible.count()));
  return shown;
}

int write_file(const std::string& name, const std::string& bytes) {
  dos::Handle h = 0;
  int err = dos::create(name, 0, &h);
  if (err) return err;
  std::size_t n = 0;
  err = dos::write(h, bytes.data(), bytes.size(), &n);
  dos::close(h);
  return err;
}

// A file system whose directories show no change in their look (time and
// size), as one with coarse times does within a tick: a listing cached by
// the layer is then right only through what the layer notes of its own
// changes.
class CoarseDirectoryTimes : public dos::ProxyFileSystem {
 public:
  CoarseDirectoryTimes() : ProxyFileSystem(dos::file_system()) {}
  dos::HostError stat(const std::string& p, dos::HostStat* st) override {
    dos::HostError err = inner_files_.stat(p, st);
    if (err == dos::kErrNone && st->type == dos::HostStat::Type::kDirectory) {
      st->mtime = dos::HostTime{};
      st->size = 0;
    }
    return err;
  }
};

// Files and directories the layer makes, deletes and renames show at once,
// through the listing of D:\X read before the change, exactly as a fresh
// read of the directory shows them; a DOS name that several host names fold
// to included.
TEST_F(DosLayerTest, ChangesOfTheLayerShowAsAFreshReadShowsThem) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> host_files;  // below X, made on the host
    void (*change)();
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"the upper-case one of two host names deleted: the other comes forward",
       {{"README.TXT", "upper"}, {"readme.txt", "lower"}},
       [] { ASSERT_EQ(dos::remove("D:\\X\\README.TXT"), 0); },
       {"README.TXT=lower", "left out: 0"}},
      {"the smaller of two mixed-case host names deleted: the larger comes forward",
       {{"ReadMe.txt", "2"}, {"readme.txt", "1"}, {"B.TXT", "b"}},
       [] { ASSERT_EQ(dos::remove("D:\\X\\readme.txt"), 0); },
       {"B.TXT=b", "README.TXT=1", "left out: 0"}},
      {"deleted and made again",
       {{"A.TXT", "old"}, {"B.TXT", "b"}},
       [] {
         ASSERT_EQ(dos::remove("D:\\X\\A.TXT"), 0);
         ASSERT_EQ(write_file("D:\\X\\a.txt", "new"), 0);
       },
       {"A.TXT=new", "B.TXT=b", "left out: 0"}},
      {"a lower-case host name deleted, its DOS name made again",
       {{"a.txt", "old"}},
       [] {
         ASSERT_EQ(dos::remove("D:\\X\\A.TXT"), 0);
         ASSERT_EQ(write_file("D:\\X\\A.TXT", "new"), 0);
       },
       {"A.TXT=new", "left out: 0"}},
      {"new names on both sides of an old one",
       {{"m.txt", "m"}},
       [] {
         ASSERT_EQ(write_file("D:\\X\\Z.TXT", "z"), 0);
         ASSERT_EQ(write_file("D:\\X\\A.TXT", "a"), 0);
       },
       {"A.TXT=a", "M.TXT=m", "Z.TXT=z", "left out: 0"}},
      {"made, then deleted",
       {{"B.TXT", "b"}},
       [] {
         ASSERT_EQ(write_file("D:\\X\\A.TXT", "a"), 0);
         ASSERT_EQ(dos::remove("D:\\X\\A.TXT"), 0);
       },
       {"B.TXT=b", "left out: 0"}},
      {"renamed",
       {{"a.txt", "a"}, {"B.TXT", "b"}},
       [] { ASSERT_EQ(dos::rename_file("D:\\X\\A.TXT", "D:\\X\\C.TXT"), 0); },
       {"B.TXT=b", "C.TXT=a", "left out: 0"}},
      {"a directory made, then used by a name in another case",
       {{"B.TXT", "b"}},
       [] {
         ASSERT_EQ(dos::make_directory("D:\\X\\SUB"), 0);
         ASSERT_EQ(write_file("D:\\X\\sub\\IN.TXT", "in"), 0);
       },
       {"B.TXT=b", "SUB=<DIR>", "left out: 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive;
    setenv("DOS_DRIVE_D", drive.path().c_str(), 1);
    dos::forget_directory_cache();
    drive.mkdir("X");
    for (const auto& [name, bytes] : c.host_files) drive.write("X/" + name, bytes);
    CoarseDirectoryTimes coarse;
    qntest::HostScope scope(&coarse, nullptr, nullptr);
    shown_in_x();  // the listing of X is read before the change
    c.change();
    EXPECT_EQ(shown_in_x(), c.shown);
    dos::forget_directory_cache();
    EXPECT_EQ(shown_in_x(), c.shown) << "read afresh";
  }
}

// A host that counts the reads of its current directory.
class CwdCountingHost : public dos::ProxyProcess {
 public:
  CwdCountingHost() : ProxyProcess(dos::process()) {}
  dos::HostError getcwd(std::string* c) override {
    ++reads;
    return inner_process_.getcwd(c);
  }
  int reads = 0;
};

// The current directory changes only through the layer: names relative to
// it cost no read of the host's current directory, and after a change of
// directory they are relative to the new one at once.
TEST_F(DosLayerTest, CurrentDirectoryIsReadOnceAndAgainAfterAChange) {
  dir_.write("TOP.TXT", "top");
  dir_.write("SUB/IN.TXT", "in");
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  CwdCountingHost counting;
  qntest::HostScope scope(nullptr, &counting, nullptr);
  auto found = [](const std::string& name) {
    dos::Handle h = 0;
    int err = dos::open(name, dos::kAccessRead, &h);
    if (err == 0) dos::close(h);
    return err == 0;
  };
  EXPECT_TRUE(found("TOP.TXT"));
  int after_first = counting.reads;
  for (const char* name : {"TOP.TXT", "SUB\\IN.TXT", "sub\\in.txt", ".\\TOP.TXT"}) EXPECT_TRUE(found(name)) << name;
  EXPECT_EQ(counting.reads, after_first);

  ASSERT_EQ(dos::change_directory("SUB"), 0);
  EXPECT_TRUE(found("IN.TXT"));
  EXPECT_FALSE(found("TOP.TXT"));
  EXPECT_TRUE(found("..\\TOP.TXT"));
  std::string path;
  ASSERT_EQ(dos::current_directory('D', &path), 0);
  EXPECT_EQ(path, "\\SUB");
  EXPECT_EQ(counting.reads, after_first + 1);
}

}  // namespace
