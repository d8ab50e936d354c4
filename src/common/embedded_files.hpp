// One row of a byte table compiled into the program (cmake/Embed.cmake).
#pragma once

#include <cstddef>

namespace velloric {

struct EmbeddedFileData {
  const char* path;  // relative, "/" separators
  const unsigned char* data;
  std::size_t size;
};

}  // namespace velloric
