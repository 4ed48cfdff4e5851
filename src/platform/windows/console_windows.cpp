#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // argv went through the ANSI code page; the wide command line did not.
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(win::narrow(wide[i]));
  LocalFree(wide);
  return out;
}

void prepare_standard_streams() {
  // Bytes out as written: UTF-8, and "\n" not turned into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace ironvale::platform
