#pragma once

#include <cstddef>

namespace quillmere::testing {

// The largest single heap request made since the probe was created. This
// test binary replaces the global operator new to keep the figure, so a
// reader that asks for a buffer sized by a hostile header shows up here even
// when the system would grant the request.
class AllocationProbe {
public:
    AllocationProbe();
    std::size_t largest() const;
};

// While it lives, requests through new (std::nothrow) of more than `most`
// bytes fail, as they do when memory runs out.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t most);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

}  // namespace quillmere::testing
