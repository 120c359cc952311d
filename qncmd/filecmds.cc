// The file commands: COPY, DEL/ERASE, REN/RENAME, TYPE and DIR, each over the
// DOS layer's search and files.
#include <cstdint>
#include <cstdio>

#include "dos/dos.h"
#include "shell.h"
#include "toolkit/fileio.h"
#include "toolkit/search.h"

namespace qncmd {
namespace {

constexpr int16_t kPlainFiles = 0;          // no hidden, system or directory entries
constexpr int16_t kFilesAndDirectories = 0x10;

struct Found {
  std::string name;
  uint8_t attr = 0;
  uint32_t size = 0;
  std::string date;  // mm-dd-yyyy
  std::string time;  // hh:mm:ss
};

// Every entry that matches, gathered before anything is changed. *error is
// what ended the search: 18 when it went through (or found nothing), 2 or
// 3 for a bad name or path, else a disk failure's number (19..31), also
// when it ended part-way.
std::vector<Found> find_all(const std::string& pattern, int16_t mask, int16_t* error) {
  std::vector<Found> found;
  std::string record = qn::new_search_record();
  int16_t err = 0;
  qn::FINDFRST(record, pattern, mask, err);
  while (err == 0) {
    found.push_back(Found{qn::FNAME(record), static_cast<uint8_t>(qn::FATTR(record)), qn::FSIZE(record),
                          qn::FDATE(record), qn::FTIME(record)});
    qn::FINDNEXT(record, err);
  }
  *error = err;
  return found;
}

// A search that a failing disk or device ended: the command fails with
// DOS's words for it and acts on none of the files, not even those found
// before the failure. False for a search that went through.
bool search_failed(Shell& shell, int16_t error, const std::string& pattern) {
  if (error == dos::kNoMoreFiles || error == dos::kFileNotFound || error == dos::kPathNotFound) return false;
  fail(shell, failure_message(error, pattern, false, kFileNotFound), pattern);
  return true;
}

// Parameters with the switches ("/V" and the like) taken out.
std::vector<std::string> operands(const std::string& tail, std::vector<std::string>* switches = nullptr) {
  std::vector<std::string> out;
  for (std::string p : split_parameters(tail)) {
    // "A.TXT/V" is a name and a switch.
    while (!p.empty()) {
      std::size_t slash = p.find('/', 1);
      std::string piece = p.substr(0, slash);
      p = slash == std::string::npos ? "" : p.substr(slash);
      if (piece[0] == '/') {
        if (switches) switches->push_back(upper(piece));
      } else {
        out.push_back(piece);
      }
    }
  }
  return out;
}

// The name a template gives a found name, as DOS's rename and copy make it:
// "?" keeps the found character, "*" the rest of the field.
std::string apply_template(const std::string& templ, const std::string& name) {
  auto fields = [](const std::string& n) {
    std::size_t dot = n.find('.');
    return std::pair<std::string, std::string>{n.substr(0, dot), dot == std::string::npos ? "" : n.substr(dot + 1)};
  };
  auto [tb, te] = fields(upper(templ));
  auto [nb, ne] = fields(name);
  auto one = [](const std::string& t, const std::string& n) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '*') {
        if (i < n.size()) out += n.substr(i);
        break;
      }
      if (t[i] == '?') {
        if (i < n.size()) out.push_back(n[i]);
      } else {
        out.push_back(t[i]);
      }
    }
    return out;
  };
  std::string base = one(tb, nb), ext = one(te, ne);
  return ext.empty() ? base : base + "." + ext;
}

// True when every character of the name's template is "?": "*.*" and alike.
bool matches_everything(const std::string& component) {
  std::string c = upper(component);
  std::size_t dot = c.find('.');
  auto full = [](const std::string& f, std::size_t width) {
    for (std::size_t i = 0; i < f.size() && i < width; ++i) {
      if (f[i] == '*') return true;
      if (f[i] != '?') return false;
    }
    return f.size() >= width;
  };
  return full(c.substr(0, dot), 8) && dot != std::string::npos && full(c.substr(dot + 1), 3);
}

// A failed copy of `from` to `to`: DOS's words, and the file they concern
// (the source when reading it failed, or when it changed while it was read).
struct CopyFailure {
  std::string message, file;
};
CopyFailure copy_failure(int16_t error, const std::string& from, const std::string& to) {
  constexpr int16_t kReadFault = 19 + dos::kCritReadFault;
  bool source = error == kReadFault || error == dos::kSharingViolation;
  const std::string& file = source ? from : to;
  std::string otherwise = error == dos::kPathNotFound       ? kPathNotFound
                          : error == dos::kFileNotFound     ? kFileNotFound
                          : error == dos::kSharingViolation ? kSharingViolation
                                                            : kAccessDenied;
  return {failure_message(error, file, !source, otherwise), file};
}

