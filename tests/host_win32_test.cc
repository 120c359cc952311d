// The Windows host's file system: its paths, its calls on files and
// directories, DOS attributes as the file's own, drive letters, locks, and
// no call passing through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/win32_internal.h"
#include "tests/support/host.h"
#include "tests/support/testing.h"

namespace {

namespace fs = std::filesystem;
using dos::HostError;
using dos::HostFile;
using dos::HostStat;

// Every test reaches the host through this one object returned by dos::file_system.
dos::FileSystem& host() { return dos::file_system(); }

// Going through std::u8string makes fs::path read the bytes as UTF-8 rather than in the active
// code page, so the wide result suits the W calls below.
std::wstring wide(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end())).wstring();
}

// The temporary directory in the host's own form ("C:\...\qntest.x").
std::string host_dir(const qntest::TempDir& dir) {
  // EXPECT rather than ASSERT, since this helper returns a value; on failure it returns an empty
  // string, which makes the caller's later checks fail.
  std::string real;
  EXPECT_EQ(host().real_path(dir.path(), &real), dos::kErrNone);
  return real;
}

// ---- Paths -----------------------------------------------------------------

struct ChildCase {
  const char* dir;
  const char* name;
  const char* path;
};

// child_path adds a backslash only when the directory lacks one, so "C:\" plus "DIR" gives
// "C:\DIR". parent_path stops at a root: a drive root and a share root are their own parents, and
// a forward-slash input comes back with backslashes ("D:/dir/sub" gives "D:\dir").
TEST(Win32Paths, ChildAndParentPathsInTheWindowsForm) {
  const ChildCase children[] = {
      {"C:\\", "DIR", "C:\\DIR"},
      {"C:\\DIR", "FILE.TXT", "C:\\DIR\\FILE.TXT"},
      {"\\\\server\\share\\", "A", "\\\\server\\share\\A"},
      {"\\\\server\\share\\A", "B", "\\\\server\\share\\A\\B"},
  };
  for (const ChildCase& c : children) {
    EXPECT_EQ(host().child_path(c.dir, c.name), c.path) << c.dir << " + " << c.name;
  }
  const std::pair<const char*, const char*> parents[] = {
      {"C:\\", "C:\\"},
      {"C:\\DIR", "C:\\"},
      {"C:\\DIR\\SUB\\FILE", "C:\\DIR\\SUB"},
      {"D:/dir/sub", "D:\\dir"},
      {"\\\\server\\share\\A", "\\\\server\\share\\"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
  };
  for (const auto& [path, parent] : parents) EXPECT_EQ(host().parent_path(path), parent) << path;
}

struct BelowCase {
  const char* root;
  const char* path;
  bool below;
  std::vector<std::string> names;
};

// Matching is by whole components and ignores case, but the names come back spelled as in the
// path. "c:\dir" below "C:\" gives "dir", while "C:\Srv\Dx" is not below "C:\Srv\D".
TEST(Win32Paths, NamesBelowARootCompareWithoutRegardToCase) {
  const BelowCase cases[] = {
      {"C:\\", "C:\\", true, {}},
      {"C:\\", "C:\\Dir\\File", true, {"Dir", "File"}},
      {"C:\\", "c:\\dir", true, {"dir"}},
      {"C:\\Srv\\D", "c:\\SRV\\d\\x", true, {"x"}},
      {"C:\\Srv\\D", "C:\\Srv\\D", true, {}},
      {"C:\\Srv\\D", "C:/Srv/D/sub/f", true, {"sub", "f"}},
      {"C:\\Srv\\D", "C:\\Srv\\Dx", false, {}},
      {"C:\\Srv\\D", "C:\\Srv", false, {}},
      {"C:\\", "D:\\Dir", false, {}},
      {"\\\\Server\\Share\\", "\\\\server\\share\\A\\B", true, {"A", "B"}},
      {"\\\\server\\share\\", "\\\\server\\other\\A", false, {}},
      {"C:\\", "relative\\name", false, {}},
  };
  for (const BelowCase& c : cases) {
    // Preloading a stale entry proves names_below replaces the vector rather than appending to it;
    // the names are checked only for paths that are below.
    std::vector<std::string> names = {"left over"};
    EXPECT_EQ(host().names_below(c.root, c.path, &names), c.below) << c.root << " / " << c.path;
    if (c.below) {
      EXPECT_EQ(names, c.names) << c.root << " / " << c.path;
    }
  }
}

TEST(Win32Paths, PathsOfAnotherFormAreRefused) {
  // None of these is tidied into a usable path. Relative, drive-relative, trailing-separator, dot,
  // dot-dot, doubled-separator and empty paths are all refused as not found.
  for (const char* path : {"relative", "C:relative", "C:\\dir\\", "C:\\a\\..\\b", "C:\\a\\.\\b", "C:\\a\\\\b", ""}) {
    HostStat st;
    EXPECT_EQ(host().stat(path, &st), dos::kErrNotFound) << path;
  }
}

TEST(Win32Paths, RealPathIsCanonicalWithTheNamesAsStored) {
  qntest::TempDir dir;
  dir.write("Mixed/File.Txt", "x");
  std::string base = host_dir(dir);
  EXPECT_EQ(base.find('/'), std::string::npos) << base;
  std::string real;
  // The query uses forward slashes and the wrong case; the answer uses backslashes and the case
  // the names were created with.
  ASSERT_EQ(host().real_path(dir.path() + "/MIXED/file.txt", &real), dos::kErrNone);
  EXPECT_EQ(real, base + "\\Mixed\\File.Txt");
  // The first three characters of the real path are the drive root, such as "C:\".
  ASSERT_EQ(host().real_path(base.substr(0, 3), &real), dos::kErrNone);
  EXPECT_EQ(real, base.substr(0, 3)) << "a drive's root keeps its separator";
  EXPECT_EQ(host().real_path(dir.path() + "/missing", &real), dos::kErrNotFound);
}

// ---- Drives ----------------------------------------------------------------

// A process whose environment holds only the given variables.
struct FixedEnvironment : qntest::ProxyHost {
  std::map<std::string, std::string> vars;
  // An unset variable reads as an empty string, so the layer cannot tell it from one set to empty.
  std::string getenv(const std::string& name) override {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  }
};

// The first letter Windows has no drive for.
char missing_letter() {
  // Bit n of the GetLogicalDrives mask stands for letter 'A' + n, so 'F' tests bit 5. The scan
  // runs from D to Y and returns 0 when every one of those letters is taken, which the test then
  // asserts against.
  DWORD drives = GetLogicalDrives();
  for (char l = 'D'; l <= 'Y'; ++l) {
    if (!(drives & (DWORD{1} << (l - 'A')))) return l;
  }
  return 0;
}

TEST(Win32Drives, RealDrivesUnlessASettingMapsTheLetter) {
  qntest::TempDir dir;
  dir.write("IN.TXT", "x");
  const char missing = missing_letter();
  ASSERT_NE(missing, 0);
  const char real = host_dir(dir)[0];

  FixedEnvironment env;
  // With the empty environment installed, no DOS_DRIVE_ variable is set, so the default mapping
  // applies.
  qntest::HostScope scope(&env);
  // No setting: a letter is the real drive, or nothing.
  EXPECT_EQ(host().default_drive_root(real), std::string(1, real) + ":\\");
  EXPECT_EQ(host().default_drive_root(missing), "");
  EXPECT_TRUE(dos::drive_mapped(real));
  EXPECT_FALSE(dos::drive_mapped(missing));
  std::string root;
  EXPECT_TRUE(dos::drive_is_default_host_root(real, &root));
  EXPECT_EQ(root, std::string(1, real) + ":\\");
  uint8_t attr = 0;
  EXPECT_EQ(dos::get_attr(host_dir(dir) + "\\IN.TXT", &attr), dos::kOk) << "a real drive's path";

  // A setting maps a letter to a directory, also a real drive's letter.
  env.vars = {{std::string("DOS_DRIVE_") + missing, dir.path()}, {std::string("DOS_DRIVE_") + real, dir.path()}};
  // The cache is cleared after the environment changes, so the next lookups see the new mapping.
  // The second call clears what this test left behind for later tests.
  dos::forget_directory_cache();
  EXPECT_TRUE(dos::drive_mapped(missing));
  // Once a setting names the real drive's letter, that letter no longer counts as the host's
  // default root.
  EXPECT_FALSE(dos::drive_is_default_host_root(real));
  for (char letter : {missing, real}) {
    // Both letters now reach the temporary directory, so IN.TXT sits at each letter's root.
    EXPECT_EQ(dos::get_attr(std::string(1, letter) + ":\\IN.TXT", &attr), dos::kOk) << letter;
    EXPECT_EQ(attr & dos::kAttrDirectory, 0) << letter;
  }
  dos::forget_directory_cache();
}

// ---- Files -----------------------------------------------------------------

TEST(Win32Files, WrittenReadSoughtCutAndStatted) {
  qntest::TempDir dir;
  const std::string path = host().child_path(host_dir(dir), "DATA.BIN");
  HostFile f;
  // Create with exclusive succeeds only for a new name; the second open of the same path fails
  // with kErrExists.
  ASSERT_EQ(host().open(path, dos::kOpenBoth | dos::kOpenCreate | dos::kOpenExclusive, &f), dos::kErrNone);
  HostFile again;
  EXPECT_EQ(host().open(path, dos::kOpenBoth | dos::kOpenCreate | dos::kOpenExclusive, &again), dos::kErrExists);
  std::size_t n = 0;
  ASSERT_EQ(host().write(f, "hello world", 11, &n), dos::kErrNone);
  EXPECT_EQ(n, 11u);
  // Seeking to offset 6 skips "hello ", so the read returns the remaining "world".
  ASSERT_EQ(host().seek(f, 6), dos::kErrNone);
  char buf[16] = {};
  ASSERT_EQ(host().read(f, buf, sizeof buf, &n), dos::kErrNone);
  EXPECT_EQ(std::string(buf, n), "world");
  // At the end of the file a read still succeeds, with a count of 0.
  ASSERT_EQ(host().read(f, buf, sizeof buf, &n), dos::kErrNone);
  EXPECT_EQ(n, 0u) << "the end reads as nothing";
  // Cutting to 5 bytes leaves "hello", which both stat and the direct read of the file then
  // confirm.
  ASSERT_EQ(host().set_size(f, 5), dos::kErrNone);
  const dos::HostTime when{1700000000, 123456700};
  ASSERT_EQ(host().set_mtime(f, when), dos::kErrNone);
  ASSERT_EQ(host().flush(f), dos::kErrNone);
  HostStat by_handle, by_path;
  ASSERT_EQ(host().fstat(f, &by_handle), dos::kErrNone);
  ASSERT_EQ(host().close(f), dos::kErrNone);
  ASSERT_EQ(host().stat(path, &by_path), dos::kErrNone);
  EXPECT_EQ(by_path.type, HostStat::Type::kRegular);
  EXPECT_FALSE(by_path.link);
  EXPECT_TRUE(by_path.writable);
  EXPECT_EQ(by_path.size, 5);
  EXPECT_EQ(by_path.mtime, when);
  // The identity from the handle and the one from the path agree, so either can be compared
  // against the other.
  EXPECT_TRUE(by_path.id == by_handle.id);
  EXPECT_EQ(dir.read("DATA.BIN"), "hello");

  // Another case of the name is the same file; another file another one.
  HostStat upper, other;
  // A lookup with another case finds the same file identity.
  ASSERT_EQ(host().stat(host().child_path(host_dir(dir), "data.bin"), &upper), dos::kErrNone);
  EXPECT_TRUE(upper.id == by_path.id);
  dir.write("OTHER", "");
  ASSERT_EQ(host().stat(host().child_path(host_dir(dir), "OTHER"), &other), dos::kErrNone);
  EXPECT_FALSE(other.id == by_path.id);
}

TEST(Win32Files, TruncationAndAppendingKeepTheFileAndItsAttributes) {
  qntest::TempDir dir;
  dir.write("LOG.TXT", "old text");
  const std::string path = host().child_path(host_dir(dir), "LOG.TXT");
  // The file is hidden and archived before either open; the check after the truncating open shows
  // the hidden bit survived, so the file was opened in place rather than made anew.
  qntest::set_dos_attr(dir.at("LOG.TXT"), dos::kAttrHidden | dos::kAttrArchive);
  HostFile f;
  std::size_t n = 0;
  ASSERT_EQ(host().open(path, dos::kOpenWrite | dos::kOpenAppend, &f), dos::kErrNone);
  ASSERT_EQ(host().write(f, "+more", 5, &n), dos::kErrNone);
  ASSERT_EQ(host().close(f), dos::kErrNone);
  EXPECT_EQ(dir.read("LOG.TXT"), "old text+more");
  ASSERT_EQ(host().open(path, dos::kOpenWrite | dos::kOpenTruncate, &f), dos::kErrNone);
  ASSERT_EQ(host().write(f, "new", 3, &n), dos::kErrNone);
  ASSERT_EQ(host().close(f), dos::kErrNone);
  EXPECT_EQ(dir.read("LOG.TXT"), "new");
  EXPECT_EQ(qntest::dos_attr(dir.at("LOG.TXT")) & dos::kAttrHidden, dos::kAttrHidden);
}

struct OpenCase {
  const char* what;
  const char* name;  // below the directory holding FILE and DIR
  dos::OpenMode mode;
  HostError error;
};

TEST(Win32Files, OpensRefusedAsPosixRefusesThem) {
  qntest::TempDir dir;
  dir.write("FILE", "x");
  dir.mkdir("DIR");
  const OpenCase cases[] = {
      {"a missing file", "NONE", dos::kOpenRead, dos::kErrNotFound},
      {"a missing directory on the way", "NONE\\X", dos::kOpenRead, dos::kErrNotFound},
      {"a file as a directory on the way", "FILE\\X", dos::kOpenRead, dos::kErrNotFound},
      {"a directory for writing", "DIR", dos::kOpenWrite, dos::kErrIsDirectory},
      {"a file as a directory", "FILE", dos::kOpenRead | dos::kOpenDirectory, dos::kErrNotDirectory},
  };
  for (const OpenCase& c : cases) {
    HostFile f;
    // Each failure is looked up under the temporary directory; the row's text names the case when
    // the check fails.
    EXPECT_EQ(host().open(host_dir(dir) + "\\" + c.name, c.mode, &f), c.error) << c.what;
  }
  HostFile d;
  ASSERT_EQ(host().open(host_dir(dir) + "\\DIR", dos::kOpenRead | dos::kOpenDirectory, &d), dos::kErrNone);
  // Flushing a directory handle may either succeed or be unsupported; only other errors fail the
  // test.
  HostError flushed = host().flush(d);
  EXPECT_TRUE(flushed == dos::kErrNone || flushed == dos::kErrNotSupported) << dos::error_text(flushed);
  EXPECT_EQ(host().close(d), dos::kErrNone);
}

TEST(Win32Files, DirectoryEntriesWithTheirTypes) {
  qntest::TempDir dir;
  dir.write("A.TXT", "x");
  dir.write("Long Name.text", "x");
  dir.mkdir("SUB");
  std::vector<dos::HostDirEntry> entries;
  ASSERT_EQ(host().read_dir(host_dir(dir), &entries), dos::kErrNone);
  std::map<std::string, HostStat::Type> seen;
  // Keyed by name, so the order read_dir returns does not matter. Because the map must equal
  // exactly three entries, no "." or ".." entry may appear.
  for (const auto& e : entries) seen[e.name] = e.type;
  const std::map<std::string, HostStat::Type> expected = {{"A.TXT", HostStat::Type::kRegular},
                                                          {"Long Name.text", HostStat::Type::kRegular},
                                                          {"SUB", HostStat::Type::kDirectory}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(host().read_dir(host_dir(dir) + "\\A.TXT", &entries), dos::kErrNotDirectory);
  EXPECT_EQ(host().read_dir(host_dir(dir) + "\\NONE", &entries), dos::kErrNotFound);
}

TEST(Win32Files, RemovedMovedMadeAndUnmade) {
  qntest::TempDir dir;
  const std::string base = host_dir(dir);
  auto at = [&](const char* name) { return host().child_path(base, name); };
  dir.write("A", "a");
  dir.write("B", "b");
  ASSERT_EQ(host().mkdir(at("D")), dos::kErrNone);
  EXPECT_EQ(host().mkdir(at("D")), dos::kErrExists);
  // Moved into a directory, then over another file (replaced).
  ASSERT_EQ(host().rename(at("A"), at("D") + "\\A2"), dos::kErrNone);
  EXPECT_EQ(dir.read("D/A2"), "a");
  ASSERT_EQ(host().rename(at("D") + "\\A2", at("B")), dos::kErrNone);
  EXPECT_EQ(dir.read("B"), "a");
  EXPECT_EQ(host().rename(at("NONE"), at("X")), dos::kErrNotFound);
  // Each removal call refuses the wrong kind of entry: rmdir on a file gives kErrNotDirectory,
  // unlink on a directory gives kErrIsDirectory.
  EXPECT_EQ(host().rmdir(at("B")), dos::kErrNotDirectory);
  dir.write("D/KEEP", "");
  // A non-empty directory stays, with its contents, until KEEP is unlinked first.
  EXPECT_EQ(host().rmdir(at("D")), dos::kErrNotEmpty);
  EXPECT_TRUE(dir.exists("D/KEEP"));
  EXPECT_EQ(host().unlink(at("D")), dos::kErrIsDirectory);
  ASSERT_EQ(host().unlink(at("D") + "\\KEEP"), dos::kErrNone);
  ASSERT_EQ(host().rmdir(at("D")), dos::kErrNone);
  ASSERT_EQ(host().unlink(at("B")), dos::kErrNone);
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
  EXPECT_EQ(host().unlink(at("B")), dos::kErrNotFound);
}

TEST(Win32Files, ALongPathIsReached) {
  qntest::TempDir dir;
  std::string path = host_dir(dir);
  // Twelve components of 30 letters each, with their separators, add 372 characters to the base.
  // That passes the classic 260-character limit, which the check over 300 confirms.
  for (int i = 0; i < 12; ++i) {
    path = host().child_path(path, std::string(30, static_cast<char>('a' + i)));
    ASSERT_EQ(host().mkdir(path), dos::kErrNone) << path.size();
  }
  ASSERT_GT(path.size(), 300u);
  const std::string file = host().child_path(path, "F.TXT");
  HostFile f;
  ASSERT_EQ(host().open(file, dos::kOpenWrite | dos::kOpenCreate | dos::kOpenExclusive, &f), dos::kErrNone);
  ASSERT_EQ(host().close(f), dos::kErrNone);
  HostStat st;
  EXPECT_EQ(host().stat(file, &st), dos::kErrNone);
  EXPECT_EQ(host().unlink(file), dos::kErrNone);
}

TEST(Win32Files, ALockIsHeldAgainstOtherOpensUntilItsOpenCloses) {
  qntest::TempDir dir;
  dir.write("WORK", "data");
  const std::string path = host().child_path(host_dir(dir), "WORK");
  HostFile a, b;
  ASSERT_EQ(host().open(path, dos::kOpenBoth, &a), dos::kErrNone);
  ASSERT_EQ(host().open(path, dos::kOpenRead, &b), dos::kErrNone);
  ASSERT_EQ(host().lock_exclusive(a), dos::kErrNone);
  // The second lock attempt fails at once with kErrWouldBlock rather than waiting for the first.
  EXPECT_EQ(host().lock_exclusive(b), dos::kErrWouldBlock);
  // The lock keeps nobody from the file's bytes.
  char buf[8];
  std::size_t n = 0;
  // While a holds the lock, b can still read the file's bytes.
  ASSERT_EQ(host().read(b, buf, sizeof buf, &n), dos::kErrNone);
  EXPECT_EQ(std::string(buf, n), "data");
  ASSERT_EQ(host().write(a, "more", 4, &n), dos::kErrNone);
  ASSERT_EQ(host().close(a), dos::kErrNone);
  // Closing a releases its lock, so b's attempt now succeeds.
  EXPECT_EQ(host().lock_exclusive(b), dos::kErrNone);
  EXPECT_EQ(host().close(b), dos::kErrNone);
}

TEST(Win32Files, AHeldWorkFileIsRemovedButNotAnotherThatTookItsName) {
  qntest::TempDir dir;
  const std::string base = host_dir(dir);
  const std::string work = host().child_path(base, "WORK.TMP"), moved = host().child_path(base, "KEPT");
  HostFile f, g;
  ASSERT_EQ(host().open(work, dos::kOpenBoth | dos::kOpenCreate | dos::kOpenExclusive, &f), dos::kErrNone);
  // Each held work file pairs a handle with the path it was opened under.
  host().hold_work_file(f, work);
  ASSERT_EQ(host().open(moved, dos::kOpenBoth | dos::kOpenCreate | dos::kOpenExclusive, &g), dos::kErrNone);
  host().hold_work_file(g, moved);
  // The second one was put in place, and another file took its name.
  ASSERT_EQ(host().rename(moved, host().child_path(base, "TARGET")), dos::kErrNone);
  dir.write("KEPT", "another file");
  // Only WORK.TMP, still named as when it was held, is removed. The renamed file survives as
  // TARGET, and the new file that took the name KEPT is left alone. Both handles can still be
  // closed afterwards.
  dos::win32::remove_work_files_now();  // as the Ctrl-C handler does
  ASSERT_EQ(host().close(f), dos::kErrNone);
  ASSERT_EQ(host().close(g), dos::kErrNone);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"KEPT", "TARGET"}));
}

