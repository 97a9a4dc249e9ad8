// A small Windows program for the backend's tests. It carries a version
// resource (win32_helper.rc), and it either waits or ends with a given code:
//   tlx_win32_helper wait <ms>    sleeps, then ends with 0 (tests end it sooner)
//   tlx_win32_helper exit <code>  ends at once with that code
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "wait") == 0) {
    ::Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  return 2;
}
