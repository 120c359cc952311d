// Block file access, copy, existence and attributes under the critical-error
// guard, and the platform operations with their file-error numbers.
#include "toolkit/fileio.h"

#include <cstdio>
#include <memory>

#include "dos/dos.h"
#include "toolkit/dryrun.h"
#include "toolkit/filespec.h"
#include "toolkit/progress.h"
#include "toolkit/report.h"
#include "toolkit/search.h"

namespace qn {
namespace {

constexpr int kNotFound = kFileErrorNotFound;
constexpr int kPastEnd = kFileErrorNothingLeft;
constexpr int kDiskFullFileError = 61;
constexpr int kBadFileNumber = 52;
constexpr int kAlreadyOpen = 55;
constexpr char kCtrlZ = 0x1A;

// A name as DOS is handed it: up to its first NUL, never cut shorter.
std::string dos_name(const std::string& name) { return name.substr(0, name.find('\0')); }

// What setting `attributes` on `name` does, in words for a dry run's line:
// "clear the attributes of X" or "set the attributes of X to read-only, hidden".
std::string attributes_action(const std::string& name, uint8_t attributes) {
  static constexpr struct {
    uint8_t bit;
    const char* word;
  } kWords[] = {{dos::kAttrReadOnly, "read-only"}, {dos::kAttrHidden, "hidden"}, {dos::kAttrSystem, "system"},
                {dos::kAttrArchive, "archive"}};
  std::string words;
  for (const auto& w : kWords) {
    if ((attributes & w.bit) == 0) continue;
    if (!words.empty()) words += ", ";
    words += w.word;
  }
  if (words.empty()) return "clear the attributes of " + name;
  return "set the attributes of " + name + " to " + words;
}

// The file-error number of a failed DOS call judged under a guard: 19..31
// for a disk or device failure, else the translated DOS code.
int file_error(const CriticalGuard& guard, int dos_result) {
  int judged = guard.judge(dos_result);
  return judged >= 19 && judged <= 31 ? judged : file_error_from_dos(judged);
}

}  // namespace

void FOPEN(const std::string& name, int16_t access, int16_t sharing, int16_t& handle, int16_t& error) {
  CriticalGuard guard;
  std::string n = dos_name(name);
  if (n.empty()) {
    handle = 0;
    error = 2;
    return;
  }
  // DOS 3 and later: sharing code in bits 4-6, access code in bits 0-2.
  auto mode = static_cast<uint8_t>((sharing << 4) | access);
  dos::Handle h = 0;
  error = guard.judge(dos::open(n, mode, &h));
  handle = error == 0 ? static_cast<int16_t>(h) : 0;
}

namespace {

// Reads `size` bytes into `buffer` under the guard: the count read, and the
// error number (0 for a full block, -1 for a short one, above 0 on failure).
template <typename Count>
void read_block(int16_t handle, void* buffer, std::size_t size, Count& count, int16_t& error) {
  CriticalGuard guard;
  std::size_t got = 0;
  int16_t e = guard.judge(dos::read(static_cast<dos::Handle>(handle), buffer, size, &got));
  if (e != 0) {
    count = 0;
    error = e;
    return;
  }
  count = static_cast<Count>(got);
  error = got == size ? 0 : -1;
}

}  // namespace

void FREAD(int16_t handle, std::string& buffer, int16_t& count, int16_t& error) {
  if (!buffer.empty()) read_block(handle, buffer.data(), buffer.size(), count, error);
}

void FREAD(int16_t handle, std::vector<unsigned char>& buffer, int32_t& count, int16_t& error) {
  if (!buffer.empty()) read_block(handle, buffer.data(), buffer.size(), count, error);
}

void FCLOSE(int16_t handle) {
  CriticalGuard guard;
  dos::close(static_cast<dos::Handle>(handle));
}

void SHRLONG(int32_t& value, int16_t count) {
  auto n = static_cast<uint16_t>(count);
  auto v = static_cast<uint32_t>(value);
  value = static_cast<int32_t>(n >= 32 ? 0u : v >> n);
}

int commit_replacement(dos::Handle work, const std::string& name, dos::Replace replace, uint8_t attr) {
  int unflushed = 0, unset = 0;
  int err = dos::commit_work_file(work, name, replace, attr, &unflushed, &unset);
  if (err == 0 && unset != 0) report_error(name + " is in place, but its attributes could not be set", unset);
  if (err == 0 && unflushed != 0) report_error(name + " is in place but may not be on the disk yet", unflushed);
  return err;
}

namespace {

// One copy of `from` into a work file beside `to`, which takes the target's
// place only when every byte and the time are written and the source held
// still meanwhile: 32 when it changed (another program wrote it), the work
// file then discarded. The copy gets the source's permissions before any
// byte of it is written, and the source's exact modification time after the
// last.
int16_t copy_once(CriticalGuard& guard, const std::string& from, const std::string& to) {
  dos::Handle in = 0;
  int16_t error = guard.judge(dos::open(from, 0x20, &in));
  if (error) return error;
  // A copy of a file onto itself would destroy it; it is refused.
  if (dos::same_file(from, to)) error = dos::kAccessDenied;
  dos::Handle out = 0;
  int made = dos::kAccessDenied;
  if (!error) error = guard.judge(made = dos::create_work_file(to, &out));
  if (error) {
    // Made, but a disk failure met on the way counts the making as failed.
    if (made == dos::kOk) dos::discard_work_file(out);
    dos::close(in);
    return error;
  }
  dos::FileVersion before, after;
  error = guard.judge(dos::file_version(in, &before));
  if (!error) error = guard.judge(dos::copy_permissions(in, out));
  if (!error) error = guard.judge(dos::copy_contents(in, out));
  // The kernel copies the file in one piece: the progress line counts it whole.
  if (!error) progress_copied_bytes(static_cast<uint64_t>(before.size));
  if (!error) error = guard.judge(dos::copy_file_time(in, out));
  if (!error) error = guard.judge(dos::file_version(in, &after));
  if (!error && !(after == before)) error = dos::kSharingViolation;
  {
    // The source was only read: a failure to close it is no failure of the
    // copy, so it is judged by a guard of its own.
    CriticalGuard own;
    dos::close(in);
  }
  if (error) {
    dos::discard_work_file(out);
    return error;
  }
  return guard.judge(commit_replacement(out, to, dos::Replace::kWritableOnly, dos::kAttrArchive));
}

}  // namespace

// A source that another program changes while it is copied is copied again
// from its start, once; if it changes again, the copy fails with 32 and the
// target stays as it was.
void FCOPY(const std::string& source, const std::string& target, int16_t& error) {
  CriticalGuard guard;
  std::string from = dos_name(source);
  std::string to = dos_name(target);
  if (from.empty() || to.empty()) {
    error = 2;
    return;
  }
  if (would("copy " + from + " to " + to)) {
    error = 0;
    return;
  }
  error = copy_once(guard, from, to);
  if (error == dos::kSharingViolation) error = copy_once(guard, from, to);
  if (!error) progress_copied_file();
}

void FEXIST(const std::string& name, int16_t& result) {
  CriticalGuard guard;
  std::string n = dos_name(name);
  result = 0;
  if (n.empty()) return;
  dos::Handle h = 0;
  if (guard.judge(dos::open(n, 0x40, &h)) != 0) return;
  dos::close(h);
  result = -1;
}

int16_t SETATTR(const std::string& name, int16_t attributes) {
  CriticalGuard guard;
  std::string n = dos_name(name);
  if (n.empty()) return 0;
  if (would(attributes_action(n, static_cast<uint8_t>(attributes)))) return 0;
  return guard.judge(dos::set_attr(n, static_cast<uint8_t>(attributes)));
}

int file_error_from_dos(int dos_error) {
  switch (dos_error) {
    case 1: return 54;
    case 2: return 53;
    case 3: return 76;
    case 4: return 67;
    case 5: return 75;
    case 6: return 52;
    case 15: return 68;
    default: return dos_error;
  }
}

namespace {

int delete_one(const std::string& name, int (*remove)(const std::string&)) {
  CriticalGuard guard;
  std::string n = dos_name(name);
  if (n.empty()) return kNotFound;
  if (would("delete " + n)) return 0;
  int err = remove(n);
  return err ? file_error(guard, err) : 0;
}

}  // namespace

int delete_file(const std::string& name) { return delete_one(name, dos::remove); }

int delete_file_forced(const std::string& name) { return delete_one(name, dos::remove_forced); }

bool same_file(const std::string& a, const std::string& b) {
  CriticalGuard guard;
  return dos::same_file(dos_name(a), dos_name(b));
}

int delete_files(const std::string& pattern) {
  CriticalGuard guard;
  std::string p = dos_name(pattern);
  if (p.empty()) return kNotFound;
  std::string dir = directory_prefix(p);
  std::string record = new_search_record();
  auto* bytes = reinterpret_cast<uint8_t*>(record.data());
  int err = dos::find_first(p, 0x27, bytes);
  if (guard.judge(err) == dos::kNoMoreFiles) return kNotFound;
  if (guard.judge(err) != 0) return file_error(guard, err);
  while (err == 0) {
    // Stop at the first file that cannot be deleted, as DOS does.
    int del = would("delete " + dir + FNAME(record)) ? 0 : dos::remove(dir + FNAME(record));
    if (guard.judge(del) != 0) return file_error(guard, del);
    err = dos::find_next(bytes);
  }
  // 18 is the normal end; anything else (a drive failing part-way) is reported.
  return guard.judge(err) == dos::kNoMoreFiles ? 0 : file_error(guard, err);
}

int run_command(const std::string& command) {
  if (would("run " + command)) return 0;
  CriticalGuard guard;
  return guard.judge(dos::run_command(command)) == 0 ? 0 : kNotFound;
}

std::string today_date() {
  dos::Date d = dos::today();
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", d.month, d.day, d.year);
  return text;
}

// ---- Text files by number ---------------------------------------------------------

struct TextFiles::File {
  dos::Handle handle = 0;
  std::string name;
  bool output = false;
  bool replace = false;  // a work file that replaces `name` when closed
  bool replace_read_only = false;  // ... even when `name` is read-only
  uint8_t attributes = dos::kAttrArchive;  // ... with these attributes
  bool dry = false;      // a dry run's output: no file behind it, every line taken and dropped
  int fail_error = 0;    // the first failed write's file-error number
  std::vector<char> buffer;  // read-ahead of an input file
  std::size_t pos = 0;
  bool at_end = false;  // nothing more to read from the handle
  bool ended = false;   // Ctrl-Z met: no more data
  int read_error = 0;   // the file-error number of a failed read

