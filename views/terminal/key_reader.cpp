/*
 * Runs a thread that waits in poll on the terminal and on the read end of a pipe. The destructor
 * writes a byte to the pipe to wake the thread, joins it and closes both ends.
 */
#include "views/terminal/key_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace terminal {

KeyReader::KeyReader(int fd, std::function<void(const std::vector<Key>&)> onKeys, std::function<void()> onEnd)
    : fd_(fd), onKeys_(std::move(onKeys)), onEnd_(std::move(onEnd)) {
  if (pipe2(stop_, O_CLOEXEC) != 0) {
    stop_[0] = stop_[1] = -1;
    onEnd_();  // without a way to stop a reader, no keys are read
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

KeyReader::~KeyReader() {
  if (stop_[1] >= 0) {
    char stop = 1;
    while (::write(stop_[1], &stop, 1) < 0 && errno == EINTR) {
    }
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : stop_)
    if (fd >= 0) ::close(fd);
}

void KeyReader::Run() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // Waits with no timeout. The stop pipe is checked first, so a stop request wins over pending
    // keys.
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      onEnd_();
      return;
    }
    if (fds[1].revents != 0) return;  // asked to stop
    if (fds[0].revents == 0) continue;
    char bytes[64];
    ssize_t n = ::read(fd_, bytes, sizeof bytes);
    // Interrupted or empty reads are retried; end of file (0) or any other error calls onEnd and
    // ends the thread.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      onEnd_();
      return;
    }
    auto keys = DecodeKeys(std::string_view(bytes, static_cast<size_t>(n)));
    if (!keys.empty()) onKeys_(keys);
  }
}

}  // namespace terminal
