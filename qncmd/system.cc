// The built-in commands that show or keep settings of the machine: DATE,
// TIME, BREAK, VERIFY, VOL, TRUENAME, CHCP, LH/LOADHIGH and CTTY. The host's
// clock is never set: DATE and TIME show it and refuse a new value.
#include <cstdio>

#include "dos/dos.h"
#include "shell.h"
#include "toolkit/search.h"

namespace qncmd {
namespace {

inline constexpr char kInvalidDate[] = "Invalid date";
inline constexpr char kInvalidTime[] = "Invalid time";
inline constexpr char kDateNotSet[] = "The date of this machine cannot be changed here";
inline constexpr char kTimeNotSet[] = "The time of this machine cannot be changed here";
inline constexpr char kOnOrOff[] = "Must specify ON or OFF";
inline constexpr char kInvalidCodePage[] = "Invalid code page";
inline constexpr char kInvalidDevice[] = "Invalid device";

// The settings that DOS keeps and this host has no use for: shown as set.
bool g_break = false;
bool g_verify = false;

std::string tail_text(const std::string& tail) {
  std::size_t start = 0;
  while (start < tail.size() && is_delimiter(tail[start])) ++start;
  return trim_blanks(tail.substr(start));
}

// Reads the answer to a prompt, showing it when the input does not echo
// (a pipe or a file), as DOS's line input does. False at the end of input.
bool answer(std::string* line) {
  dos::LineRead r = dos::line_read(line);
  if (r != dos::LineRead::kLine) {
    say("");
    return false;
  }
  if (!dos::input_is_terminal()) put(*line);
  say("");
  return true;
}

// Numbers separated by any of `separators`, at most `most` of them; false
// for anything else or an empty field.
bool numbers(const std::string& text, const std::string& separators, std::size_t most, std::vector<int>* out) {
  out->clear();
  std::string field;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string::npos) {
      if (field.empty() || field.size() > 4 || out->size() == most) return false;
      out->push_back(std::stoi(field));
      field.clear();
    } else if (text[i] >= '0' && text[i] <= '9') {
      field.push_back(text[i]);
    } else {
      return false;
    }
  }
  return true;
}

// A date as DOS takes it: mm-dd-yy or mm-dd-yyyy ("-", "/" or "."), years
// 1980 to 2099.
bool valid_date(const std::string& text) {
  std::vector<int> f;
  if (!numbers(text, "-/.", 3, &f) || f.size() != 3) return false;
  int month = f[0], day = f[1], year = f[2];
  if (year < 100) year += year < 80 ? 2000 : 1900;
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0;  // every fourth year from 1980 to 2099
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A time as DOS takes it: hh[:mm[:ss[.cc]]] with an optional "a" or "p".
bool valid_time(const std::string& given) {
  std::string text = given;
  bool twelve = false;
  if (!text.empty()) {
    char last = static_cast<char>(text.back() | 0x20);
    if (last == 'a' || last == 'p') {
      twelve = true;
      text.pop_back();
    }
  }
  std::size_t dot = text.find('.');
  std::vector<int> f;
  if (!numbers(text.substr(0, dot), ":", 3, &f)) return false;
  if (dot != std::string::npos) {
    std::vector<int> cc;
    if (!numbers(text.substr(dot + 1), "", 1, &cc) || cc[0] > 99 || f.size() != 3) return false;
  }
  f.resize(3, 0);
  if (twelve && (f[0] < 1 || f[0] > 12)) return false;
  return f[0] <= 23 && f[1] <= 59 && f[2] <= 59;
}

// DATE and TIME: show the clock; a new value typed or given is checked as
// DOS checks it, and then refused, for the host's clock is not ours to set.
// An invalid one asks again, as DOS does; an empty answer keeps the clock.
void ask_new_value(Shell& shell, const std::string& given, const char* prompt, bool (*valid)(const std::string&),
                   const char* invalid, const char* refused) {
  std::string value = given;
  bool asked = given.empty();
  for (;;) {
    if (asked) {
      put(prompt);
      if (!answer(&value)) return;
      value = trim_blanks(value);
      if (value.empty()) return;
    }
    if (valid(value)) {
      fail(shell, refused, value);
      return;
    }
    say(invalid);
    asked = true;
  }
}

void cmd_date(Shell& shell, const std::string& tail) {
  std::string given = tail_text(tail);
  if (given.empty()) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    dos::DateTime now = dos::now();
    char line[48];
    std::snprintf(line, sizeof line, "Current date is %s %02d-%02d-%04d", kDays[now.weekday % 7], now.date.month,
                  now.date.day, now.date.year);
    say(line);
  }
  ask_new_value(shell, given, "Enter new date (mm-dd-yy): ", valid_date, kInvalidDate, kDateNotSet);
}

