#pragma once

// The command line's texts are UTF-8 on every platform. A Windows console
// takes them as UTF-16, whatever its code page; pipes and files take the
// UTF-8 bytes as they are.

namespace quillmere::cli {

// On Windows, makes standard output and standard error that are consoles
// write through the console's wide interface. Elsewhere it does nothing.
void UseUnicodeConsole();

}  // namespace quillmere::cli
