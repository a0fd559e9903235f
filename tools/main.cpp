// The qzutil command-line tool. Everything but the process's own streams and terminal
// lives in the command files, so that the tests can run the commands in-process.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/Cli.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

void setInputEcho(bool on) {
#if defined(_WIN32)
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return;
  SetConsoleMode(input, on ? (mode | ENABLE_ECHO_INPUT) : (mode & ~DWORD{ENABLE_ECHO_INPUT}));
#else
  termios settings{};
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
  settings.c_lflag = on ? (settings.c_lflag | ECHO) : (settings.c_lflag & ~tcflag_t{ECHO});
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings);
#endif
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Binary files pass through standard input and output unchanged.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  qzutil::cli::Console console{
      std::cin,    std::cout, std::cerr, isatty(fileno(stdin)) != 0, isatty(fileno(stderr)) != 0,
      setInputEcho};
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int exitCode = qzutil::cli::runTool(arguments, console);
  std::cout.flush();
  return std::cout ? exitCode : qzutil::cli::kExitFailure;
}
