// The parts of the tests' helpers that are the same on every host:
// temporary trees, where the programs are, the environment of a child, and
// the test interpreter's log. Starting processes and reading what the host
// keeps of a file are in testing_posix.cc and testing_win32.cc.
#include "tests/support/testing.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "dos/host.h"
#include "tests/support/testing_internal.h"

namespace qntest {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // A name no one has taken, made by the one call that fails when it exists;
  // only its owner may enter it.
  std::random_device seed;
  std::mt19937_64 pick(seed());
  const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "qntest.";
    for (int i = 0; i < 6; ++i) name += letters[pick() % 36];
    fs::path candidate = fs::temp_directory_path() / name;
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
      path_ = candidate.make_preferred().string();
      return;
    }
    if (ec) break;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  // Read-only files do not stop root, but clear the bits for other users
  // (and the read-only attribute, which stops everyone on Windows).
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code ignored;
    fs::permissions(it->path(), fs::perms(0755), fs::perm_options::replace, ignored);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::at(const std::string& rel) const {
  constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);
  std::string native = rel;
  std::replace(native.begin(), native.end(), '/', kSeparator);
  return path_ + kSeparator + native;
}

void TempDir::write(const std::string& rel, const std::string& contents) const {
  fs::path p = at(rel);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << contents;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

void TempDir::mkdir(const std::string& rel) const { fs::create_directories(at(rel)); }

std::string TempDir::read(const std::string& rel) const {
  std::ifstream f(at(rel), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TempDir::exists(const std::string& rel) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(at(rel), ec));
}

std::vector<std::string> TempDir::list(const std::string& rel) const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(rel.empty() ? path_ : at(rel))) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string program(const std::string& name) { return std::string(QN_BIN_DIR) + "/" + name + QN_EXE_SUFFIX; }
std::string lone_program(const std::string& name, const TempDir& dir) {
  std::string lone = dir.at("lone-" + name);
  fs::create_directories(lone);
  std::string copy = lone + "/" + name + QN_EXE_SUFFIX;
  fs::copy_file(program(name), copy, fs::copy_options::overwrite_existing);
  return copy;
}

std::string test_tools_dir() { return QN_TEST_TOOLS_DIR; }

std::string fake_comspec() { return std::string(QN_TEST_TOOLS_DIR) + "/fakecomspec" + QN_EXE_SUFFIX; }

std::vector<std::string> child_environment(const RunOptions& options) {
  // The options' variables replace the base ones of the same name.
  std::vector<std::string> env;
  for (const char* base : {"PATH=/usr/bin:/bin", "TZ=UTC", "LANG=C"}) {
    std::string name = std::string(base).substr(0, std::string(base).find('='));
    bool replaced = std::any_of(options.env.begin(), options.env.end(), [&](const auto& v) { return v.first == name; });
    if (!replaced) env.push_back(base);
  }
  for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);
  return env;
}

namespace {
// A capture under way: the stream's own file descriptor kept aside, and the
// file in a directory of its own that takes its place meanwhile.
struct Capture {
  int saved = -1;
  std::unique_ptr<TempDir> dir;
};
Capture& capture_of(int fd) {
  static Capture captures[3];
  if (fd != 1 && fd != 2) throw std::invalid_argument("only standard output and error are captured");
  return captures[fd];
}
std::FILE* stream_of(int fd) { return fd == 1 ? stdout : stderr; }
}  // namespace

void start_capture(int fd) {
  Capture& c = capture_of(fd);
  std::fflush(stream_of(fd));
  c.dir = std::make_unique<TempDir>();
  std::FILE* file = std::fopen(c.dir->at("captured").c_str(), "wb");
  if (!file) throw std::runtime_error("cannot make the file of a capture");
  c.saved = ::dup(fd);
  ::dup2(::fileno(file), fd);
  std::fclose(file);
}

std::string end_capture(int fd) {
  Capture& c = capture_of(fd);
  std::fflush(stream_of(fd));
  ::dup2(c.saved, fd);
  ::close(c.saved);
  c.saved = -1;
  std::string text = c.dir->read("captured");
  c.dir.reset();
  return text;
}

namespace {
// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar, and back (years counted from March, so that the leap day ends
// a year).
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}
}  // namespace

std::tm utc_calendar(std::time_t t) {
  int64_t seconds = static_cast<int64_t>(t);
  int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  std::tm out{};
  out.tm_hour = static_cast<int>(rest / 3600);
  out.tm_min = static_cast<int>(rest / 60 % 60);
  out.tm_sec = static_cast<int>(rest % 60);
  out.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const int month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  const int64_t year = year_of_era + era * 400 + (month <= 2);
  out.tm_year = static_cast<int>(year - 1900);
  out.tm_mon = month - 1;
  out.tm_mday = day;
  out.tm_yday = static_cast<int>(days - days_from_civil(year, 1, 1));
  return out;
}

std::time_t utc_seconds(const std::tm& calendar) {
  // Months out of range carry into the year, as timegm takes them.
  int64_t year = int64_t{calendar.tm_year} + 1900 + calendar.tm_mon / 12;
  int month = calendar.tm_mon % 12;
  if (month < 0) {
    month += 12;
    --year;
  }
  int64_t days = days_from_civil(year, month + 1, 1) + calendar.tm_mday - 1;
  return static_cast<std::time_t>(days * 86400 + int64_t{calendar.tm_hour} * 3600 + int64_t{calendar.tm_min} * 60 +
                                  calendar.tm_sec);
}

std::vector<ComspecCall> comspec_calls(const std::string& log) {
  std::vector<ComspecCall> calls;
  std::ifstream f(log, std::ios::binary);
  std::string line;
  while (std::getline(f, line)) {
    if (line == "CALL") {
      calls.emplace_back();
    } else if (!calls.empty() && line.rfind("cwd=", 0) == 0) {
      calls.back().cwd = line.substr(4);
    } else if (!calls.empty() && line.rfind("arg=", 0) == 0) {
      calls.back().args.push_back(line.substr(4));
    }
  }
  return calls;
}

bool host_maps_files() {
  TempDir dir;
  dir.write("PROBE", std::string(4096, 'x'));
  dos::FileSystem& host = dos::file_system();
  dos::HostFile file;
  if (host.open(dir.at("PROBE"), dos::kOpenRead, &file) != dos::kErrNone) return false;
  int64_t taken = 0;
  dos::HostError err = host.map_pieces(file, 0, 4096, [](void*, const void*, std::size_t) {}, nullptr, &taken);
  host.close(file);
  return err == dos::kErrNone && taken == 4096;
}

}  // namespace qntest
