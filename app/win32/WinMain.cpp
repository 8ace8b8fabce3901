#include "app/win32/MainWindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The start-up show mode is not used: the window is always shown normally.
    // The command line is read in UTF-16 (GetCommandLineW), never from the
    // ANSI copy passed here, which loses what the code page cannot hold.
    return quillmere::win32::RunProgram(instance);
}
