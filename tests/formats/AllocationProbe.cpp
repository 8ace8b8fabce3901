/*
 * Replaces the global new and delete with malloc and free, noting the size of each request on the
 * way. The probe and the limit hold no state of their own: both work on two process-wide atomics,
 * so use one of each at a time.
 */
#include "tests/formats/AllocationProbe.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largestRequest{0};
std::atomic<std::size_t> nothrowLimit{SIZE_MAX};

void Note(std::size_t n)
{
    // A failed exchange reloads seen, so the loop ends as soon as another thread has stored a
    // larger size.
    std::size_t seen = largestRequest.load(std::memory_order_relaxed);
    while (n > seen && !largestRequest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
}

}  // namespace

namespace quillmere::testing {

AllocationProbe::AllocationProbe() { largestRequest.store(0); }
std::size_t AllocationProbe::largest() const { return largestRequest.load(); }

AllocationLimit::AllocationLimit(std::size_t most) { nothrowLimit.store(most); }
// Goes back to no limit at all, not to an earlier one.
AllocationLimit::~AllocationLimit() { nothrowLimit.store(SIZE_MAX); }

}  // namespace quillmere::testing

void* operator new(std::size_t n)
{
    Note(n);
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // Noted before the limit is applied, so a refused request still counts in the probe's figure.
    Note(n);
    if (n > nothrowLimit.load(std::memory_order_relaxed)) return nullptr;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return ::operator new(n, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
