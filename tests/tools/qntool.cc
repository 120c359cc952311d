// A host program for the interpreter's tests, reached through PATH:
//   qntool exit N      ends with exit status N
//   qntool args A B    prints each argument in brackets, one per line
//   qntool upper       copies standard input to standard output in upper case
//   qntool pwd         prints the host's current directory
//   qntool sigpipe     prints how it found SIGPIPE: "default" or "ignored"
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  if (std::strcmp(argv[1], "exit") == 0) return argc > 2 ? std::atoi(argv[2]) : 0;
  if (std::strcmp(argv[1], "args") == 0) {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\r\n", argv[i]);
    return 0;
  }
  if (std::strcmp(argv[1], "upper") == 0) {
    for (int c = std::getchar(); c != EOF; c = std::getchar()) std::putchar(std::toupper(c));
    return 0;
  }
  if (std::strcmp(argv[1], "pwd") == 0) {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return 101;
    std::printf("%s\r\n", cwd);
    return 0;
  }
#ifndef _WIN32  // Windows has no SIGPIPE
  if (std::strcmp(argv[1], "sigpipe") == 0) {
    struct sigaction sa {};
    if (::sigaction(SIGPIPE, nullptr, &sa) != 0) return 101;
    std::printf("%s\r\n", sa.sa_handler == SIG_IGN ? "ignored" : "default");
    return 0;
  }
#endif
  return 100;
}