  // True when a byte is available at `pos` (reading more when needed). A
  // failed read ends the data and is kept in `read_error`.
  bool fill() {
    if (ended) return false;
    if (pos < buffer.size()) return true;
    if (at_end) return false;
    buffer.resize(16 * 1024);
    pos = 0;
    std::size_t got = 0;
    CriticalGuard guard;
    int err = dos::read(handle, buffer.data(), buffer.size(), &got);
    if (guard.judge(err) != 0) {
      read_error = file_error(guard, err);
      got = 0;
    }
    buffer.resize(got);
    if (got == 0) at_end = true;
    return got > 0;
  }
};

TextFiles::TextFiles() : files_(16) {}

// A file still open here was never closed by close_all: a work file is
// discarded, so an output that ended early never replaces its name.
TextFiles::~TextFiles() {
  CriticalGuard guard;
  for (auto& f : files_) {
    if (!f || f->dry) continue;
    if (f->replace) {
      dos::discard_work_file(f->handle);
    } else {
      dos::close(f->handle);
    }
  }
}

bool TextFiles::valid(int number) { return number >= 1 && number <= kLastFileNumber; }

int TextFiles::open_output(const std::string& name, int number, OutputMode mode, uint8_t attributes) {
  if (!valid(number)) return kBadFileNumber;
  if (files_[number]) return kAlreadyOpen;
  CriticalGuard guard;
  std::string n = dos_name(name);
  if (n.empty()) return kNotFound;
  auto f = std::make_unique<File>();
  f->name = n;
  f->output = true;
  // A dry run writes nothing: the program that writes it says what it would.
  if (dry_run()) {
    f->dry = true;
    files_[number] = std::move(f);
    return 0;
  }
  f->replace = mode != OutputMode::kDirect;
  f->replace_read_only = mode == OutputMode::kReplaceOnCloseAlsoReadOnly;
  f->attributes = attributes;
  dos::Replace replace = f->replace_read_only ? dos::Replace::kAlsoReadOnly : dos::Replace::kWritableOnly;
  int err = f->replace ? dos::create_work_file(n, &f->handle, replace) : dos::create(n, 0, &f->handle);
  if (guard.judge(err) != 0) {
    // Made, but a disk failure met on the way counts the making as failed.
    if (err == 0 && f->replace) dos::discard_work_file(f->handle);
    if (err == 0 && !f->replace) dos::close(f->handle);
    return file_error(guard, err);
  }
  files_[number] = std::move(f);
  return 0;
}

int TextFiles::open_input(const std::string& name, int number) {
  if (!valid(number)) return kBadFileNumber;
  if (files_[number]) return kAlreadyOpen;
  CriticalGuard guard;
  std::string n = dos_name(name);
  if (n.empty()) return kNotFound;
  auto f = std::make_unique<File>();
  f->name = n;
  int err = dos::open(n, 0x20, &f->handle);
  if (guard.judge(err) != 0) return file_error(guard, err);
  files_[number] = std::move(f);
  return 0;
}

int TextFiles::write_line(int number, const std::string& text) {
  if (!valid(number) || !files_[number] || !files_[number]->output) return kBadFileNumber;
  File& f = *files_[number];
  if (f.dry) return 0;
  CriticalGuard guard;
  std::string line = text + "\r\n";
  std::size_t put = 0;
  int err = dos::write(f.handle, line.data(), line.size(), &put);
  int result = guard.judge(err) != 0 ? file_error(guard, err) : put < line.size() ? kDiskFullFileError : 0;
  if (result && !f.fail_error) f.fail_error = result;
  return result;
}

int TextFiles::read_line(int number, std::string& line) {
  line.clear();
  if (!valid(number) || !files_[number] || files_[number]->output) return kBadFileNumber;
  File& f = *files_[number];
  if (!f.fill() || f.buffer[f.pos] == kCtrlZ) {
    if (f.pos < f.buffer.size()) f.ended = true;
    return f.read_error ? f.read_error : kPastEnd;
  }
  while (f.fill()) {
    char c = f.buffer[f.pos];
    if (c == kCtrlZ) {
      f.ended = true;
      return 0;
    }
    ++f.pos;
    if (c == '\r') {
      if (f.fill() && f.buffer[f.pos] == '\n') ++f.pos;
      return 0;
    }
    if (c == '\n') return 0;  // a line written on this host
    line.push_back(c);
  }
  // The data ran out inside the line: the end of the file gives the line
  // whole; a failed read gives its number and no half line.
  if (f.read_error) line.clear();
  return f.read_error;
}

bool TextFiles::end_of_file(int number) {
  if (!valid(number) || !files_[number]) return true;
  File& f = *files_[number];
  return !f.fill() || f.buffer[f.pos] == kCtrlZ;
}

int TextFiles::close_all() {
  int first = 0;
  for (auto& f : files_) {
    if (!f) continue;
    if (f->dry) {
      f.reset();  // nothing was written, so nothing can fail
      continue;
    }
    CriticalGuard guard;
    int result = 0;
    if (f->replace) {
      if (f->fail_error) {
        dos::discard_work_file(f->handle);
        result = f->fail_error;
      } else {
        dos::Replace replace = f->replace_read_only ? dos::Replace::kAlsoReadOnly : dos::Replace::kWritableOnly;
        int err = commit_replacement(f->handle, f->name, replace, f->attributes);
        result = guard.judge(err) != 0 ? file_error(guard, err) : 0;
      }
    } else {
      int err = dos::close(f->handle);
      result = guard.judge(err) != 0 ? file_error(guard, err) : f->fail_error;
    }
    if (result && !first) first = result;
    f.reset();
  }
  return first;
}

std::string NameFinder::next(const std::string& pattern) {
  CriticalGuard guard;
  auto* bytes = [this] {
    if (record_.size() != dos::kSearchRecordSize) record_ = new_search_record();
    return reinterpret_cast<uint8_t*>(record_.data());
  }();
  int err;
  if (!pattern.empty()) {
    std::string p = dos_name(pattern);
    err = p.empty() ? 2 : dos::find_first(p, 0x27 | dos::kSearchNoAttributes | dos::kSearchNamesOnly, bytes);
  } else if (active_) {
    err = dos::find_next(bytes);
  } else {
    return "";
  }
  if (!pattern.empty()) end_error_ = 0;
  int16_t judged = guard.judge(err);
  active_ = judged == 0;
  if (!active_) end_error_ = judged;
  return active_ ? FNAME(record_) : "";
}

}  // namespace qn
