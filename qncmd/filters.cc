// The filters and tools that batch files pipe through: FIND, SORT, MORE and
// CHOICE, built in so that a host program of the same name never runs in
// their place. Each reads standard input (a file or pipe of the command
// line, or the keyboard) or the files it names, and writes standard output.
#include <algorithm>
#include <cstdio>

#include "dos/dos.h"
#include "shell.h"
#include "toolkit/program.h"
#include "toolkit/search.h"

namespace qncmd {
namespace {

// A screen of 25 rows and 80 columns: a pager shows one row less than the
// screen holds, the last row being its question.
constexpr std::size_t kScreenRows = 25;
constexpr std::size_t kScreenColumns = 80;

// A filter's message: the DOS words on standard output and, for logs, the
// standard-error line; the error level is the filter's to set.
void complain(const std::string& message, const std::string& subject) {
  say(message);
  if (dos::output_is_terminal() && dos::error_output_is_terminal()) return;
  qn::report_failure(subject, message);
}

// Splits text into lines at LF (a CR before it belongs to the line end);
// the text ends at its first Ctrl-Z, and a last line without an end counts.
void split_lines(std::string_view text, std::vector<std::string>* lines) {
  text = text.substr(0, text.find('\x1a'));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines->emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// The lines of standard input, to its end (or Ctrl-Z, or an interrupt,
// which the batch file's question then handles).
std::vector<std::string> input_lines() {
  std::vector<std::string> lines;
  std::string line;
  while (dos::line_read(&line) == dos::LineRead::kLine) {
    std::size_t z = line.find('\x1a');
    if (z != std::string::npos) {
      if (z > 0) lines.push_back(line.substr(0, z));
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

// The lines of a named file; 0, or the error as a guarded call judges it.
int file_lines(const std::string& name, std::vector<std::string>* lines) {
  if (has_wildcards(name)) return dos::kFileNotFound;
  qn::CriticalGuard guard;
  dos::Handle h = 0;
  if (int err = guard.judge(dos::open(name, dos::kAccessRead, &h))) return err;
  std::string text;
  std::vector<char> block(64 * 1024);
  int err = 0;
  for (;;) {
    std::size_t got = 0;
    err = guard.judge(dos::read(h, block.data(), block.size(), &got));
    if (err || got == 0) break;
    text.append(block.data(), got);
  }
  dos::close(h);
  if (!err) split_lines(text, lines);
  return err;
}

// The text SORT and MORE work on: the named file's lines, or standard
// input's when none is named. False, the failure shown, when the file cannot
// be read.
bool text_lines(const std::vector<std::string>& names, std::vector<std::string>* lines) {
  if (names.empty()) {
    *lines = input_lines();
    return true;
  }
  int err = file_lines(names[0], lines);
  if (err == 0) return true;
  complain(failure_message(err, names[0], false, err == dos::kPathNotFound ? kPathNotFound : kFileNotFound),
           names[0]);
  return false;
}

// The words of a filter's command tail: "quoted text" (with "" for a quote
// inside), /switches and names, each apart.
struct Word {
  std::string text;
  bool quoted = false;
};
std::vector<Word> filter_words(const std::string& tail) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    char c = tail[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      Word w{"", true};
      for (++i; i < tail.size(); ++i) {
        if (tail[i] != '"') {
          w.text.push_back(tail[i]);
        } else if (i + 1 < tail.size() && tail[i + 1] == '"') {
          w.text.push_back('"');
          ++i;
        } else {
          ++i;
          break;
        }
      }
      words.push_back(w);
    } else {
      std::size_t end = i + 1;
      while (end < tail.size() && tail[end] != ' ' && tail[end] != '\t' && tail[end] != '"' && tail[end] != '/') ++end;
      words.push_back(Word{tail.substr(i, end - i), false});
      i = end;
    }
  }
  return words;
}

bool is_switch(const Word& w) { return !w.quoted && !w.text.empty() && w.text[0] == '/'; }

// FIND's error level: a line was found, none was, or the search could not run.
constexpr int kFindFound = 0, kFindNone = 1, kFindError = 2;

void cmd_find(Shell& shell, const std::string& tail) {
  bool invert = false, count_only = false, numbers = false, any_case = false;
  std::string text;
  bool have_text = false;
  std::vector<std::string> names;
  for (const Word& w : filter_words(tail)) {
    if (is_switch(w)) {
      std::string s = upper_ascii(w.text);
      if (s == "/V") {
        invert = true;
      } else if (s == "/C") {
        count_only = true;
      } else if (s == "/N") {
        numbers = true;
      } else if (s == "/I") {
        any_case = true;
      } else {
        complain("FIND: Invalid switch", "");
        shell.errorlevel = kFindError;
        return;
      }
    } else if (!have_text) {
      if (!w.quoted) {
        complain("FIND: Parameter format not correct", "");
        shell.errorlevel = kFindError;
        return;
      }
      text = w.text;
      have_text = true;
    } else {
      names.push_back(w.text);
    }
  }
  if (!have_text) {
    complain("FIND: Parameter format not correct", "");
    shell.errorlevel = kFindError;
    return;
  }
  const std::string wanted = any_case ? upper_ascii(text) : text;
  bool found = false, broken = false;
  // Shows the lines of one source that are (or with /V are not) found.
  auto search = [&](const std::vector<std::string>& lines, const std::string* name) {
    std::size_t count = 0;
    std::string shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bool has = (any_case ? upper_ascii(lines[i]) : lines[i]).find(wanted) != std::string::npos;
      if (has == invert) continue;
      ++count;
      if (count_only) continue;
      if (numbers) shown += "[" + std::to_string(i + 1) + "]";
      shown += lines[i] + "\r\n";
    }
    found = found || count > 0;
    if (name) {
      put("\r\n---------- " + upper_ascii(*name) + (count_only ? ": " + std::to_string(count) + "\r\n" : "\r\n"));
    } else if (count_only) {
      say(std::to_string(count));
    }
    put(shown);
  };
  if (names.empty()) {
    search(input_lines(), nullptr);
  }
  for (const auto& name : names) {
    std::vector<std::string> lines;
    int err = file_lines(name, &lines);
    if (err) {
      complain(failure_message(err, name, false,
                               std::string(err == dos::kPathNotFound ? "Path not found" : "File not found") +
                                   " - " + upper_ascii(name)),
               name);
      broken = true;
      continue;
    }
    search(lines, &name);
  }
  shell.errorlevel = broken ? kFindError : found ? kFindFound : kFindNone;
}

// SORT's order: the lines compared from column `column` (1 = the first)
// without regard to case; equal lines keep their order; /R reverses.
void cmd_sort(Shell& shell, const std::string& tail) {
  bool reverse = false;
  std::size_t column = 1;
  std::vector<std::string> names;
  for (const Word& w : filter_words(tail)) {
    std::string s = upper_ascii(w.text);
    if (is_switch(w) && s == "/R") {
      reverse = true;
    } else if (is_switch(w) && s.size() > 2 && s[1] == '+' &&
               s.find_first_not_of("0123456789", 2) == std::string::npos && s.size() < 8) {
      column = std::max<std::size_t>(1, std::stoul(s.substr(2)));
    } else if (is_switch(w)) {
      complain("Invalid switch - " + w.text, "");
      shell.errorlevel = 1;
      return;
    } else {
      names.push_back(w.text);
    }
  }
  if (names.size() > 1) {
    complain(kTooManyParameters, names[1]);
    shell.errorlevel = 1;
    return;
  }
  std::vector<std::string> lines;
  if (!text_lines(names, &lines)) {
    shell.errorlevel = 1;
    return;
  }
  std::vector<std::string> keys;
  keys.reserve(lines.size());
  for (const auto& l : lines) keys.push_back(upper_ascii(l.size() >= column ? l.substr(column - 1) : std::string()));
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& ka = keys[a];
    const auto& kb = keys[b];
    // Bytes compare unsigned, so characters above 127 sort after the ASCII ones.
    auto less = [](const std::string& x, const std::string& y) {
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
        return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
      });
    };
    return reverse ? less(kb, ka) : less(ka, kb);
  });
  std::string out;
  for (std::size_t i : order) out += lines[i] + "\r\n";
  put(out);
  shell.errorlevel = 0;
}

