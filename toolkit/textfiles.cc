// Text files by number: a read-ahead buffer per input, and outputs that
// are written in place or beside their name, which they replace at close.
#include "toolkit/textfiles.h"

#include "dos/dos.h"
#include "toolkit/dryrun.h"
#include "toolkit/fileio.h"
#include "toolkit/search.h"

namespace qn {
namespace {

constexpr int kDiskFullFileError = 61;
constexpr int kBadFileNumber = 52;
constexpr int kAlreadyOpen = 55;
constexpr char kCtrlZ = 0x1A;
// An input file is read ahead in blocks of this many bytes.
constexpr std::size_t kReadAhead = 16 * 1024;

}  // namespace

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
    buffer.resize(kReadAhead);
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

TextFiles::TextFiles() : files_(kLastFileNumber + 1) {}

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

int TextFiles::start_open(const std::string& name, int number, bool output, std::unique_ptr<File>* file) const {
  if (!valid(number)) return kBadFileNumber;
  if (files_[number]) return kAlreadyOpen;
  std::string n = dos_name(name);
  if (n.empty()) return kFileErrorNotFound;
  *file = std::make_unique<File>();
  (*file)->name = n;
  (*file)->output = output;
  return 0;
}

int TextFiles::open_output(const std::string& name, int number, OutputMode mode, uint8_t attributes) {
  std::unique_ptr<File> f;
  if (int refused = start_open(name, number, true, &f)) return refused;
  const std::string& n = f->name;
  CriticalGuard guard;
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
  std::unique_ptr<File> f;
  if (int refused = start_open(name, number, false, &f)) return refused;
  CriticalGuard guard;
  int err = dos::open(f->name, kOpenReadDenyWrite, &f->handle);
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
    return f.read_error ? f.read_error : kFileErrorNothingLeft;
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

}  // namespace qn