// As on POSIX, a name is removed or replaced whatever the file's read-only
// attribute says: the layer refuses read-only files itself where DOS would.
TEST(Win32Files, ReadOnlyFilesAreRemovedAndReplacedByTheHost) {
  qntest::TempDir dir;
  const std::string base = host_dir(dir);
  dir.write("GONE", "x");
  dir.write("MAP", "old map");
  dir.write("NEW", "new map");
  // The host removes GONE and replaces MAP despite their attributes; MAP was also hidden.
  qntest::set_dos_attr(dir.at("GONE"), dos::kAttrReadOnly);
  qntest::set_dos_attr(dir.at("MAP"), dos::kAttrReadOnly | dos::kAttrHidden);
  ASSERT_EQ(host().unlink(base + "\\GONE"), dos::kErrNone);
  ASSERT_EQ(host().rename(base + "\\NEW", base + "\\MAP"), dos::kErrNone);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"MAP"});
  EXPECT_EQ(dir.read("MAP"), "new map");
}

// ---- Attributes --------------------------------------------------------------

struct AttributeCase {
  // set is the value written; read is the value expected back, passed through qntest::shown_attr
  // before comparing.
  uint8_t set;
  uint8_t read;
};

TEST(Win32Attributes, TheFilesOwnAttributes) {
  qntest::TempDir dir;
  dir.write("F", "x");
  dir.mkdir("D");
  const std::string file = host().child_path(host_dir(dir), "F"), sub = host().child_path(host_dir(dir), "D");
  const AttributeCase cases[] = {
      {dos::kAttrReadOnly, dos::kAttrReadOnly},
      {dos::kAttrHidden | dos::kAttrSystem, dos::kAttrHidden | dos::kAttrSystem},
      {dos::kAttrArchive | dos::kAttrHidden, dos::kAttrArchive | dos::kAttrHidden},
      {dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive,
       dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive},
  };
  for (const AttributeCase& c : cases) {
    ASSERT_EQ(host().set_attributes(file, c.set, 0), dos::kErrNone) << int(c.set);
    HostStat st;
    ASSERT_EQ(host().stat(file, &st), dos::kErrNone);
    uint8_t attr = 0;
    bool held = false;
    // held is expected true after any of these sets.
    ASSERT_EQ(host().get_attributes(file, st, &attr, &held), dos::kErrNone);
    EXPECT_EQ(attr, qntest::shown_attr(c.read)) << int(c.set);
    EXPECT_TRUE(held);
    // stat's writable flag follows the read-only bit.
    EXPECT_EQ(st.writable, !(c.set & dos::kAttrReadOnly)) << int(c.set);
    // qntest::dos_attr reads the bits Windows itself stores, so the layer keeps no attributes of
    // its own apart from them.
    EXPECT_EQ(qntest::dos_attr(file), qntest::shown_attr(c.read)) << "as Windows has them";
  }
  HostStat st;
  ASSERT_EQ(host().stat(sub, &st), dos::kErrNone);
  EXPECT_EQ(st.type, HostStat::Type::kDirectory);
  ASSERT_EQ(host().set_attributes(sub, dos::kAttrHidden, 0), dos::kErrNone);
  uint8_t attr = 0;
  ASSERT_EQ(host().get_attributes(sub, st, &attr, nullptr), dos::kErrNone);
  // The archive bit is masked out because the test does not fix it for directories; only the
  // directory and hidden bits are checked.
  EXPECT_EQ(attr & ~dos::kAttrArchive, dos::kAttrDirectory | dos::kAttrHidden);
  // Writable again: read-only cleared, the rest kept.
  ASSERT_EQ(host().allow_writing(file), dos::kErrNone);
  // After the last case set all four bits, allow_writing leaves hidden and system, as shown_attr
  // gives them.
  EXPECT_EQ(qntest::dos_attr(file), qntest::shown_attr(dos::kAttrHidden | dos::kAttrSystem));
}

