#pragma once

// What every format reader shares: the progress callback, the texts readers
// send through it, the entry list type, opening the archive file, and the
// two decoding steps several formats use.

#include "codec/InterleavedXor.h"

#include <cstdint>
#include <fstream>
#include <list>
#include <vector>

namespace quillmere {

// Receives the progress texts of an extraction; answers false to ask that it stop.
using ProgressCallback = bool (*)(const char* text, void* user);

// Records keep stable positions: entry objects hold on to them.
template <class Record>
using EntryListOf = std::list<Record>;

namespace text {
constexpr const char kExtracting[] = " extracting...";
constexpr const char kFinished[] = "finished.\r\n";
constexpr const char kReadError[] = "unexpected error occured.\r\nplease restart.\r\n";
constexpr const char kReadErrorPbgz[] = "unexpected error occured!\r\nplease restart.\r\n";
constexpr const char kCorrupted[] = "data may be corrupted!\r\n";
constexpr const char kDecryptionFailed[] = "failed to decryption.\r\n";
constexpr const char kOutOfMemory[] = " out of memory\r\n";
}  // namespace text

// Sends one text; without a callback there is nobody to refuse.
inline bool Report(ProgressCallback progress, void* user, const char* text)
{
    return !progress || progress(text, user);
}

// The stored name and " extracting...": false means stop before touching anything.
inline bool ReportStart(ProgressCallback progress, void* user, const char* name)
{
    return Report(progress, user, name) && Report(progress, user, text::kExtracting);
}

// "finished.\r\n": the result of a successful Extract is the callback's answer.
inline bool ReportFinished(ProgressCallback progress, void* user) { return Report(progress, user, text::kFinished); }

// A failure text; Extract fails whatever the answer.
inline bool ReportFailure(ProgressCallback progress, void* user, const char* failure)
{
    Report(progress, user, failure);
    return false;
}

// For indexes that carry no stored size: each entry runs up to the next
// entry's data offset, the last one up to `end`. Differences wrap in 32 bits,
// so offsets that do not ascend give huge sizes rather than an error.
template <class List>
void ComputeStoredSizes(List& entries, std::uint32_t end)
{
    for (auto it = entries.begin(); it != entries.end();) {
        auto& record = *it;
        const std::uint32_t limit = ++it != entries.end() ? it->dataOffset : end;
        record.storedSize = limit - record.dataOffset;
    }
}

// Whether an LZSS stream that stopped after consuming `consumed` of its
// `stored` bytes filled them: its end marker lies in the last stored byte, or
// in the one before it when the last byte is zero (writers that write the end
// marker with its unused 4-bit length field spill into one more byte).
inline bool LzssFillsStoredBytes(std::uint64_t consumed, std::uint64_t stored, std::uint8_t lastStoredByte)
{
    return consumed == stored || (consumed + 1 == stored && lastStoredByte == 0);
}

// Extract for the formats whose entries are one LZSS stream each: the name
// and " extracting...", then the stream decoded from its data offset straight
// into out. False without a text when the seek fails; "unexpected error
// occured." when the archive stream goes bad.
bool ExtractLzssEntry(std::ifstream& archive, const char* name, std::uint32_t dataOffset, std::ostream& out,
                      ProgressCallback progress, void* user);

// An index that is scrambled and then LZSS-compressed: reads size bytes at the
// archive's position, descrambles them with keys and decodes the result.
// False when the archive cannot supply the bytes.
bool ReadScrambledLzss(std::istream& archive, std::int32_t size, const KeySet& keys, std::vector<std::uint8_t>& decoded);

// Opens path for binary reading and measures the file. False when it cannot be opened.
bool OpenArchiveStream(std::ifstream& in, const char* path, std::uint64_t& length);

}  // namespace quillmere
