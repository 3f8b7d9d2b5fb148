// A DLL that holds nothing but a message table (message_table.mc), for
// message_probe: Wine's winhttp.dll has none to read.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
