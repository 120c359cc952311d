// Batch files: reading them, running their lines with echo and variables,
// and the batch commands IF, FOR, GOTO, SHIFT and CALL.
#include <algorithm>

#include "dos/dos.h"
#include "shell.h"
#include "toolkit/search.h"

namespace qncmd {
namespace {

// Everything after the first word of `text` and the blanks behind it.
std::string after_word(const std::string& text, std::string* word) {
  std::size_t i = 0;
  while (i < text.size() && is_delimiter(text[i])) ++i;
  std::size_t end = i;
  while (end < text.size() && !is_delimiter(text[end])) ++end;
  *word = text.substr(i, end - i);
  while (end < text.size() && is_delimiter(text[end])) ++end;
  return text.substr(end);
}

// Shows a command as DOS echoes it: an empty line, the prompt, the command.
void echo_command(const Shell& shell, const std::string& command) {
  if (shell.echo) say("\r\n" + prompt_text() + command);
}

void end_all_batches(Shell& shell) {
  shell.batches.clear();
  shell.echo = shell.echo_outside_batch;
}

// One line of a batch file: labels are skipped, "@" hides the line, the rest
// is echoed while ECHO is on and run.
void run_batch_line(Shell& shell, const std::string& raw) {
  std::string line = raw.substr(std::min(raw.size(), raw.find_first_not_of(" \t")));
  if (line.empty() || line[0] == ':') return;
  line = expand_variables(line, shell.batches.back());
  bool quiet = !line.empty() && line[0] == '@';
  if (quiet) line = line.substr(std::min(line.size(), line.find_first_not_of(" \t", 1)));
  if (!quiet) echo_command(shell, line);
  execute_line(shell, line);
}

// True for an answer of "yes" to DOS's question after an interrupt; piped
// input that has run out answers "no", another interrupt "yes".
bool wants_to_terminate() {
  put(kTerminateBatch);
  for (;;) {
    dos::Key k = dos::key_read(dos::KeyWait::kWait);
    if (k.end_of_input) {
      say("");
      return false;
    }
    if (k.text.empty() && dos::interrupted()) {
      say("Y");
      return true;
    }
    if (k.text.size() != 1) continue;
    char c = upper_ascii(k.text[0]);
    if (c == 'Y' || c == 'N') {
      say(std::string(1, c));
      return c == 'Y';
    }
  }
}

}  // namespace

void handle_interrupt(Shell& shell) {
  if (dos::interrupted()) after_interrupt(shell);
}

void after_interrupt(Shell& shell) {
  say("^C");
  if (!shell.batches.empty() && wants_to_terminate()) end_all_batches(shell);
}

bool read_batch_file(const std::string& file, std::vector<std::string>* lines) {
  dos::Handle h = 0;
  if (dos::open(file, dos::kAccessRead, &h) != dos::kOk) return false;
  std::string text;
  std::vector<char> block(16 * 1024);
  bool ok = true;
  for (;;) {
    std::size_t got = 0;
    if (dos::read(h, block.data(), block.size(), &got) != dos::kOk) {
      ok = false;
      break;
    }
    if (got == 0) break;
    text.append(block.data(), got);
  }
  dos::close(h);
  if (!ok) return false;
  text = text.substr(0, text.find('\x1a'));  // Ctrl-Z ends the file
  lines->clear();
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines->push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines->push_back(cur);
  return true;
}

void start_batch(Shell& shell, const std::string& file, const std::vector<std::string>& params, bool call) {
  Batch batch;
  batch.file = file;
  batch.params = params;
  if (!read_batch_file(file, &batch.lines)) {
    fail(shell, kBadCommand, params.empty() ? file : params[0]);
    return;
  }
  if (shell.batches.empty()) shell.echo_outside_batch = shell.echo;
  if (!call && !shell.batches.empty()) shell.batches.pop_back();
  if (shell.batches.size() >= kMaxBatchNesting) {
    fail(shell, kOutOfMemory, file + " (batch files nested too deep)");
    end_all_batches(shell);
    return;
  }
  shell.batches.push_back(std::move(batch));
}

void run_batches(Shell& shell, std::size_t floor) {
  while (shell.batches.size() > floor && !shell.exit_requested) {
    handle_interrupt(shell);
    if (shell.batches.size() <= floor) break;
    Batch& b = shell.batches.back();
    if (!b.pending.empty()) {
      std::string command = b.pending.front();
      b.pending.pop_front();
      echo_command(shell, command);
      execute_line(shell, command);
    } else if (b.next < b.lines.size()) {
      std::string line = b.lines[b.next++];
      run_batch_line(shell, line);
    } else {
      shell.batches.pop_back();
      if (shell.batches.empty()) shell.echo = shell.echo_outside_batch;
    }
  }
  handle_interrupt(shell);
}

void cmd_if(Shell& shell, const std::string& tail) {
  std::string word;
  std::string rest = after_word(tail, &word);
  bool negate = upper_ascii(word) == "NOT";
  std::string body = negate ? rest : tail;  // the condition and the command
  std::string keyword;
  std::string after_keyword = after_word(body, &keyword);
  keyword = upper_ascii(keyword);
  bool condition = false;
  std::string command;
  if (keyword == "ERRORLEVEL") {
    std::string number;
    command = after_word(after_keyword, &number);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
      fail(shell, kSyntaxError, "IF");
      return;
    }
    condition = shell.errorlevel >= std::stoi(number.substr(0, 4));
  } else if (keyword == "EXIST") {
    std::string name;
    command = after_word(after_keyword, &name);
    if (name.empty()) {
      fail(shell, kSyntaxError, "IF");
      return;
    }
    if (!dos::device_name(name).empty()) {
      // "IF EXIST DIR\NUL": a device is in every directory.
      std::string dir = directory_part(name);
      condition = dir.empty() || dos::is_directory(dir);
    } else {
      std::string record = qn::new_search_record();
      int16_t error = 0;
      qn::FINDFRST(record, name, 0, error);
      condition = error == 0;
    }
  } else {
    // text1==text2: the texts compared as they stand, case included.
    std::size_t start = body.find_first_not_of(" \t,;");
    std::size_t eq = body.find("==");
    if (start == std::string::npos || eq == std::string::npos || eq < start) {
      fail(shell, kSyntaxError, "IF");
      return;
    }
    std::string left = trim_blanks(body.substr(start, eq - start));
    // "IF %1==abc" with no parameter leaves nothing left of "==": DOS calls
    // that a syntax error, which is why batch files write "%1".
    if (left.empty()) {
      fail(shell, kSyntaxError, "IF");
      return;
    }
    std::size_t r = eq + 2;
    while (r < body.size() && (body[r] == ' ' || body[r] == '\t')) ++r;
    std::size_t r_end = r;
    while (r_end < body.size() && !is_delimiter(body[r_end])) ++r_end;
    std::string right = body.substr(r, r_end - r);
    command = body.substr(r_end);
    condition = left == right;
  }
  if (trim_blanks(command).empty()) {
    fail(shell, kSyntaxError, "IF");
    return;
  }
  if (condition != negate) execute_line(shell, command);
}

