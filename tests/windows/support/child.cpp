// The child of the process tests. Arguments:
//   echo CODE LINE...   writes each LINE to standard output, "err:" LINE to standard error,
//                       then exits with CODE
//   wait                writes "waiting", then sleeps for a minute (to be terminated)
//   args                writes each further argument on its own line and exits with 0
//   cwd                 writes the working folder and exits with 0
//   probe VALUE         writes "open" when VALUE (decimal) is a handle of this process, else
//                       "closed", and exits with 0
//   (none)              creates the file named by HALVANE_CHILD_MARKER, holding its argument
//                       count, and exits with 0
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int wmain(int argc, wchar_t** argv) {
  auto utf8 = [](const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
  };
  if (argc < 2) {
    wchar_t marker[MAX_PATH];
    if (GetEnvironmentVariableW(L"HALVANE_CHILD_MARKER", marker, MAX_PATH) == 0) return 2;
    FILE* f = _wfopen(marker, L"wb");
    if (f == nullptr) return 2;
    std::fprintf(f, "%d", argc);
    std::fclose(f);
    return 0;
  }
  std::wstring mode = argv[1];
  if (mode == L"echo" && argc >= 3) {
    for (int i = 3; i < argc; ++i) {
      std::printf("%s\n", utf8(argv[i]).c_str());
      std::fprintf(stderr, "err:%s\n", utf8(argv[i]).c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return _wtoi(argv[2]);
  }
  if (mode == L"wait") {
    std::printf("waiting\n");
    std::fflush(stdout);
    Sleep(60000);
    return 0;
  }
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", utf8(argv[i]).c_str());
    return 0;
  }
  if (mode == L"probe" && argc >= 3) {
    auto h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(_wtoi64(argv[2])));
    DWORD flags = 0;
    std::printf("%s\n", GetHandleInformation(h, &flags) ? "open" : "closed");
    return 0;
  }
  if (mode == L"cwd") {
    wchar_t buf[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, buf);
    std::printf("%s\n", utf8(buf).c_str());
    return 0;
  }
  return 3;
}