// MORE: on a terminal one screen at a time, "-- More --" and a key between
// screens (a long line takes the rows it wraps into); elsewhere the text as
// it is. Its text comes from standard input or a named file; once read, the
// keys come from the keyboard of the command line.
void cmd_more(Shell& shell, const std::string& tail) {
  std::vector<std::string> names;
  for (const Word& w : filter_words(tail)) {
    if (is_switch(w)) {
      complain("Invalid switch - " + w.text, "");
      return;
    }
    names.push_back(w.text);
  }
  std::vector<std::string> lines;
  if (!text_lines(names, &lines)) return;
  if (!dos::output_is_terminal()) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    put(out);
    return;
  }
  dos::keyboard_input();
  std::size_t rows = 0;
  for (const auto& l : lines) {
    std::size_t need = l.empty() ? 1 : (l.size() + kScreenColumns - 1) / kScreenColumns;
    if (rows > 0 && rows + need > kScreenRows - 1) {
      put("-- More --");
      dos::Key k = dos::key_read(dos::KeyWait::kWait);
      say("");
      if (k.end_of_input || k.text.empty()) return;  // no more keys, or an interrupt
      rows = 0;
    }
    say(l);
    rows += need;
  }
  (void)shell;
}

// CHOICE's error levels besides a choice's position.
constexpr int kChoiceError = 255;

