// Whole numbers read from a machine description or a saved state. Both are
// files a person writes or edits, so a number that is no whole number or does
// not fit its field is refused with the field's name: converting a fraction,
// a negative count or 1e100 into an integer field has no defined result.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace os::sim {

// `value` as a whole number from `lowest` to `highest`; throws
// std::invalid_argument naming `name` otherwise (a float, a text, a bool, ...).
int64_t WholeNumberIn(const nlohmann::json& value, std::string_view name, int64_t lowest, int64_t highest);

template <std::integral T>
  requires(sizeof(T) <= 4 && !std::same_as<T, bool>)
T WholeNumber(const nlohmann::json& value, std::string_view name) {
  return static_cast<T>(WholeNumberIn(value, name, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// `value` as a number (fraction allowed) from `lowest` to `highest`; throws
// std::invalid_argument naming `name` otherwise.
double NumberIn(const nlohmann::json& value, std::string_view name, double lowest, double highest);

// The member `name` of the object `section`, or nullptr when it has none;
// throws when `section` is no object.
const nlohmann::json* MemberOf(const nlohmann::json& section, std::string_view name);

// The member `name` of `section` as a whole number of type T, or `fallback`
// when the section does not give it.
template <std::integral T>
  requires(sizeof(T) <= 4 && !std::same_as<T, bool>)
T WholeNumberOr(const nlohmann::json& section, std::string_view name, T fallback) {
  const nlohmann::json* member = MemberOf(section, name);
  return member ? WholeNumber<T>(*member, name) : fallback;
}

}  // namespace os::sim
