// The simulated PC's registry below HKEY_LOCAL_MACHINE: a tree of keys with
// typed values, key and value names compared ignoring letter case (the case
// they were created with is kept). Not thread-safe: the machine guards it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/os.h"

namespace os::sim {

// Value data exactly as Windows stores it.
RegValue RegSz(const std::wstring& text);  // UTF-16LE with its terminator
RegValue RegMultiSz(const std::vector<std::wstring>& strings);  // each terminated, then one more
RegValue RegDword(uint32_t value);
std::vector<std::wstring> MultiSzStrings(const RegValue& value);

class Registry {
 public:
  Registry();
  ~Registry();

  void Clear();  // no keys at all
  bool Exists(const std::wstring& key) const;
  void Create(const std::wstring& key);
  // Windows error numbers: 2 when the key or value does not exist.
  uint32_t Query(const std::wstring& key, const std::wstring& name, RegValue* value) const;
  uint32_t Set(const std::wstring& key, const std::wstring& name, const RegValue& value);
  uint32_t Delete(const std::wstring& key, const std::wstring& name);
  std::vector<std::wstring> SubKeys(const std::wstring& key) const;
  uint32_t Flush(const std::wstring& key);
  int Flushes(const std::wstring& key) const;
  // Deletes the key with everything below it; 2 when it does not exist.
  uint32_t DeleteKey(const std::wstring& key);

  // JSON form: {"KEY\\PATH": {"Value": <value>, ...}, ...}. A value is a
  // string (REG_SZ), a number (REG_DWORD), an array of strings
  // (REG_MULTI_SZ) or {"type": "REG_...", "value": ...} / {"type": ..., "hex": "..."}.
  // Throws std::invalid_argument on a malformed section.
  void Load(const nlohmann::json& section);
  nlohmann::json Save() const;  // every key, values as {"type", "hex"}

  // Splits a key path into its names (either separator, empty pieces and a
  // leading "HKEY_LOCAL_MACHINE" dropped).
  static std::vector<std::wstring> SplitKey(const std::wstring& key);

 private:
  struct Key;
  Key* Find(const std::wstring& key) const;
  std::unique_ptr<Key> root_;
};

// Parses one JSON value of the registry section.
RegValue ParseRegValue(const nlohmann::json& value);

}  // namespace os::sim
