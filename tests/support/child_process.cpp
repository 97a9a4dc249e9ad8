/*
 * Runs a program as a child through posix_spawn, with its standard output and error on pipes and
 * standard input on /dev/null. It then reads both pipes with poll until each reaches end of file
 * or the deadline passes, reaps the child, and records how it ended. Fd closes pipe ends on every
 * return path. ChildEnvironment and Pointers build the null-terminated argv and envp arrays, whose
 * strings must outlive the spawn call.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace testsupport {

namespace {

// Closes a pipe end once, whatever happens.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Drops every inherited TLX_SIM_* entry and any entry whose name appears in extra, then appends
// extra at the end; with PATH=/bin inherited and extra {PATH, /x}, only PATH=/x remains.
std::vector<std::string> ChildEnvironment(const EnvVars& extra) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("TLX_SIM_", 0) == 0) continue;
    bool overridden = false;
    for (const auto& [name, value] : extra) overridden |= entry.rfind(name + "=", 0) == 0;
    if (!overridden) result.push_back(entry);
  }
  for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
  return result;
}

// The pointers aim into texts, so texts must not change or be destroyed before the spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const EnvVars& env,
                     std::chrono::seconds timeout) {
  ChildResult result;
  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC keeps these ends out of the child; dup2 clears the flag on descriptors 1 and 2, so
  // only those reach it.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  Fd outRead{outPipe[0]}, outWrite{outPipe[1]};
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return result;
  Fd errRead{errPipe[0]}, errWrite{errPipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = ChildEnvironment(env);
  auto argvPointers = Pointers(argv);
  auto envPointers = Pointers(envp);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  result.started = true;
  // Without closing the parent's write ends, read would never return 0 and the loop would run
  // until the timeout.
  outWrite.Close();
  errWrite.Close();

  auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // Each wait lasts at most one second, or whatever is left before the deadline.
    int ready = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are included so a closed pipe gets one last read that returns 0;
      // setting its fd to -1 makes poll skip it.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(status);
  // A child killed by a signal keeps shellStatus at -1.
  if (result.exited) result.shellStatus = WEXITSTATUS(status);
  return result;
}

}  // namespace testsupport