void choice_error(Shell& shell, const std::string& message) {
  complain("CHOICE: " + message, "");
  shell.errorlevel = kChoiceError;
}

// CHOICE [/C[:]keys] [/N] [/S] [/T[:]c,nn] [text]: shows the text and the
// keys, waits for one of them and makes its position the error level. With
// /T the default key c is taken after nn seconds without a key. Another key
// beeps; once a key was pressed, the wait has no time limit. When the input
// ends, the default of /T is taken, else the error level is 255; an
// interrupt makes it 0.
void cmd_choice(Shell& shell, const std::string& tail) {
  std::string keys = "YN";
  bool show_keys = true, case_counts = false, timed = false;
  char fallback = 0;
  int seconds = 0;
  std::string text;
  // The words up to the text are switches; the text is the rest as typed.
  std::size_t i = 0;
  for (;;) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    if (i >= tail.size() || tail[i] != '/') break;
    std::size_t end = tail.find_first_of(" \t/", i + 1);
    std::string sw = tail.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? tail.size() : end;
    std::string s = upper_ascii(sw);
    std::string value = sw.size() > 2 ? sw.substr(sw[2] == ':' ? 3 : 2) : "";
    if (s.size() >= 2 && s[1] == 'C') {
      if (value.empty()) return choice_error(shell, "invalid choice switch syntax. Expected form: /C[:]choices");
      keys = value;
    } else if (s == "/N") {
      show_keys = false;
    } else if (s == "/S") {
      case_counts = true;
    } else if (s.size() >= 2 && s[1] == 'T') {
      // c,nn: a key, a comma and 0 to 99 seconds.
      std::size_t comma = value.find(',');
      std::string nn = comma == std::string::npos ? "" : value.substr(comma + 1);
      if (comma != 1 || nn.empty() || nn.size() > 2 || nn.find_first_not_of("0123456789") != std::string::npos) {
        return choice_error(shell, "incorrect timeout syntax. Expected form Tc,nn or T:c,nn");
      }
      timed = true;
      fallback = value[0];
      seconds = std::stoi(nn);
    } else {
      return choice_error(shell, "invalid switch - " + sw);
    }
  }
  text = tail.substr(std::min(i, tail.size()));
  auto same = [&](char a, char b) { return case_counts ? a == b : upper_ascii(std::string(1, a)) == upper_ascii(std::string(1, b)); };
  for (std::size_t a = 0; a < keys.size(); ++a) {
    for (std::size_t b = a + 1; b < keys.size(); ++b) {
      if (same(keys[a], keys[b])) return choice_error(shell, "duplicate choices");
    }
  }
  if (!case_counts) keys = upper_ascii(keys);
  std::size_t fallback_at = std::string::npos;
  if (timed) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (same(keys[k], fallback)) fallback_at = k;
    }
    if (fallback_at == std::string::npos) return choice_error(shell, "timeout default not in specified (or default) choices");
  }
  std::string prompt = text;
  if (show_keys) {
    if (!prompt.empty()) prompt += " ";
    prompt += "[";
    for (std::size_t k = 0; k < keys.size(); ++k) prompt += (k ? "," : "") + std::string(1, keys[k]);
    prompt += "]?";
  }
  put(prompt);
  auto choose = [&](std::size_t at) {
    say(std::string(1, keys[at]));
    shell.errorlevel = static_cast<int>(at + 1);
  };
  bool first = true;
  for (;;) {
    dos::Key k = timed && first ? dos::key_read_within(seconds * 1000) : dos::key_read(dos::KeyWait::kWait);
    if (k.end_of_input) {
      if (timed) return choose(fallback_at);
      say("");
      shell.errorlevel = kChoiceError;
      return;
    }
    if (k.text.empty()) {
      if (dos::interrupted()) {
        shell.errorlevel = 0;
        after_interrupt(shell);
        return;
      }
      if (timed && first) return choose(fallback_at);  // the time passed
      continue;
    }
    first = false;
    if (k.text.size() == 1) {
      for (std::size_t at = 0; at < keys.size(); ++at) {
        if (same(keys[at], k.text[0])) return choose(at);
      }
    }
    dos::screen_beep();
  }
}

}  // namespace

bool run_filter(Shell& shell, const std::string& word, const std::string& tail) {
  if (word == "FIND") {
    cmd_find(shell, tail);
  } else if (word == "SORT") {
    cmd_sort(shell, tail);
  } else if (word == "MORE") {
    cmd_more(shell, tail);
  } else if (word == "CHOICE") {
    cmd_choice(shell, tail);
  } else {
    return false;
  }
  return true;
}

}  // namespace qncmd
