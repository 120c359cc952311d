// Commands that are not built in: batch files (NAME.BAT in the current
// directory, then along the DOS PATH) and host programs (along the host
// PATH), started directly with the command tail split at blanks.
#include "dos/dos.h"
#include "shell.h"

namespace qncmd {
namespace {

bool is_file(const std::string& name) {
  uint8_t attr = 0;
  return dos::get_attr(name, &attr) == dos::kOk && !(attr & dos::kAttrDirectory);
}

// The PATH variable holds both searches: pieces separated by ";" are DOS
// directories ("D:\BATS"), except pieces that start at the host's root,
// which are host directories separated by the host's own separator
// ("/usr/bin:/bin"). Where the host separates its list with ";" too (and
// its drive letters are DOS's), the two lists are one: each piece serves
// both searches.
void path_directories(std::vector<std::string>* dos_dirs, std::vector<std::string>* host_dirs) {
  std::string path = dos::env_get("PATH");
  const char separator = dos::host_list_separator();
  std::string piece;
  auto take = [&](const std::string& p) {
    if (p.empty()) return;
    if (separator == ';') {
      dos_dirs->push_back(p);
      host_dirs->push_back(p);
      return;
    }
    if (!dos::starts_at_host_root(p)) {
      dos_dirs->push_back(p);
      return;
    }
    std::string dir;
    for (char c : p + separator) {
      if (c == separator) {
        if (!dir.empty()) host_dirs->push_back(dir);
        dir.clear();
      } else {
        dir.push_back(c);
      }
    }
  };
  for (char c : path) {
    if (c == ';') {
      take(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  take(piece);
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The suite's own programs, found beside qncmd when the PATH does not lead
// to them (a batch file that sets "PATH D:\BATS" still runs QNDEL).
bool is_suite_program(const std::string& host_name) {
  for (const char* p : {"qncmd", "qncrc", "qnfildat", "qnmap", "qndel", "qnsa", "qndmak", "qnupday"}) {
    if (host_name == p) return true;
  }
  return false;
}

// The host program a bare command word names: the word as typed, then in
// lower case ("QNMAP" runs qnmap), then without a DOS program extension;
// looked for along the host directories of PATH, then, for the suite's own
// programs only, in qncmd's directory.
std::string find_host_program(const std::string& word) {
  if (word.find_first_of("\\/:") != std::string::npos) return "";
  std::vector<std::string> dos_dirs, host_dirs;
  path_directories(&dos_dirs, &host_dirs);
  std::vector<std::string> names = {word, lower(word)};
  std::size_t dot = word.rfind('.');
  if (dot != std::string::npos) {
    std::string ext = upper_ascii(word.substr(dot + 1));
    if (ext == "EXE" || ext == "COM") names.push_back(lower(word.substr(0, dot)));
  }
  for (const auto& dir : host_dirs) {
    for (const auto& n : names) {
      std::string path = dos::program_in(dir, n);
      if (!path.empty()) return path;
    }
  }
  std::string own = dos::program_directory();
  for (const auto& n : names) {
    if (!is_suite_program(n)) continue;
    std::string path = dos::program_in(own, n);
    if (!path.empty()) return path;
  }
  return "";
}

// The command tail split at blanks and tabs: each piece one argument.
std::vector<std::string> host_arguments(const std::string& tail) {
  return split_at(tail, [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

std::string find_batch(const std::string& word) {
  std::string name = last_component(word);
  std::size_t dot = name.find('.');
  if (dot != std::string::npos && upper_ascii(name.substr(dot + 1)) != "BAT") return "";
  std::string file = dot == std::string::npos ? word + ".BAT" : word;
  if (is_file(file)) return file;
  if (!directory_part(word).empty()) return "";
  std::vector<std::string> dos_dirs, host_dirs;
  path_directories(&dos_dirs, &host_dirs);
  for (const auto& dir : dos_dirs) {
    char last = dir.back();
    std::string candidate = dir + (last == '\\' || last == ':' ? "" : "\\") + file;
    if (is_file(candidate)) return candidate;
  }
  return "";
}

bool run_external(Shell& shell, const std::string& word, const std::string& tail) {
  std::string batch = find_batch(word);
  if (!batch.empty()) {
    std::vector<std::string> params = {word};
    for (const auto& p : split_parameters(tail)) params.push_back(p);
    start_batch(shell, batch, params, false);
    return true;
  }
  std::string program = find_host_program(word);
  if (program.empty()) return false;
  std::vector<std::string> args = {program};
  for (const auto& a : host_arguments(tail)) args.push_back(a);
  int status = 0;
  if (dos::run_program(program, args, &status) != dos::kOk) return false;
  shell.errorlevel = status & 0xFF;
  return true;
}

}  // namespace qncmd
