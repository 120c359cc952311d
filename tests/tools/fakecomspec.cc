// A stand-in command interpreter for the tests. Each call appends to the
// file named by FAKE_COMSPEC_LOG a line "CALL", its current directory and
// each argument, one per line. FAKE_COMSPEC_WRITE=path=text writes a file and
// FAKE_COMSPEC_REMOVE=path removes one, so a test can play a batch file that
// changes the tree. FAKE_COMSPEC_ECHO (set to anything) copies standard
// input to standard output and says on standard error how many bytes;
// FAKE_COMSPEC_FLOOD writes to standard output without end: for the tests of
// the process runner.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* log = std::getenv("FAKE_COMSPEC_LOG");
  if (log) {
    if (FILE* f = std::fopen(log, "ab")) {
      char cwd[4096] = "";
      if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
      std::fprintf(f, "CALL\ncwd=%s\n", cwd);
      for (int i = 1; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
      std::fclose(f);
    }
  }
  if (const char* w = std::getenv("FAKE_COMSPEC_WRITE")) {
    std::string spec = w;
    auto eq = spec.find('=');
    if (eq != std::string::npos) {
      if (FILE* f = std::fopen(spec.substr(0, eq).c_str(), "wb")) {
        std::fputs(spec.substr(eq + 1).c_str(), f);
        std::fclose(f);
      }
    }
  }
  if (const char* r = std::getenv("FAKE_COMSPEC_REMOVE")) ::unlink(r);
  if (std::getenv("FAKE_COMSPEC_ECHO")) {
    long count = 0;
    for (int c = std::getchar(); c != EOF; c = std::getchar(), ++count) std::putchar(c);
    std::fprintf(stderr, "%ld bytes", count);
  }
  if (std::getenv("FAKE_COMSPEC_FLOOD")) {
    while (std::fputs("flood", stdout) >= 0) {
    }
  }
  return 3;  // a status the callers must ignore
}
