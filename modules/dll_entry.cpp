// The entry point of a procedure module on Windows. The module sets itself
// up when the kernel calls mcn_main, so loading and unloading need nothing.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