void print_copied(int count) {
  char text[48];
  std::snprintf(text, sizeof text, "%9d file(s) copied", count);
  say(text);
}

// One DOS call under its own critical-error guard: its error as the guard
// judges it. A failure met by another step (closing a source only read) is
// not this step's.
template <typename Call>
int16_t judged(Call call) {
  qn::CriticalGuard guard;
  return guard.judge(call());
}

// Several files into one: their contents one after the other, put in place
// of the target only when all were written and every source held still
// while it was read (32 when one changed: another program wrote it). The
// error as the guard judges it; *source is the source under way when it
// failed.
int16_t concatenate_once(const std::vector<std::string>& sources, const std::string& target, std::string* source) {
  dos::Handle out = 0;
  int made = dos::kOk;
  int16_t err = judged([&] { return made = dos::create_work_file(target, &out); });
  if (err) {
    // Made, but a disk failure met on the way counts the step as failed.
    if (made == dos::kOk) dos::discard_work_file(out);
    return err;
  }
  std::vector<char> block(64 * 1024);
  for (const auto& s : sources) {
    *source = s;
    dos::Handle in = 0;
    dos::FileVersion before, after;
    err = judged([&] { return dos::open(s, dos::kAccessRead, &in); });
    if (!err) err = judged([&] { return dos::file_version(in, &before); });
    while (!err) {
      std::size_t got = 0, put = 0;
      err = judged([&] { return dos::read(in, block.data(), block.size(), &got); });
      if (err || got == 0) break;
      err = judged([&] { return dos::write(out, block.data(), got, &put); });
      if (!err && put < got) err = dos::kDiskFull;
    }
    if (!err) err = judged([&] { return dos::file_version(in, &after); });
    if (!err && !(after == before)) err = dos::kSharingViolation;
    if (in) dos::close(in);
    if (err) break;
  }
  if (err) {
    dos::discard_work_file(out);
    return err;
  }
  return judged([&] { return qn::commit_replacement(out, target, dos::Replace::kWritableOnly, dos::kAttrArchive); });
}

// A source that changed while it was read makes the whole join start over,
// once.
int16_t concatenate(const std::vector<std::string>& sources, const std::string& target, std::string* source) {
  int16_t err = concatenate_once(sources, target, source);
  if (err == dos::kSharingViolation) err = concatenate_once(sources, target, source);
  return err;
}

}  // namespace

void cmd_copy(Shell& shell, const std::string& tail) {
  std::vector<std::string> args = operands(tail);
  if (args.empty()) {
    fail(shell, kParameterMissing, "COPY");
    return;
  }
  if (args.size() > 2) {
    fail(shell, kTooManyParameters, args[2]);
    return;
  }
  std::string pattern = whole_directory_pattern(args[0]);
  std::string source_dir = directory_part(pattern);
  int16_t error = 0;
  std::vector<Found> sources = find_all(pattern, kPlainFiles, &error);
  if (search_failed(shell, error, args[0])) {
    print_copied(0);
    return;
  }
  if (sources.empty()) {
    fail(shell, error == dos::kPathNotFound ? kPathNotFound : kFileNotFound, args[0]);
    print_copied(0);
    return;
  }
  std::string target = args.size() > 1 ? args[1] : "";
  bool into_directory = target.empty() || target.back() == '\\' || target.back() == ':' ||
                        (!has_wildcards(target) && dos::is_directory(target));
  std::string target_dir = target.empty() ? "" : (target.back() == '\\' || target.back() == ':') ? target
                                                                                                  : target + "\\";
  bool several = has_wildcards(pattern) || sources.size() > 1;
  // Several files into one named file: DOS joins them.
  if (several && !into_directory && !has_wildcards(target)) {
    std::vector<std::string> names;
    for (const auto& f : sources) {
      names.push_back(source_dir + f.name);
      say(upper(source_dir + f.name));
    }
    bool onto_itself = false;
    for (const auto& n : names) onto_itself = onto_itself || dos::same_file(n, target);
    std::string source;
    int16_t err = onto_itself ? int16_t{dos::kAccessDenied} : concatenate(names, target, &source);
    if (onto_itself) {
      fail(shell, kCopiedOntoItself, target);
    } else if (err) {
      CopyFailure failure = copy_failure(err, source, target);
      fail(shell, failure.message, failure.file);
    }
    print_copied(err || onto_itself ? 0 : 1);
    return;
  }
  int copied = 0;
  for (const auto& f : sources) {
    std::string from = source_dir + f.name;
    std::string to = into_directory ? target_dir + f.name
                     : has_wildcards(target) ? directory_part(target) + apply_template(last_component(target), f.name)
                                             : target;
    if (several) say(upper(from));
    if (dos::same_file(from, to)) {
      fail(shell, kCopiedOntoItself, from);
      break;
    }
    int16_t err = 0;
    qn::FCOPY(from, to, err);
    if (err) {
      CopyFailure failure = copy_failure(err, from, to);
      fail(shell, failure.message, failure.file);
      break;
    }
    ++copied;
  }
  print_copied(copied);
}

