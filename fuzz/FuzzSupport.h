#pragma once

#include "codec/DiscardStream.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace quillmere::fuzz {

using quillmere::DiscardStream;

// The readers open paths, so each input is written to one file of this process.
inline const char* WriteInputFile(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/quillmere-fuzz-" + std::to_string(getpid()) + ".dat";
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) __builtin_trap();
    if (size != 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);
    return path.c_str();
}

}  // namespace quillmere::fuzz
