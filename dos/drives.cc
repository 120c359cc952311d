// The drive table and the current drive and directory.
#include "dos/drives.h"

#include <atomic>
#include <mutex>

#include "dos/internal.h"

namespace dos::detail {
namespace {

// The drives as the environment maps them. The environment does not change
// during a run, so the table is built once, at the first name resolved, and
// only forget_drives() (a new host, or tests that change the mapping between
// cases) makes it be built again. Built under a mutex, read without one once
// `built` is set (the release store publishes the table).
struct DriveTable {
  std::atomic<bool> built{false};
  std::mutex building;
  bool mapped[26] = {};
  Drive drives[26];
};

DriveTable g_drives;

const DriveTable& drive_table() {
  if (g_drives.built.load(std::memory_order_acquire)) return g_drives;
  std::lock_guard<std::mutex> lock(g_drives.building);
  if (g_drives.built.load(std::memory_order_relaxed)) return g_drives;
  for (int i = 0; i < 26; ++i) {
    Drive& d = g_drives.drives[i];
    d = Drive{};
    g_drives.mapped[i] = false;
    d.letter = static_cast<char>('A' + i);
    std::string raw = process().getenv(std::string("DOS_DRIVE_") + d.letter);
    // Without a setting a letter is where the host puts it (C: the host
    // root on POSIX, the real drive on Windows), already canonical, or
    // unmapped.
    if (raw.empty()) {
      d.root = file_system().default_drive_root(d.letter);
      g_drives.mapped[i] = !d.root.empty();
      continue;
    }
    d.write_protected = raw.compare(0, 3, "ro:") == 0;
    std::string v = d.write_protected ? raw.substr(3) : raw;
    if (v.empty()) continue;
    std::string canonical;
    d.root = file_system().real_path(v, &canonical) == kErrNone ? canonical : v;
    while (d.root.size() > 1 && d.root.back() == '/') d.root.pop_back();
    g_drives.mapped[i] = true;
  }
  g_drives.built.store(true, std::memory_order_release);
  return g_drives;
}

// The current drive and directory, from the host's current directory.
CurrentPlace read_current_place(const DriveTable& t) {
  CurrentPlace c;
  std::string cwd;
  // Outside every mapped drive, or unreadable (deleted): C: is current and
  // has no current directory.
  if (process().getcwd(&cwd) != kErrNone || cwd.empty()) return c;
  const Drive* holder = nullptr;  // the deepest mapped directory holding the cwd
  for (int i = 0; i < 26; ++i) {
    const Drive& d = t.drives[i];
    if (!t.mapped[i] || !inside(cwd, d.root)) continue;
    // Among equally deep drives C: wins, else the first letter.
    if (!holder || d.root.size() > holder->root.size() ||
        (d.root.size() == holder->root.size() && d.letter == 'C')) {
      holder = &d;
    }
  }
  if (holder) {
    c.drive = holder->letter;
    c.has_directory = true;
    file_system().names_below(holder->root, cwd, &c.components);
  }
  return c;
}

// The current place as last read from the host. The host's current
// directory changes only through change_current_directory (the programs
// and the interpreter change it through the layer alone), so it is read
// once, not at each name that needs it, and read again after each change
// and whenever a new host is installed. Shared by every thread, as the
// current directory is the process's.
struct KnownPlace {
  std::mutex mutex;
  bool known = false;
  CurrentPlace place;
};

KnownPlace g_place;

}  // namespace

bool inside(const std::string& path, const std::string& root) {
  return file_system().names_below(root, path, nullptr);
}

std::string join(const std::string& root, const std::vector<std::string>& comps) {
  std::string p = root;
  for (const auto& c : comps) p = file_system().child_path(p, c);
  return p;
}

std::string child(const std::string& dir, std::string_view name) { return file_system().child_path(dir, name); }

std::string base_name(const std::string& host_path) {
  std::vector<std::string> names;
  file_system().names_below(file_system().parent_path(host_path), host_path, &names);
  return names.empty() ? std::string() : names.back();
}

bool mapped_drive(char letter, Drive* drive) {
  letter = upper_ascii(letter);
  if (letter < 'A' || letter > 'Z') return false;
  const DriveTable& t = drive_table();
  if (!t.mapped[letter - 'A']) return false;
  if (drive) *drive = t.drives[letter - 'A'];
  return true;
}

CurrentPlace current_place() {
  const DriveTable& t = drive_table();
  std::lock_guard<std::mutex> lock(g_place.mutex);
  if (!g_place.known) {
    g_place.place = read_current_place(t);
    g_place.known = true;
  }
  return g_place.place;
}

HostError change_current_directory(const std::string& host_dir) {
  std::lock_guard<std::mutex> lock(g_place.mutex);
  g_place.known = false;
  return process().chdir(host_dir);
}

void forget_drives() {
  {
    std::lock_guard<std::mutex> lock(g_place.mutex);
    g_place.known = false;
  }
  g_drives.built.store(false);
}

}  // namespace dos::detail
