// Test helper for the relay cases: stands in for both the shell and the
// program, recording every call in calls.txt in the current directory.
// As "probe -c CMD" it records "sh|-c|CMD" and hands CMD to /bin/sh; else it
// records "prog|ARGS...", writes "out:ARGS" to stdout and "err:ARGS" to
// stderr, then obeys an argument exit=N (exit status) or sig=N (die by signal).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

static void put(int fd, const std::string &s) {
  const char *p = s.data();
  size_t n = s.size();
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k <= 0) return;
    p += k;
    n -= k;
  }
}

static void record(const std::string &line) {
  int fd = open("calls.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) _exit(90);
  put(fd, line + "\n");
  close(fd);
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "-c") == 0) {
    record(std::string("sh|-c|") + argv[2]);
    execl("/bin/sh", "sh", "-c", argv[2], (char *)nullptr);
    _exit(91);
  }
  std::string calls = "prog", words;
  for (int i = 1; i < argc; i++) {
    calls += std::string("|") + argv[i];
    words += std::string(i > 1 ? " " : "") + argv[i];
  }
  record(calls);
  put(1, "out:" + words + "\n");
  put(2, "err:" + words + "\n");
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "exit=", 5) == 0) return atoi(argv[i] + 5);
    if (strncmp(argv[i], "sig=", 4) == 0) {
      signal(atoi(argv[i] + 4), SIG_DFL);
      raise(atoi(argv[i] + 4));
    }
  }
  return 0;
}
