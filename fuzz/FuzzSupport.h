#pragma once

#include "codec/DiscardStream.h"

#include <cstdint>

namespace quillmere::fuzz {

using quillmere::DiscardStream;

}  // namespace quillmere::fuzz
