// The payload files compiled into the program (see payloads.txt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace resources {

struct Embedded {
  const wchar_t* type;  // resource type name, e.g. L"INI"
  uint32_t id;
  const uint8_t* data;
  size_t size;
};

std::span<const Embedded> All();

}  // namespace resources