void cmd_del(Shell& shell, const std::string& tail) {
  std::vector<std::string> args = operands(tail);
  if (args.empty()) {
    fail(shell, kParameterMissing, "DEL");
    return;
  }
  std::string pattern = whole_directory_pattern(args[0]);
  if (matches_everything(last_component(pattern))) {
    say(kAllFilesDeleted);
    for (;;) {
      put(kAreYouSure);
      std::string answer;
      dos::LineRead r = dos::line_read(&answer);
      if (r != dos::LineRead::kLine) {
        say("");
        return;  // no answer counts as "no"
      }
      if (!dos::input_is_terminal()) put(answer);
      say("");
      std::string a = upper(trim_blanks(answer));
      if (a == "N") return;
      if (a == "Y") break;
    }
  }
  int16_t error = 0;
  std::vector<Found> files = find_all(pattern, kPlainFiles, &error);
  if (search_failed(shell, error, args[0])) return;
  if (files.empty()) {
    fail(shell, error == dos::kPathNotFound ? kPathNotFound : kFileNotFound, args[0]);
    return;
  }
  std::string dir = directory_part(pattern);
  for (const auto& f : files) {
    std::string name = dir + f.name;
    // A file-error number: 19..31 for a disk or device failure as a DOS
    // error would give, 53 for a file gone since the search.
    if (int err = qn::delete_file(name)) {
      fail(shell, failure_message(err, name, true, err == qn::kFileErrorNotFound ? kFileNotFound : kAccessDenied), name);
    }
  }
}

void cmd_ren(Shell& shell, const std::string& tail) {
  std::vector<std::string> args = operands(tail);
  if (args.size() < 2) {
    fail(shell, kParameterMissing, "REN");
    return;
  }
  if (args.size() > 2) {
    fail(shell, kTooManyParameters, args[2]);
    return;
  }
  if (!directory_part(args[1]).empty()) {
    fail(shell, kSyntaxError, args[1]);  // the new name takes no drive or path
    return;
  }
  int16_t error = 0;
  std::vector<Found> files = find_all(args[0], kPlainFiles, &error);
  if (search_failed(shell, error, args[0])) return;
  if (files.empty()) {
    fail(shell, kDuplicateOrNotFound, args[0]);
    return;
  }
  std::string dir = directory_part(args[0]);
  for (const auto& f : files) {
    std::string to = apply_template(args[1], f.name);
    qn::CriticalGuard guard;
    if (int err = guard.judge(dos::rename_file(dir + f.name, dir + to))) {
      fail(shell, failure_message(err, dir + f.name, true, kDuplicateOrNotFound), dir + f.name);
      return;
    }
  }
}

void cmd_type(Shell& shell, const std::string& tail) {
  std::vector<std::string> args = operands(tail);
  if (args.empty()) {
    fail(shell, kParameterMissing, "TYPE");
    return;
  }
  qn::CriticalGuard guard;
  dos::Handle h = 0;
  int err = has_wildcards(args[0]) ? int{dos::kFileNotFound} : guard.judge(dos::open(args[0], dos::kAccessRead, &h));
  if (err) {
    fail(shell,
         failure_message(err, args[0], false,
                         err == dos::kPathNotFound   ? kPathNotFound
                         : err == dos::kAccessDenied ? kAccessDenied
                                                     : kFileNotFound),
         args[0]);
    return;
  }
  // A text file ends at Ctrl-Z.
  std::vector<char> block(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    if (int failed = guard.judge(dos::read(h, block.data(), block.size(), &got))) {
      fail(shell, failure_message(failed, args[0], false, kAccessDenied), args[0]);
      break;
    }
    if (got == 0) break;
    std::string_view text(block.data(), got);
    std::size_t z = text.find('\x1a');
    dos::console_write(text.substr(0, z));
    if (z != std::string_view::npos) break;
  }
  dos::close(h);
}

