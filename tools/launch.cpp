// Runs a program and records its wall time, user time and peak resident set, for the benchmark
// and the memory tests. Usage: launch REPORT PROGRAM [ARGUMENT...]
//
// The program inherits every descriptor; REPORT receives "SECONDS PEAK_KIB USER_SECONDS". The
// exit status
// is the program's own, and a program that died of a signal dies of it here too. A child's
// peak counts the pages its parent held when it was forked, so the program is started from
// this small process, not from a large test or script.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("Aufruf: launch BERICHT PROGRAMM [ARGUMENT...]\n", stderr);
    return 125;
  }
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    return 125;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds =
      static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  if (FILE* const report = std::fopen(argv[1], "w")) {
    const double user = static_cast<double>(usage.ru_utime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    std::fprintf(report, "%.6f %ld %.6f\n", seconds, usage.ru_maxrss, user);
    std::fclose(report);
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    std::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