TEST(Win32Attributes, AttributesAlreadyHeldAreNotWrittenAgain) {
  qntest::TempDir dir;
  dir.write("F", "x");
  const std::string file = host().child_path(host_dir(dir), "F");
  ASSERT_EQ(host().set_attributes(file, dos::kAttrHidden | dos::kAttrArchive, 0), dos::kErrNone);
  HostStat before, after;
  ASSERT_EQ(host().stat(file, &before), dos::kErrNone);
  Sleep(20);  // the change time moves with any write; let a tick pass
  // Writing the attributes the file already has must not touch it, so the change time stays put.
  ASSERT_EQ(host().set_attributes(file, dos::kAttrHidden | dos::kAttrArchive, 0), dos::kErrNone);
  ASSERT_EQ(host().stat(file, &after), dos::kErrNone);
  EXPECT_EQ(after.ctime, before.ctime);
}

// The system's own attribute command, where there is one.
std::string attrib_program() {
  wchar_t system[MAX_PATH];
  // GetSystemDirectoryW returns the length without the terminator, so exactly n characters are
  // taken.
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  fs::path p = fs::path(std::wstring(system, n)) / L"attrib.exe";
  if (!fs::exists(p)) return {};
  const std::u8string name = p.u8string();
  // The path goes back as UTF-8 bytes in a std::string; an empty string means no such program, and
  // the test skips.
  return std::string(name.begin(), name.end());
}

