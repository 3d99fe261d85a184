// Buffers for reads and writes that bypass the system's cache: aligned as the device wants them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/file.hpp"

namespace custodex {

struct deviceBlockFree {
  void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t(kDeviceAlignment)); }
};
using deviceBlock = std::unique_ptr<std::uint8_t[], deviceBlockFree>;

// count blocks of size bytes each, aligned for the device.
inline std::vector<deviceBlock> makeDeviceBlocks(std::size_t count, std::size_t size) {
  std::vector<deviceBlock> blocks;
  blocks.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    blocks.emplace_back(new (std::align_val_t(kDeviceAlignment)) std::uint8_t[size]);
  return blocks;
}

}  // namespace custodex
