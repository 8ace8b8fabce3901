#pragma once

#include "archive/CurrentArchive.h"
#include "archive/PBGArchive.h"

#include <exception>
#include <functional>
#include <new>

namespace quillmere {

// Asks whether a "PBGZ" archive belongs to Touhou Eiyashou; true for Yes.
using EiyashouQuestion = std::function<bool()>;

// Creates an archive of one format, makes it current and opens path with it.
// True leaves the archive current with its cursor on the first entry; on
// false the holder is empty. Whatever was open before is gone either way.
template <class Base>
bool TryOpenArchive(CurrentArchive& current, const char* path)
{
    current.Set(new (std::nothrow) PBGArchiveTemplate<Base>());
    if (current.empty()) return false;
    try {
        if (current.get()->Open(path) && current.get()->EnumFirst()) return true;
    } catch (const std::exception&) {
        // A reader that throws (memory exhausted on a damaged index) rejects the file like any other.
    }
    current.Reset();
    return false;
}

// One row of the detection order: the format's short name ("PBG3"), its
// factory, and what runs after a successful opening (the "PBGZ" row asks its
// question there; null for the others).
struct FormatStep {
    const char* name;
    bool (*tryOpen)(CurrentArchive& current, const char* path);
    void (*onOpened)(PBGArchive& archive, const EiyashouQuestion& ask);
};
const FormatStep* DetectionOrder(std::size_t& count);

// Offers path to every reader in the fixed detection order; the first that
// accepts it becomes current. For a "PBGZ" archive the question is asked once
// and its answer selects the key table. False leaves the holder empty.
bool OpenArchiveFile(CurrentArchive& current, const EiyashouQuestion& ask, const char* path);

// The same walk over any ordered table of steps.
bool OpenArchiveFile(CurrentArchive& current, const EiyashouQuestion& ask, const char* path,
                     const FormatStep* steps, std::size_t count);

// The "PBGZ" row's follow-up: asks once and hands the answer to the reader's
// SelectKeyTable (Yes keeps the Touhou Eiyashou table, anything else picks the
// other one). The archive is the PBGArchiveTemplate<Base> its factory made.
// Without a question the reader keeps the table it starts with.
template <class Base>
void AskKeyTable(PBGArchive& archive, const EiyashouQuestion& ask)
{
    const bool eiyashou = !ask || ask();
    static_cast<PBGArchiveTemplate<Base>&>(archive).SelectKeyTable(!eiyashou);
}

}  // namespace quillmere
