// The benchmark's own tools (not part of the programs or the tests):
//   qnbench read DIR...       the read floor: every regular file of each DIR
//                             read with 1 MiB read() calls into one buffer
//   qnbench walk DIR...       a readdir + stat walk of each DIR
//   qnbench walk-set DIR...   the same walk, writing each regular file's
//                             attribute (user.DOSATTRIB "0x0") as it goes:
//                             the least that clearing attributes costs
//   qnbench walk-archive DIR...
//                             the same walk writing "0x20" (archive, as a
//                             newly written file has it): puts a tree back
//                             as it was before attributes were cleared
//   qnbench make DIR N MIN MAX [PREFIX]
//                             N files F0000000.DAT... of MIN..MAX bytes
//                             (random sizes and contents from a fixed seed);
//                             with PREFIX, named PREFIX0000000.DAT...
//                             instead (a PREFIX with a blank gives names
//                             that are not DOS names)
//   qnbench sort N ROUNDS     the name sort against std::sort on N shuffled
//                             names, interleaved: prints both medians and
//                             their ratio
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "toolkit/namesort.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: qnbench read|walk|walk-set|walk-archive DIR... | make DIR N MIN MAX [PREFIX] | sort N ROUNDS\n");
  return 2;
}

std::vector<std::string> names_in(const char* dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir);
  if (!d) {
    std::perror(dir);
    std::exit(1);
  }
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

int read_floor(int argc, char** argv) {
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> buffer(kBlock);
  unsigned long long total = 0;
  for (int i = 0; i < argc; ++i) {
    int dfd = ::open(argv[i], O_RDONLY | O_DIRECTORY);
    for (const std::string& name : names_in(argv[i])) {
      int fd = ::openat(dfd, name.c_str(), O_RDONLY);
      if (fd < 0) continue;
      ssize_t n;
      while ((n = ::read(fd, buffer.data(), kBlock)) > 0) total += static_cast<unsigned long long>(n);
      ::close(fd);
    }
    ::close(dfd);
  }
  std::printf("%llu\n", total);
  return 0;
}

int walk(int argc, char** argv, const char* attribute) {
  unsigned long long files = 0, bytes = 0;
  for (int i = 0; i < argc; ++i) {
    DIR* d = ::opendir(argv[i]);
    if (!d) return 1;
    int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      struct stat st;
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        ++files;
        bytes += static_cast<unsigned long long>(st.st_size);
        if (attribute) {
          std::string path = std::string(argv[i]) + "/" + e->d_name;
          if (::lsetxattr(path.c_str(), "user.DOSATTRIB", attribute, std::strlen(attribute), 0) != 0) return 1;
        }
      }
    }
    ::closedir(d);
  }
  std::printf("%llu %llu\n", files, bytes);
  return 0;
}

int make(const char* dir, long count, long min, long max, const char* prefix) {
  std::mt19937_64 random(12345);
  std::vector<char> data(static_cast<std::size_t>(max) + 8);
  for (auto& c : data) c = static_cast<char>(random());
  ::mkdir(dir, 0755);
  for (long i = 0; i < count; ++i) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s%07ld.DAT", dir, prefix, i);
    long size = min + (max > min ? static_cast<long>(random() % static_cast<unsigned long>(max - min + 1)) : 0);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    // A different start in the random data for each file: files differ.
    std::size_t start = static_cast<std::size_t>(i) % 8;
    for (long done = 0; done < size;) {
      ssize_t n = ::write(fd, data.data() + start, static_cast<std::size_t>(size - done));
      if (n <= 0) return 1;
      done += n;
    }
    ::close(fd);
  }
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int sort_bench(long count, int rounds) {
  std::vector<std::string> names(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%07ld.DAT", i);
    names[static_cast<std::size_t>(i)] = name;
  }
  std::mt19937 random(99);
  std::vector<double> ours, theirs;
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(names.begin(), names.end(), random);
    std::vector<std::string> a = names, b = names;
    auto t = std::chrono::steady_clock::now();
    qn::NAMESORT(a, a.size());
    ours.push_back(seconds_since(t));
    t = std::chrono::steady_clock::now();
    std::sort(b.begin(), b.end());
    theirs.push_back(seconds_since(t));
    if (a != b) {
      std::fprintf(stderr, "the name sort and std::sort differ\n");
      return 1;
    }
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  double o = ours[ours.size() / 2], s = theirs[theirs.size() / 2];
  std::printf("%.3f %.3f %.2f %.3f %.3f\n", o, s, o / s, ours.front(), ours.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string what = argv[1];
  if (what == "read") return read_floor(argc - 2, argv + 2);
  if (what == "walk") return walk(argc - 2, argv + 2, nullptr);
  if (what == "walk-set") return walk(argc - 2, argv + 2, "0x0");
  if (what == "walk-archive") return walk(argc - 2, argv + 2, "0x20");
  if (what == "make" && (argc == 6 || argc == 7)) {
    return make(argv[2], std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]), argc == 7 ? argv[6] : "F");
  }
  if (what == "sort" && argc == 4) return sort_bench(std::atol(argv[2]), std::atoi(argv[3]));
  return usage();
}
