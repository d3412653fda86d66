// Runs a program and reports what the kernel counted for it; RunChild (child_process.cpp) runs
// every measured program through this one.
//
// The kernel counts into a process's peak memory the peak of the process it was forked (or
// spawned) from, as that memory was the child's until its exec. A program started directly by a
// benchmark could therefore never show less than the benchmark's own peak: 4.4 MiB in
// extract_bench, above what unzip needs, so both sides showed the same figure. This program is
// written in C and touches little, so the floor it leaves is under 1 MiB.
//
//   child_meter FD PROGRAM [ARGUMENT...]
//
// PROGRAM is looked up in PATH unless it holds a slash. When it has ended, one line goes to the
// descriptor FD: "WAIT_STATUS WALL_SECONDS CPU_SECONDS PEAK_KIB". A program that cannot be run
// ends with status 127, as in a shell.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: child_meter FD PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const int report = atoi(argv[1]);
  // The measured program must not hold the report's descriptor open.
  fcntl(report, F_SETFD, FD_CLOEXEC);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    perror("child_meter: fork");
    return 1;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    fprintf(stderr, "cannot run %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("child_meter: wait4");
      return 1;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double wall =
      (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  dprintf(report, "%d %.6f %.6f %ld\n", status, wall,
          Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss);
  return 0;
}
