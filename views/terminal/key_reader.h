// Reads keys from the terminal on a thread of its own. It is a plain host
// thread, not one of the tool's: it blocks in the terminal read without ever
// holding up the simulated PC's virtual clock, and it touches nothing of the
// tool; what it reads goes to the callbacks.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "views/terminal/keys.h"

namespace terminal {

class KeyReader {
 public:
  // `onKeys` gets the keys of every read; `onEnd` once, when the input ends
  // (end of file or a read error).
  KeyReader(int fd, std::function<void(const std::vector<Key>&)> onKeys, std::function<void()> onEnd);
  ~KeyReader();  // stops the thread and waits for it
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

 private:
  void Run();

  const int fd_;
  std::function<void(const std::vector<Key>&)> onKeys_;
  std::function<void()> onEnd_;
  int stop_[2] = {-1, -1};  // written to stop the thread
  std::thread thread_;
};

}  // namespace terminal