void cmd_time(Shell& shell, const std::string& tail) {
  std::string given = tail_text(tail);
  if (given.empty()) {
    dos::DateTime now = dos::now();
    int hour = now.hour % 12 == 0 ? 12 : now.hour % 12;
    char line[48];
    std::snprintf(line, sizeof line, "Current time is %2d:%02d:%02d.%02d%c", hour, now.minute, now.second,
                  now.hundredths, now.hour < 12 ? 'a' : 'p');
    say(line);
  }
  ask_new_value(shell, given, "Enter new time: ", valid_time, kInvalidTime, kTimeNotSet);
}

// BREAK and VERIFY: shown, and set by ON or OFF.
void cmd_switch(Shell& shell, const char* name, bool* state, const std::string& tail) {
  std::string word = upper_ascii(tail_text(tail));
  if (word.empty()) {
    say(std::string(name) + (*state ? " is on" : " is off"));
  } else if (word == "ON" || word == "OFF") {
    *state = word == "ON";
  } else {
    fail(shell, kOnOrOff, word);
  }
}

void cmd_vol(Shell& shell, const std::string& tail) {
  std::string arg = tail_text(tail);
  char drive = drive_of(arg);
  if ((!arg.empty() && (arg.size() != 2 || arg[1] != ':')) || !dos::drive_mapped(drive)) {
    fail(shell, kInvalidDrive, arg);
    return;
  }
  // The host's drives carry neither label nor serial number.
  say(std::string(" Volume in drive ") + drive + " has no label");
}

void cmd_truename(Shell& shell, const std::string& tail) {
  std::vector<std::string> args = split_parameters(tail);
  std::string name = args.empty() ? "." : args[0];
  std::string canonical;
  qn::CriticalGuard guard;
  if (int err = guard.judge(dos::true_name(name, &canonical))) {
    fail(shell, failure_message(err, name, false, err == dos::kFileNotFound ? kFileNotFound : kPathNotFound), name);
    return;
  }
  say(canonical);
}

void cmd_chcp(Shell& shell, const std::string& tail) {
  std::string page = tail_text(tail);
  if (page.empty()) {
    say("Active code page: 437");
  } else if (page != "437") {
    fail(shell, kInvalidCodePage, page);
  }
}

// LOADHIGH runs its program as it stands; the region switches mean nothing
// on this host and are passed over.
void cmd_loadhigh(Shell& shell, const std::string& tail) {
  std::string rest = tail_text(tail);
  while (!rest.empty() && rest[0] == '/') {
    std::size_t end = rest.find_first_of(" \t");
    rest = end == std::string::npos ? "" : trim_blanks(rest.substr(end));
  }
  if (rest.empty()) {
    fail(shell, kParameterMissing, "LOADHIGH");
    return;
  }
  run_command(shell, rest);
}

}  // namespace

bool run_system_builtin(Shell& shell, const std::string& word, const std::string& tail) {
  if (word == "DATE") {
    cmd_date(shell, tail);
  } else if (word == "TIME") {
    cmd_time(shell, tail);
  } else if (word == "BREAK") {
    cmd_switch(shell, "BREAK", &g_break, tail);
  } else if (word == "VERIFY") {
    cmd_switch(shell, "VERIFY", &g_verify, tail);
  } else if (word == "VOL") {
    cmd_vol(shell, tail);
  } else if (word == "TRUENAME") {
    cmd_truename(shell, tail);
  } else if (word == "CHCP") {
    cmd_chcp(shell, tail);
  } else if (word == "LH" || word == "LOADHIGH") {
    cmd_loadhigh(shell, tail);
  } else if (word == "CTTY") {
    // The console stays standard input and output.
    fail(shell, kInvalidDevice, tail_text(tail));
  } else {
    return false;
  }
  return true;
}

}  // namespace qncmd
