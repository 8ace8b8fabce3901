#include "app/win32/MainWindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The start-up show mode is not used: the window is always shown normally.
    return quillmere::win32::RunProgram(instance);
}