void cmd_for(Shell& shell, const std::string& tail) {
  std::string var, in, rest;
  rest = after_word(tail, &var);
  rest = after_word(rest, &in);
  std::size_t open = rest.find('(');
  std::size_t close = rest.find(')');
  if (var.size() != 2 || var[0] != '%' || upper_ascii(in) != "IN" || open != 0 || close == std::string::npos) {
    fail(shell, kSyntaxError, "FOR");
    return;
  }
  std::string set = rest.substr(1, close - 1);
  std::string doword;
  std::string command = after_word(rest.substr(close + 1), &doword);
  if (upper_ascii(doword) != "DO" || trim_blanks(command).empty()) {
    fail(shell, kSyntaxError, "FOR");
    return;
  }
  std::string inner;
  after_word(command, &inner);
  if (upper_ascii(inner) == "FOR") {
    fail(shell, kForNested, "FOR");
    return;
  }
  // The items: names matching a wildcard (with the item's directory part), or
  // the item as it stands.
  std::vector<std::string> items;
  for (const auto& item : split_parameters(set)) {
    if (!has_wildcards(item)) {
      items.push_back(item);
      continue;
    }
    std::string record = qn::new_search_record();
    int16_t error = 0;
    qn::FINDFRST(record, item, 0, error);
    while (error == 0) {
      items.push_back(directory_part(item) + qn::FNAME(record));
      qn::FINDNEXT(record, error);
    }
  }
  std::vector<std::string> commands;
  for (const auto& item : items) {
    std::string c;
    for (std::size_t i = 0; i < command.size(); ++i) {
      if (command.compare(i, 2, var) == 0) {
        c += item;
        ++i;
      } else {
        c.push_back(command[i]);
      }
    }
    commands.push_back(c);
  }
  if (!shell.batches.empty()) {
    // In a batch file the commands run before its next line, so a CALL among
    // them returns to the rest.
    auto& pending = shell.batches.back().pending;
    pending.insert(pending.begin(), commands.begin(), commands.end());
    return;
  }
  for (const auto& c : commands) {
    if (shell.exit_requested) break;
    echo_command(shell, c);
    execute_line(shell, c);
    run_batches(shell);
  }
}

void cmd_goto(Shell& shell, const std::string& tail) {
  if (shell.batches.empty()) return;
  std::string label;
  after_word(tail, &label);
  if (!label.empty() && label[0] == ':') label = label.substr(1);
  // Labels compare case-insensitively on their first eight characters.
  std::string want = upper_ascii(label).substr(0, 8);
  Batch& b = shell.batches.back();
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    std::string line = trim_blanks(b.lines[i]);
    if (line.empty() || line[0] != ':') continue;
    std::string name;
    after_word(line.substr(1), &name);
    if (upper_ascii(name).substr(0, 8) == want && !want.empty()) {
      b.next = i + 1;
      b.pending.clear();
      return;
    }
  }
  fail(shell, kLabelNotFound, label);
  shell.batches.pop_back();
  if (shell.batches.empty()) shell.echo = shell.echo_outside_batch;
}

void cmd_shift(Shell& shell) {
  if (shell.batches.empty()) return;
  auto& params = shell.batches.back().params;
  if (!params.empty()) params.erase(params.begin());
}

void cmd_call(Shell& shell, const std::string& tail) {
  std::vector<std::string> params = split_parameters(tail);
  if (params.empty()) return;
  std::string file = find_batch(params[0]);
  if (file.empty()) {
    run_command(shell, tail);
    return;
  }
  start_batch(shell, file, params, true);
}

}  // namespace qncmd
