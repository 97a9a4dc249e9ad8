#include "os/sim/json_number.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace os::sim {

namespace {

// The value as the reason shows it, cut short when a text is long.
std::string Shown(const nlohmann::json& value) {
  std::string text = value.dump();
  constexpr size_t kLongest = 40;
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text;
}

}  // namespace

int64_t WholeNumberIn(const nlohmann::json& value, std::string_view name, int64_t lowest, int64_t highest) {
  // Checked by the kind JSON gave: unsigned first, since a number that large
  // does not fit the signed reading.
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    if (std::cmp_greater_equal(v, lowest) && std::cmp_less_equal(v, highest)) return static_cast<int64_t>(v);
  } else if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    if (v >= lowest && v <= highest) return v;
  }
  throw std::invalid_argument("\"" + std::string(name) + "\" must be a whole number from " + std::to_string(lowest) +
                              " to " + std::to_string(highest) + ", not " + Shown(value));
}

double NumberIn(const nlohmann::json& value, std::string_view name, double lowest, double highest) {
  if (value.is_number()) {
    const double v = value.get<double>();
    if (v >= lowest && v <= highest) return v;
  }
  char range[64];
  std::snprintf(range, sizeof range, "from %g to %g", lowest, highest);
  throw std::invalid_argument("\"" + std::string(name) + "\" must be a number " + range + ", not " + Shown(value));
}

const nlohmann::json* MemberOf(const nlohmann::json& section, std::string_view name) {
  if (!section.is_object())
    throw std::invalid_argument("\"" + std::string(name) + "\" is looked for in " + Shown(section) +
                                ", which is no object");
  auto it = section.find(name);
  return it == section.end() ? nullptr : &*it;
}

}  // namespace os::sim