namespace {

// "D:\SUB" for the directory a pattern searches.
std::string directory_title(const std::string& pattern) {
  std::string dir = directory_part(pattern);
  char drive = dos::current_drive();
  if (dir.size() >= 2 && dir[1] == ':') {
    drive = upper(dir.substr(0, 1))[0];
    dir = dir.substr(2);
  }
  std::vector<std::string> parts;
  if (dir.empty() || (dir[0] != '\\' && dir[0] != '/')) {
    std::string cur;
    if (dos::current_directory(drive, &cur) == dos::kOk) {
      std::string piece;
      for (char c : cur + "\\") {
        if (c == '\\') {
          if (!piece.empty()) parts.push_back(piece);
          piece.clear();
        } else {
          piece.push_back(c);
        }
      }
    }
  }
  std::string piece;
  for (char c : dir) {
    if (c == '\\' || c == '/') {
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.push_back(upper(piece));
      }
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  std::string title(1, drive);
  title += ":";
  for (const auto& p : parts) title += "\\" + p;
  return parts.empty() ? title + "\\" : title;
}

// One line of the listing: name, extension, size or <DIR>, date, time.
std::string listing_line(const Found& f) {
  std::string base = f.name, ext;
  std::size_t dot = f.name.find('.');
  if (dot != std::string::npos && f.name != "." && f.name != "..") {
    base = f.name.substr(0, dot);
    ext = f.name.substr(dot + 1);
  }
  int month = std::stoi(f.date.substr(0, 2)), day = std::stoi(f.date.substr(3, 2));
  int year = std::stoi(f.date.substr(6)) % 100;
  int hour = std::stoi(f.time.substr(0, 2)), minute = std::stoi(f.time.substr(3, 2));
  char size[16];
  if (f.attr & dos::kAttrDirectory) {
    std::snprintf(size, sizeof size, " <DIR>    ");
  } else {
    std::snprintf(size, sizeof size, "%10lu", static_cast<unsigned long>(f.size));
  }
  char line[96];
  std::snprintf(line, sizeof line, "%-8s %-3s%s %02d-%02d-%02d  %2d:%02d%c", base.c_str(), ext.c_str(), size, month,
                day, year, hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? 'a' : 'p');
  return line;
}

}  // namespace

void cmd_dir(Shell& shell, const std::string& tail) {
  std::vector<std::string> switches;
  std::vector<std::string> args = operands(tail, &switches);
  bool bare = false;
  for (const auto& s : switches) bare = bare || s == "/B";
  std::string pattern = whole_directory_pattern(args.empty() ? "" : args[0]);
  // "DIR FOO" lists FOO.* as DOS does.
  if (last_component(pattern).find('.') == std::string::npos) pattern += ".*";
  char drive = pattern.size() >= 2 && pattern[1] == ':' ? upper(pattern.substr(0, 1))[0] : dos::current_drive();
  if (!dos::drive_mapped(drive)) {
    fail(shell, kInvalidDrive, pattern);
    return;
  }
  int16_t error = 0;
  std::vector<Found> found = find_all(pattern, kFilesAndDirectories, &error);
  if (bare) {
    bool any = false;
    for (const auto& f : found) {
      if (f.name == "." || f.name == "..") continue;
      say(f.name);
      any = true;
    }
    if (!any) fail(shell, kFileNotFound, pattern);
    return;
  }
  say(std::string(" Volume in drive ") + drive + " has no label");
  say(" Directory of " + directory_title(pattern));
  say("");
  if (found.empty()) {
    fail(shell, kFileNotFound, pattern);
    return;
  }
  unsigned long long bytes = 0;
  for (const auto& f : found) {
    say(listing_line(f));
    if (!(f.attr & dos::kAttrDirectory)) bytes += f.size;
  }
  uint64_t free_bytes = 0;
  dos::free_space(drive, &free_bytes);
  char line[96];
  std::snprintf(line, sizeof line, "%9zu file(s)%11llu bytes", found.size(), bytes);
  say(line);
  std::snprintf(line, sizeof line, "%28llu bytes free", static_cast<unsigned long long>(free_bytes));
  say(line);
}

}  // namespace qncmd
