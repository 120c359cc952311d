// The cached DOS view of host directories: their listings, shared by every
// thread, and the invisible files counted as a directory is read. Not for
// use outside dos/.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace dos::detail {

// One visible entry: its host name (the DOS name is that name in upper case,
// so the host name has a DOS name's length, at most 12 bytes, and is kept in
// the entry itself: 15 bytes an entry, no allocation of its own).
struct DosEntry {
  char name_bytes[12] = {};
  uint8_t name_size = 0;
  bool directory = false;
  bool removed = false;  // deleted by the layer since the directory was read

  DosEntry() = default;
  DosEntry(std::string_view host_name, bool is_directory) : directory(is_directory) {
    name_size = static_cast<uint8_t>(host_name.size() < sizeof name_bytes ? host_name.size() : sizeof name_bytes);
    for (std::size_t i = 0; i < name_size; ++i) name_bytes[i] = host_name[i];
  }
  std::string_view host_name() const { return {name_bytes, name_size}; }
};

// Byte order of two names folded to upper case (ASCII letters only): the
// order of their DOS names.
int compare_folded(std::string_view a, std::string_view b);

// The DOS view of one host directory: the visible entries in a vector sorted
// once by DOS name, plus the files the layer itself made or deleted since it
// read the directory (removals marked in place, new names beside the
// vector), and every directory's host name folded to upper case for lookups
// of directory components.
struct Listing {
  std::vector<DosEntry> entries;
  std::map<std::string, DosEntry> added;  // by DOS name
  std::map<std::string, std::string> folded;
  // The DOS names that more than one host name folds to (rare): the one
  // shown is in `entries`, the others are invisible.
  std::set<std::string> shared_names;
  // The regular host files that no search shows, noted as the directory was
  // read (see dos::invisible_files).
  InvisibleFiles invisible;

  // The entry a DOS name denotes, or nullptr.
  const DosEntry* find(const std::string& key) const;
  // The first entry whose DOS name is above `after` and starts with `prefix`;
  // *position (the index in `entries` after the one last returned, 0 when
  // unknown) lets a search go on without looking its place up again, and is
  // updated. nullptr when there is none.
  const DosEntry* next(const std::string& after, const std::string& prefix, std::size_t* position) const;
};

// The listing of a host directory, rebuilt when the directory changed since
// it was read; `recheck` false takes a cached listing without asking the host
// (a search going on in a directory it has just looked at). The listing stays
// valid while the pointer is held, whatever other threads do. Returns 0 or a
// DOS error (critical errors already raised).
int listing(const std::string& host_dir, std::shared_ptr<const Listing>* out, bool recheck = true);

// Changes the layer made itself. Each first drops the listing this thread's
// search holds (drop_held_listing).
void drop_held_listing();
// A regular file made or deleted in `host_dir`.
void note_created(const std::string& host_dir, const std::string& host_name);
void note_removed(const std::string& host_dir, const std::string& host_name);
// A directory made in `host_dir`: its listing is read again at its next use.
void note_directory_created(const std::string& host_dir);
// The directory `gone` removed from `parent`: the listings of the parent,
// of the directory and of everything below it are forgotten.
void drop_removed_directory(const std::string& parent, const std::string& gone);

// Forgets every listing.
void forget_listings();

}  // namespace dos::detail
