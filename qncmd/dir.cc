// DIR: the listing of a directory as DOS shows it, with its switches /W
// (wide), /P (a screen at a time), /S (subdirectories too), /A (entries by
// attribute), /O (sorted) and /B (names alone).
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "dos/dos.h"
#include "shell.h"

namespace qncmd {

std::string directory_title(const std::string& pattern) {
  std::string dir = directory_part(pattern);
  char drive = dos::current_drive();
  if (dir.size() >= 2 && dir[1] == ':') {
    drive = upper_ascii(dir[0]);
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
        parts.push_back(upper_ascii(piece));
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

namespace {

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


// What DIR's switches ask for.
struct DirOptions {
  bool bare = false, wide = false, pause = false, subdirectories = false;
  bool all_attributes = false;        // /A: hidden and system entries too
  uint8_t required = 0, refused = 0;  // /A:attrs: attributes an entry must have, or not
  std::string order;                  // /O:keys, "-" before a key reversing it; "" keeps the search order
};

// The attribute letters of /A.
uint8_t attribute_of(char letter) {
  switch (letter) {
    case 'D': return dos::kAttrDirectory;
    case 'H': return dos::kAttrHidden;
    case 'S': return dos::kAttrSystem;
    case 'R': return dos::kAttrReadOnly;
    case 'A': return dos::kAttrArchive;
    default: return 0;
  }
}

// Reads the switches; false (with DOS's message) for one DIR does not know.
bool dir_options(Shell& shell, const std::vector<std::string>& switches, DirOptions* o) {
  for (const auto& s : switches) {
    std::string value = s.size() > 2 ? s.substr(s[2] == ':' ? 3 : 2) : "";
    bool ok = true;
    if (s == "/B") {
      o->bare = true;
    } else if (s == "/W") {
      o->wide = true;
    } else if (s == "/P") {
      o->pause = true;
    } else if (s == "/S") {
      o->subdirectories = true;
    } else if (s.size() >= 2 && s[1] == 'A') {
      o->all_attributes = true;
      o->required = o->refused = 0;
      for (std::size_t i = 0; i < value.size() && ok; ++i) {
        bool refuse = value[i] == '-' && i + 1 < value.size();
        uint8_t attr = attribute_of(value[refuse ? ++i : i]);
        ok = attr != 0;
        (refuse ? o->refused : o->required) |= attr;
      }
    } else if (s.size() >= 2 && s[1] == 'O') {
      o->order = value.empty() ? "GN" : value;
      for (std::size_t i = 0; i < value.size() && ok; ++i) {
        ok = std::string("NESDG").find(value[i]) != std::string::npos || (value[i] == '-' && i + 1 < value.size());
      }
    } else {
      ok = false;
    }
    if (!ok) {
      fail(shell, "Invalid switch - " + s.substr(1), s);
      return false;
    }
  }
  return true;
}

// An entry's date and time as one number that orders them.
unsigned long long when(const Found& f) {
  auto number = [](const std::string& text, std::size_t at, std::size_t n) {
    return std::stoull(text.substr(at, n));
  };
  return ((((number(f.date, 6, 4) * 100 + number(f.date, 0, 2)) * 100 + number(f.date, 3, 2)) * 100 +
           number(f.time, 0, 2)) * 100 + number(f.time, 3, 2)) * 100 + number(f.time, 6, 2);
}

std::pair<std::string, std::string> name_fields(const std::string& name) {
  if (name == "." || name == "..") return {name, ""};
  std::size_t dot = name.find('.');
  return {name.substr(0, dot), dot == std::string::npos ? "" : name.substr(dot + 1)};
}

// Sorts entries by the keys of /O, in turn: N name, E extension, S size,
// D date and time, G directories first; "-" reverses the key after it.
void sort_entries(std::vector<Found>* found, const std::string& order) {
  if (order.empty()) return;
  std::stable_sort(found->begin(), found->end(), [&](const Found& a, const Found& b) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      bool reverse = order[i] == '-';
      char key = order[reverse ? ++i : i];
      int c = 0;
      auto cmp = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
      switch (key) {
        case 'N': c = cmp(upper_ascii(name_fields(a.name).first), upper_ascii(name_fields(b.name).first)); break;
        case 'E': c = cmp(upper_ascii(name_fields(a.name).second), upper_ascii(name_fields(b.name).second)); break;
        case 'S': c = cmp(a.size, b.size); break;
        case 'D': c = cmp(when(a), when(b)); break;
        case 'G': c = cmp(!(a.attr & dos::kAttrDirectory), !(b.attr & dos::kAttrDirectory)); break;
        default: break;
      }
      if (c != 0) return reverse ? c > 0 : c < 0;
    }
    return false;
  });
}

// Standard output one line at a time; with /P, after each screenful DOS's
// question and a key, then which directory the listing goes on with.
struct Listing {
  bool pause = false;
  std::size_t rows = 0;
  std::string title;  // the directory being listed

  void line(const std::string& text) {
    constexpr std::size_t kRowsPerScreen = 23;
    if (pause && rows >= kRowsPerScreen) {
      put(kPressAnyKey);
      dos::Key k = dos::key_read(dos::KeyWait::kWait);
      say("");
      if (k.end_of_input) pause = false;  // no keys left: the rest runs on
      say("(continuing " + title + ")");
      rows = 1;
    }
    say(text);
    ++rows;
  }
};

// The entries of one directory that DIR shows, in its order.
std::vector<Found> entries(const std::string& pattern, const DirOptions& o, int16_t* error) {
  constexpr int16_t kEverything = dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory;
  std::vector<Found> found = find_all(pattern, o.all_attributes ? kEverything : int16_t{dos::kAttrDirectory}, error);
  std::erase_if(found, [&](const Found& f) { return (f.attr & o.required) != o.required || (f.attr & o.refused); });
  sort_entries(&found, o.order);
  return found;
}

std::string count_line(std::size_t files, unsigned long long bytes) {
  char line[96];
  std::snprintf(line, sizeof line, "%9zu file(s)%15llu bytes", files, bytes);
  return line;
}

// The name /W shows: a directory in brackets.
std::string wide_name(const Found& f) { return f.attr & dos::kAttrDirectory ? "[" + f.name + "]" : f.name; }

// Lists one directory: its entries (with /W five to a row of 16 columns
// each), their count and bytes. False when nothing matched.
bool list_directory(Listing& out, const std::string& title, const std::vector<Found>& found, const DirOptions& o,
                    std::size_t* files, unsigned long long* bytes) {
  if (found.empty()) return false;
  out.title = title;
  if (o.subdirectories) {
    out.line(" Directory of " + title);
    out.line("");
  }
  unsigned long long here = 0;
  std::string row;
  std::size_t in_row = 0;
  for (const auto& f : found) {
    if (!(f.attr & dos::kAttrDirectory)) here += f.size;
    if (!o.wide) {
      out.line(listing_line(f));
      continue;
    }
    std::string name = wide_name(f);
    if (++in_row < 5) name.resize(std::max<std::size_t>(name.size(), 16), ' ');
    row += name;
    if (in_row == 5) {
      out.line(row);
      row.clear();
      in_row = 0;
    }
  }
  if (!row.empty()) out.line(trim_blanks(row));
  *files += found.size();
  *bytes += here;
  if (o.subdirectories) {
    out.line(count_line(found.size(), here));
    out.line("");
  }
  return true;
}

// The directory of a pattern ("D:\SUB\") and its subdirectories' patterns,
// each with the same last component.
std::vector<std::string> subdirectory_patterns(const std::string& pattern, const DirOptions& o) {
  std::string dir = directory_part(pattern);
  int16_t error = 0;
  std::vector<Found> found = find_all(dir + "*.*", dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory, &error);
  sort_entries(&found, o.order);
  std::vector<std::string> out;
  for (const auto& f : found) {
    if ((f.attr & dos::kAttrDirectory) && f.name != "." && f.name != "..") {
      out.push_back(dir + f.name + "\\" + last_component(pattern));
    }
  }
  return out;
}

}  // namespace

std::string full_name(const std::string& title, const std::string& name) {
  return title + (title.back() == '\\' ? "" : "\\") + name;
}

void cmd_dir(Shell& shell, const std::string& tail) {
  std::vector<std::string> switches;
  std::vector<std::string> args = operands(tail, &switches);
  DirOptions o;
  if (!dir_options(shell, switches, &o)) return;
  std::string pattern = whole_directory_pattern(args.empty() ? "" : args[0]);
  // "DIR FOO" lists FOO.* as DOS does.
  if (last_component(pattern).find('.') == std::string::npos) pattern += ".*";
  char drive = drive_of(pattern);
  if (!dos::drive_mapped(drive)) {
    fail(shell, kInvalidDrive, pattern);
    return;
  }
  // The directories to list, the first and (with /S) each below it, the
  // parents before their children.
  std::vector<std::string> patterns = {pattern};
  Listing out;
  out.pause = o.pause;
  if (o.bare) {
    bool any = false;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      int16_t error = 0;
      std::string title = directory_title(patterns[i]);
      for (const auto& f : entries(patterns[i], o, &error)) {
        if (f.name == "." || f.name == "..") continue;
        out.line(o.subdirectories ? full_name(title, f.name) : f.name);
        any = true;
      }
      if (o.subdirectories) {
        std::vector<std::string> below = subdirectory_patterns(patterns[i], o);
        patterns.insert(patterns.begin() + static_cast<std::ptrdiff_t>(i) + 1, below.begin(), below.end());
      }
    }
    if (!any) fail(shell, kFileNotFound, pattern);
    return;
  }
  out.line(std::string(" Volume in drive ") + drive + " has no label");
  if (!o.subdirectories) {
    out.line(" Directory of " + directory_title(pattern));
    out.line("");
  }
  std::size_t files = 0;
  unsigned long long bytes = 0;
  bool any = false;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    int16_t error = 0;
    std::vector<Found> found = entries(patterns[i], o, &error);
    any = list_directory(out, directory_title(patterns[i]), found, o, &files, &bytes) || any;
    if (o.subdirectories) {
      std::vector<std::string> below = subdirectory_patterns(patterns[i], o);
      patterns.insert(patterns.begin() + static_cast<std::ptrdiff_t>(i) + 1, below.begin(), below.end());
    }
  }
  if (!any) {
    if (o.subdirectories) out.line("");
    fail(shell, kFileNotFound, pattern);
    return;
  }
  uint64_t free_bytes = 0;
  dos::free_space(drive, &free_bytes);
  if (o.subdirectories) {
    out.line("Total files listed:");
    out.line(count_line(files, bytes));
  } else {
    char line[96];
    std::snprintf(line, sizeof line, "%9zu file(s)%11llu bytes", files, bytes);
    out.line(line);
  }
  char line[96];
  std::snprintf(line, sizeof line, "%28llu bytes free", static_cast<unsigned long long>(free_bytes));
  out.line(line);
}

}  // namespace qncmd
