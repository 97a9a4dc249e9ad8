/*
 * Splits a Windows command line into words by the CommandLineToArgvW rules and works out the
 * program and arguments a launch runs. ProgramCallOf either takes the first word as the program
 * or, when the launch names an application, splits the whole line as arguments and drops a
 * repeated program name.
 */
#include "os/sim/command_line.h"

#include "os/sim/sim_text.h"

namespace os::sim {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  std::vector<std::wstring> out;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  // An empty or all-blank line gives no words, not even a program name.
  if (i == line.size()) return out;

  // The program name: no backslash rules, quotes only group.
  std::wstring first;
  if (line[i] == L'"') {
    ++i;
    while (i < line.size() && line[i] != L'"') first.push_back(line[i++]);
    // Skips the closing quote; an unclosed quote makes the name run to the end of the line.
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !IsBlank(line[i])) first.push_back(line[i++]);
  }
  out.push_back(first);

  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == L'\\') {
        size_t slashes = 0;
        while (i < line.size() && line[i] == L'\\') {
          ++slashes;
          ++i;
        }
        // Three backslashes before a quote give one backslash and a literal quote; four give two
        // backslashes and leave the quote to toggle quoting on the next pass.
        if (i < line.size() && line[i] == L'"') {
          arg.append(slashes / 2, L'\\');
          if (slashes % 2) {
            arg.push_back(L'"');
            ++i;
          }
        } else {
          arg.append(slashes, L'\\');
        }
      } else if (line[i] == L'"') {
        // "" inside quotes is a literal quote.
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg.push_back(L'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(line[i++]);
      }
    }
    out.push_back(arg);
  }
  return out;
}

std::wstring BaseName(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

ProgramCall ProgramCallOf(const ProcessLaunch& launch) {
  ProgramCall call;
  auto words = SplitCommandLine(launch.commandLine);
  if (launch.application.empty()) {
    if (words.empty()) return call;
    call.program = words[0];
    call.args.assign(words.begin() + 1, words.end());
    return call;
  }
  call.program = launch.application;
  // The command line holds the arguments (ShellExecuteEx parameters), or the
  // whole command again with the program's name first (CreateProcessW).
  auto args = SplitCommandLine(L"x " + launch.commandLine);
  args.erase(args.begin());
  // Application C:\x\devcon.exe with command line "devcon.exe restart X" leaves restart and X; the
  // names compare without folders or letter case.
  if (!args.empty() && text::EqualNoCase(BaseName(args[0]), BaseName(launch.application))) args.erase(args.begin());
  call.args = args;
  return call;
}

}  // namespace os::sim
