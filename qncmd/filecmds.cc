// The file commands: COPY, DEL/ERASE, REN/RENAME, TYPE and DIR, each over the
// DOS layer's search and files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "shell.h"
#include "toolkit/copy.h"
#include "toolkit/fileio.h"
#include "toolkit/search.h"

namespace qncmd {
namespace {

constexpr int16_t kPlainFiles = 0;          // no hidden, system or directory entries

}  // namespace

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

namespace {

// A search that a failing disk or device ended: the command fails with
// DOS's words for it and acts on none of the files, not even those found
// before the failure. False for a search that went through.
bool search_failed(Shell& shell, int16_t error, const std::string& pattern) {
  if (error == dos::kNoMoreFiles || error == dos::kFileNotFound || error == dos::kPathNotFound) return false;
  fail(shell, failure_message(error, pattern, false, kFileNotFound), pattern);
  return true;
}

}  // namespace

// Parameters with the switches ("/V" and the like) taken out.
std::vector<std::string> operands(const std::string& tail, std::vector<std::string>* switches) {
  std::vector<std::string> out;
  for (std::string p : split_parameters(tail)) {
    // "A.TXT/V" is a name and a switch.
    while (!p.empty()) {
      std::size_t slash = p.find('/', 1);
      std::string piece = p.substr(0, slash);
      p = slash == std::string::npos ? "" : p.substr(slash);
      if (piece[0] == '/') {
        if (switches) switches->push_back(upper_ascii(piece));
      } else {
        out.push_back(piece);
      }
    }
  }
  return out;
}

namespace {

// The name a template gives a found name, as DOS's rename and copy make it:
// "?" keeps the found character, "*" the rest of the field.
std::string apply_template(const std::string& templ, const std::string& name) {
  auto fields = [](const std::string& n) {
    std::size_t dot = n.find('.');
    return std::pair<std::string, std::string>{n.substr(0, dot), dot == std::string::npos ? "" : n.substr(dot + 1)};
  };
  auto [tb, te] = fields(upper_ascii(templ));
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

// A failed copy of `from` to `to`: DOS's words, and the file they concern
// (the source when reading it failed, or when it changed while it was read).
struct CopyFailure {
  std::string message, file;
};
CopyFailure copy_failure(int16_t error, const std::string& from, const std::string& to) {
  constexpr int16_t kReadFault = dos::kFirstCriticalError + dos::kCritReadFault;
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

// One source of a join: read whole (binary), or up to its first Ctrl-Z
// (text, whose end that marker is).
struct JoinSource {
  std::string name;
  bool text = true;
};

// Several files into one: their contents one after the other, then a Ctrl-Z
// when `end_marker` asks for one, put in place of the target only when all
// were written and every source held still while it was read (32 when one
// changed: another program wrote it), so the target may be the first source:
// "COPY A+B" appends B to A. The error as the guard judges it; *source is the
// source under way when it failed.
int16_t concatenate_once(const std::vector<JoinSource>& sources, const std::string& target, bool end_marker,
                         std::string* source) {
  dos::Handle out = 0;
  int made = dos::kOk;
  int16_t err = judged([&] { return made = dos::create_work_file(target, &out); });
  if (err) {
    // Made, but a disk failure met on the way counts the step as failed.
    if (made == dos::kOk) dos::discard_work_file(out);
    return err;
  }
  auto put_bytes = [&](const char* bytes, std::size_t size) {
    std::size_t put = 0;
    int16_t e = judged([&] { return dos::write(out, bytes, size, &put); });
    return !e && put < size ? int16_t{dos::kDiskFull} : e;
  };
  std::vector<char> block(64 * 1024);
  for (const auto& s : sources) {
    *source = s.name;
    dos::Handle in = 0;
    dos::FileVersion before, after;
    err = judged([&] { return dos::open(s.name, dos::kAccessRead, &in); });
    if (!err) err = judged([&] { return dos::file_version(in, &before); });
    while (!err) {
      std::size_t got = 0;
      err = judged([&] { return dos::read(in, block.data(), block.size(), &got); });
      if (err || got == 0) break;
      const void* z = s.text ? std::memchr(block.data(), '\x1a', got) : nullptr;
      err = put_bytes(block.data(), z ? static_cast<std::size_t>(static_cast<const char*>(z) - block.data()) : got);
      if (z) break;
    }
    if (!err) err = judged([&] { return dos::file_version(in, &after); });
    if (!err && !(after == before)) err = dos::kSharingViolation;
    if (in) dos::close(in);
    if (err) break;
  }
  if (!err && end_marker) err = put_bytes("\x1a", 1);
  if (err) {
    dos::discard_work_file(out);
    return err;
  }
  return judged([&] { return qn::commit_replacement(out, target, dos::Replace::kWritableOnly, dos::kAttrArchive); });
}

// A source that changed while it was read makes the whole join start over,
// once.
int16_t concatenate(const std::vector<JoinSource>& sources, const std::string& target, bool end_marker,
                    std::string* source) {
  int16_t err = concatenate_once(sources, target, end_marker, source);
  if (err == dos::kSharingViolation) err = concatenate_once(sources, target, end_marker, source);
  return err;
}

// Asks "NAME,    Delete (Y/N)?" for one file of DEL /P and takes Y or N
// (shown as typed in upper case): 1 for yes, 0 for no, -1 when the input
// ended or an interrupt came.
int ask_delete(const std::string& name) {
  put(name + ",    Delete (Y/N)?");
  for (;;) {
    dos::Key k = dos::key_read(dos::KeyWait::kWait);
    if (k.end_of_input || k.text.empty()) {
      say("");
      return -1;
    }
    char c = k.text.size() == 1 ? upper_ascii(k.text[0]) : '\0';
    if (c == 'Y' || c == 'N') {
      say(std::string(1, c));
      return c == 'Y';
    }
  }
}

// COPY's command line: the sources (names joined by "+"), the target, and
// the text (/A) or binary (/B) mode of each. A mode switch applies to the
// name before it and to every name after it, up to the next switch; a name
// without one has no mode of its own ('\0') and the kind of copy decides.
struct CopyName {
  std::string name;
  char mode = '\0';
};
struct CopyLine {
  std::vector<CopyName> sources;
  CopyName target;      // name "" when none was given
  bool plus = false;    // "+" joins the sources
  std::string extra;    // the first name beyond the target
};

CopyLine parse_copy_line(const std::string& tail) {
  std::vector<std::string> tokens;  // names, "+" and switches
  std::string cur;
  auto end_token = [&] {
    if (!cur.empty()) tokens.push_back(cur);
    cur.clear();
  };
  for (char c : tail) {
    if (is_delimiter(c) || c == '+' || c == '/') end_token();
    if (c == '+') {
      tokens.emplace_back("+");
    } else if (!is_delimiter(c)) {
      cur.push_back(c);
    }
  }
  end_token();
  CopyLine line;
  char mode = '\0';
  bool joining = false;      // a "+" waits for its name
  CopyName* last = nullptr;  // the name just before, for a switch after it
  for (const auto& t : tokens) {
    if (t == "+") {
      line.plus = true;
      joining = true;
      last = nullptr;
    } else if (t[0] == '/') {
      std::string sw = upper_ascii(t);
      if (sw == "/A" || sw == "/B") {
        mode = sw[1];
        if (last) last->mode = mode;
      }
      last = nullptr;  // other switches (/V and the like) change nothing here
    } else if (line.sources.empty() || joining) {
      line.sources.push_back({t, mode});
      last = &line.sources.back();
      joining = false;
    } else if (line.target.name.empty()) {
      line.target = {t, mode};
      last = &line.target;
    } else {
      if (line.extra.empty()) line.extra = t;
      last = nullptr;
    }
  }
  return line;
}

// The name a source gets in the target: in a directory, by a template, or
// the target as named.
std::string copy_target(const std::string& target, bool into_directory, const std::string& from) {
  if (into_directory) {
    char last = target.empty() ? '\\' : target.back();
    return target + (last == '\\' || last == ':' ? "" : "\\") + last_component(from);
  }
  if (has_wildcards(target)) return directory_part(target) + apply_template(last_component(target), last_component(from));
  return target;
}

}  // namespace

// COPY as DOS does it. One file, or several onto a directory or a name
// template, is copied byte for byte with its date. Files joined into one
// (names joined by "+", or wildcards onto one file name) are text by
// default: each is read up to its first Ctrl-Z and the joined file ends with
// a Ctrl-Z; /B reads a source whole and writes no Ctrl-Z into a target. /A
// on a single copy makes it a text copy the same way.
void cmd_copy(Shell& shell, const std::string& tail) {
  CopyLine line = parse_copy_line(tail);
  if (line.sources.empty()) {
    fail(shell, kParameterMissing, "COPY");
    return;
  }
  if (!line.extra.empty()) {
    fail(shell, kTooManyParameters, line.extra);
    return;
  }
  // What the search of each source name found, in the order given.
  struct Source {
    std::string name;  // with the directory part of the source name
    char mode;
  };
  std::vector<Source> found;
  bool wildcards = false;
  for (const auto& src : line.sources) {
    std::string pattern = line.plus ? src.name : whole_directory_pattern(src.name);
    wildcards = wildcards || has_wildcards(pattern);
    int16_t error = dos::kNoMoreFiles;
    std::vector<Found> matches;
    if (!dos::device_name(src.name).empty()) {
      // A device is read as it stands ("COPY CON NEW.TXT"): no search finds one.
      matches.emplace_back();
      matches.back().name = last_component(src.name);
    } else {
      matches = find_all(pattern, kPlainFiles, &error);
    }
    if (search_failed(shell, error, src.name)) {
      print_copied(0);
      return;
    }
    // A join goes on past a name that finds nothing.
    if (matches.empty() && !line.plus) {
      fail(shell, error == dos::kPathNotFound ? kPathNotFound : kFileNotFound, src.name);
      print_copied(0);
      return;
    }
    for (const auto& m : matches) found.push_back({directory_part(pattern) + m.name, src.mode});
  }
  if (found.empty()) {
    fail(shell, kFileNotFound, line.sources[0].name);
    print_copied(0);
    return;
  }
  const std::string& target = line.target.name;
  bool into_directory = !target.empty() && (target.back() == '\\' || target.back() == ':' ||
                                            (!has_wildcards(target) && dos::is_directory(target)));
  bool several = wildcards || found.size() > 1;
  // Names joined by "+", or several files onto one file name: DOS joins them.
  if (line.plus || (several && !target.empty() && !into_directory && !has_wildcards(target))) {
    // Without a target the join goes onto the first source ("COPY A+B").
    std::string to = target.empty() ? found[0].name : copy_target(target, into_directory, found[0].name);
    std::vector<JoinSource> sources;
    bool onto_itself = false;
    for (std::size_t i = 0; i < found.size(); ++i) {
      say(upper_ascii(found[i].name));
      // The first source may be the target: it is read before the target is
      // replaced. A later one is refused.
      if (i > 0 && dos::same_file(found[i].name, to)) onto_itself = true;
      sources.push_back({found[i].name, found[i].mode != 'B'});
    }
    std::string source;
    bool end_marker = (target.empty() ? found.back().mode : line.target.mode) != 'B';
    int16_t err = onto_itself ? int16_t{dos::kAccessDenied} : concatenate(sources, to, end_marker, &source);
    if (onto_itself) {
      fail(shell, kCopiedOntoItself, to);
    } else if (err) {
      CopyFailure failure = copy_failure(err, source, to);
      fail(shell, failure.message, failure.file);
    }
    print_copied(err || onto_itself ? 0 : 1);
    return;
  }
  int copied = 0;
  for (const auto& f : found) {
    std::string to = copy_target(target, target.empty() || into_directory, f.name);
    if (several) say(upper_ascii(f.name));
    if (dos::same_file(f.name, to)) {
      fail(shell, kCopiedOntoItself, f.name);
      break;
    }
    int16_t err = 0;
    std::string source = f.name;
    if (f.mode == 'A' || line.target.mode == 'A') {
      err = concatenate({{f.name, f.mode == 'A'}}, to, line.target.mode != 'B', &source);
    } else {
      qn::FCOPY(f.name, to, err);
    }
    if (err) {
      CopyFailure failure = copy_failure(err, source, to);
      fail(shell, failure.message, failure.file);
      break;
    }
    ++copied;
  }
  print_copied(copied);
}

void cmd_del(Shell& shell, const std::string& tail) {
  std::vector<std::string> switches;
  std::vector<std::string> args = operands(tail, &switches);
  if (args.empty()) {
    fail(shell, kParameterMissing, "DEL");
    return;
  }
  bool ask = std::find(switches.begin(), switches.end(), "/P") != switches.end();
  std::string pattern = whole_directory_pattern(args[0]);
  // With /P each file is asked for, so the question for all of them is not.
  if (!ask && dos::matches_every_name(last_component(pattern))) {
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
      std::string a = upper_ascii(trim_blanks(answer));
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
    if (ask) {
      int answer = ask_delete(full_name(directory_title(pattern), f.name));
      if (answer < 0) return;  // the input ended: nothing more is deleted
      if (answer == 0) continue;
    }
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

}  // namespace qncmd