TEST(Win32Attributes, AttributesSetByTheSystemsCommandAreRead) {
  const std::string attrib = attrib_program();
  if (attrib.empty()) GTEST_SKIP() << "this system has no attrib.exe";
  qntest::TempDir dir;
  dir.write("F.TXT", "x");
  qntest::RunOptions options;
  options.cwd = dir.path();
  // One attribute per call: Wine's command takes only the last of several.
  for (const char* set : {"+R", "+H"}) {
    auto made = qntest::run(attrib, {set, "F.TXT"}, options);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  uint8_t attr = 0;
  ASSERT_EQ(dos::get_attr(host_dir(dir) + "\\F.TXT", &attr), dos::kOk);
  EXPECT_EQ(attr & (dos::kAttrReadOnly | dos::kAttrHidden), dos::kAttrReadOnly | dos::kAttrHidden);
  // And what the layer sets, the command shows.
  ASSERT_EQ(dos::set_attr(host_dir(dir) + "\\F.TXT", dos::kAttrSystem), dos::kOk);
  auto result = qntest::run(attrib, {"F.TXT"}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  // The flag columns are taken as everything up to one character before the first colon, dropping
  // the drive letter: "A  S   C:\T\F.TXT" gives "A  S   ". Without a colon the flags are empty, so
  // the 'S' check fails and prints the output.
  const std::string flags = result.out.substr(0, result.out.find(':') == std::string::npos ? 0 : result.out.find(':') - 1);
  EXPECT_NE(flags.find('S'), std::string::npos) << result.out;
  EXPECT_EQ(flags.find('R'), std::string::npos) << result.out;
  EXPECT_EQ(flags.find('H'), std::string::npos) << result.out;
}

TEST(Win32Attributes, AReadOnlyFileIsNeitherWrittenNorDeleted) {
  qntest::TempDir dir;
  dir.write("RO.TXT", "keep");
  qntest::set_dos_attr(dir.at("RO.TXT"), dos::kAttrReadOnly);
  const std::string name = host_dir(dir) + "\\RO.TXT";
  dos::Handle h = 0;
  // The layer refuses these calls itself with kAccessDenied, even though the host's own unlink
  // would remove a read-only file; reading is still allowed, and the contents stay.
  EXPECT_EQ(dos::open(name, 1, &h), dos::kAccessDenied) << "for writing";
  EXPECT_EQ(dos::open(name, 2, &h), dos::kAccessDenied) << "for both";
  EXPECT_EQ(dos::create(name, 0, &h), dos::kAccessDenied);
  EXPECT_EQ(dos::remove(name), dos::kAccessDenied);
  ASSERT_EQ(dos::open(name, 0, &h), dos::kOk) << "for reading";
  dos::close(h);
  EXPECT_EQ(dir.read("RO.TXT"), "keep");
}

// ---- Links -------------------------------------------------------------------

// Makes `link` a junction (a directory link) to `target`; false where the
// host cannot make one (Wine).
bool make_junction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryW(wide(link).c_str(), nullptr)) return false;
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory, and FILE_FLAG_OPEN_REPARSE_POINT
  // opens the link itself rather than anything it points to.
  HANDLE h = CreateFileW(wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + wide(target);
  // REPARSE_DATA_BUFFER of a mount point: tag, length, reserved, then the
  // substitute name and an empty print name.
  struct {
    DWORD tag;
    WORD length;
    WORD reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
    wchar_t names[1024];
  } data{};
  data.tag = IO_REPARSE_TAG_MOUNT_POINT;
  data.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  data.print_offset = static_cast<WORD>(data.substitute_length + sizeof(wchar_t));
  std::copy(substitute.begin(), substitute.end(), data.names);
  data.length = static_cast<WORD>(8 + data.substitute_length + 2 * sizeof(wchar_t));
  DWORD got = 0;
  // The input size adds the 8 header bytes (tag, length, reserved) to the data length.
  BOOL made = DeviceIoControl(h, 0x000900a4 /* FSCTL_SET_REPARSE_POINT */, &data, 8 + data.length, nullptr, 0, &got,
                              nullptr);
  CloseHandle(h);
  // The empty directory is removed if the link could not be set, so a failed attempt leaves
  // nothing behind.
  if (!made) RemoveDirectoryW(wide(link).c_str());
  return made;
}

TEST(Win32Links, NothingPassesThroughAJunction) {
  qntest::TempDir dir, outside;
  outside.write("SECRET.TXT", "outside");
  const std::string base = host_dir(dir), link = base + "\\LINK";
  if (!make_junction(link, host_dir(outside))) {
    GTEST_SKIP() << "this host makes no junction (Wine does not)";
  }
  HostStat st;
  ASSERT_EQ(host().stat(link, &st), dos::kErrNone);
  // The junction is reported as a link of another type, not as a directory.
  EXPECT_EQ(st.type, HostStat::Type::kOther);
  EXPECT_TRUE(st.link);
  HostFile f;
  // Opening, statting, creating, unlinking, setting attributes, making directories and listing,
  // through the junction or on it, all fail with kErrLink.
  EXPECT_EQ(host().open(link, dos::kOpenRead | dos::kOpenDirectory, &f), dos::kErrLink);
  const std::string through = link + "\\SECRET.TXT";
  EXPECT_EQ(host().stat(through, &st), dos::kErrLink);
  EXPECT_EQ(host().open(through, dos::kOpenRead, &f), dos::kErrLink);
  EXPECT_EQ(host().open(link + "\\NEW.TXT", dos::kOpenWrite | dos::kOpenCreate | dos::kOpenExclusive, &f),
            dos::kErrLink);
  EXPECT_EQ(host().unlink(through), dos::kErrLink);
  EXPECT_EQ(host().set_attributes(through, dos::kAttrHidden, 0), dos::kErrLink);
  EXPECT_EQ(host().mkdir(link + "\\NEWDIR"), dos::kErrLink);
  std::vector<dos::HostDirEntry> entries;
  EXPECT_EQ(host().read_dir(link, &entries), dos::kErrLink);
  // The target directory still holds only its own file, unchanged.
  EXPECT_EQ(outside.list(), std::vector<std::string>{"SECRET.TXT"});
  EXPECT_EQ(outside.read("SECRET.TXT"), "outside");
  // The link itself is removed, never what it points to.
  ASSERT_EQ(host().rmdir(link), dos::kErrNone);
  EXPECT_EQ(outside.list(), std::vector<std::string>{"SECRET.TXT"});
}

}  // namespace
