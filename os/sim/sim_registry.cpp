/*
 * Keeps an in-memory registry as a tree of keys, each holding values and subkeys in maps keyed by
 * case-folded names, with the spelling first used kept for listings. Key paths split on either
 * slash, empty pieces are dropped, and a leading HKLM or HKEY_LOCAL_MACHINE is removed, so every
 * path starts at one root. A value is a type plus raw bytes: RegSz, RegMultiSz and RegDword build
 * the UTF-16LE and little-endian layouts, and Load and Save convert to and from the scenario's
 * JSON. Only Create and Load add keys; Set, Query, Delete and Flush need an existing key and
 * answer error codes.
 */
#include "os/sim/sim_registry.h"

#include <stdexcept>

#include "os/sim/sim_text.h"

namespace os::sim {

struct Registry::Key {
  std::wstring name;
  // Maps each folded value name to its first spelling and its value.
  std::map<std::wstring, std::pair<std::wstring, RegValue>> values;  // folded name -> (name, value)
  std::map<std::wstring, std::unique_ptr<Key>> subkeys;              // folded name -> key
  // Counts Flush calls on this key; Flushes reads it.
  int flushes = 0;
};

namespace {

struct TypeName {
  RegType type;
  const char* name;
};
constexpr TypeName kTypeNames[] = {
    {RegType::kNone, "REG_NONE"},   {RegType::kSz, "REG_SZ"},       {RegType::kExpandSz, "REG_EXPAND_SZ"},
    {RegType::kBinary, "REG_BINARY"}, {RegType::kDword, "REG_DWORD"}, {RegType::kMultiSz, "REG_MULTI_SZ"},
};

RegType TypeFromJson(const nlohmann::json& type) {
  // An integer is cast to a type code unchecked, so codes outside kTypeNames are kept as given.
  if (type.is_number_integer()) return static_cast<RegType>(type.get<uint32_t>());
  if (type.is_string()) {
    for (const auto& t : kTypeNames)
      if (type.get<std::string>() == t.name) return t.type;
  }
  throw std::invalid_argument("registry: unknown value type " + type.dump());
}

std::string TypeToText(RegType type) {
  for (const auto& t : kTypeNames)
    if (t.type == type) return t.name;
  // A code outside kTypeNames comes back as decimal text.
  return std::to_string(static_cast<uint32_t>(type));
}

std::vector<std::wstring> StringList(const nlohmann::json& array) {
  std::vector<std::wstring> out;
  for (const auto& s : array) {
    if (!s.is_string()) throw std::invalid_argument("registry: REG_MULTI_SZ entries must be strings");
    out.push_back(text::FromUtf8(s.get<std::string>()));
  }
  return out;
}

// Only the string, multi-string and DWORD types accept "value"; any other type must give "hex".
RegValue TypedValue(RegType type, const nlohmann::json& v) {
  switch (type) {
    case RegType::kSz:
    case RegType::kExpandSz:
      if (v.is_string()) {
        RegValue out = RegSz(text::FromUtf8(v.get<std::string>()));
        // REG_EXPAND_SZ uses the REG_SZ byte layout and only changes the type.
        out.type = type;
        return out;
      }
      break;
    case RegType::kMultiSz:
      if (v.is_array()) return RegMultiSz(StringList(v));
      break;
    case RegType::kDword:
      // The integer is truncated to its low 32 bits, so -1 stores 0xFFFFFFFF.
      if (v.is_number_integer()) return RegDword(static_cast<uint32_t>(v.get<int64_t>()));
      break;
    default:
      break;
  }
  throw std::invalid_argument("registry: value " + v.dump() + " does not fit type " + TypeToText(type));
}

}  // namespace

// UTF-16LE text plus a two-byte terminator: "ab" gives 6 bytes.
RegValue RegSz(const std::wstring& text) {
  RegValue v{RegType::kSz, text::ToUtf16le(text)};
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

// Each string gets its own terminator, then one more ends the list. {"a", "b"} gives 10 bytes, and
// an empty list gives 2 zero bytes.
RegValue RegMultiSz(const std::vector<std::wstring>& strings) {
  RegValue v{RegType::kMultiSz, {}};
  for (const auto& s : strings) {
    auto bytes = text::ToUtf16le(s);
    v.data.insert(v.data.end(), bytes.begin(), bytes.end());
    v.data.push_back(0);
    v.data.push_back(0);
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

RegValue RegDword(uint32_t value) {
  return {RegType::kDword,
          {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
           static_cast<uint8_t>(value >> 24)}};
}

// Splits the data at NULs and stops at the first empty string, so "a\0\0b" yields only {"a"}.
// Trailing text without a terminator is still kept.
std::vector<std::wstring> MultiSzStrings(const RegValue& value) {
  std::wstring all = text::FromUtf16le(value.data.data(), value.data.size());
  std::vector<std::wstring> out;
  std::wstring current;
  for (wchar_t c : all) {
    if (c != 0) {
      current.push_back(c);
      continue;
    }
    if (current.empty()) break;  // the empty string ends the list
    out.push_back(current);
    current.clear();
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

RegValue ParseRegValue(const nlohmann::json& value) {
  // Shorthand forms: a string is REG_SZ, an integer REG_DWORD, and an array REG_MULTI_SZ. An
  // object must give a "type" and then "hex" or "value".
  if (value.is_string()) return RegSz(text::FromUtf8(value.get<std::string>()));
  if (value.is_number_integer()) return RegDword(static_cast<uint32_t>(value.get<int64_t>()));
  if (value.is_array()) return RegMultiSz(StringList(value));
  if (!value.is_object() || !value.contains("type"))
    throw std::invalid_argument("registry: value " + value.dump() + " has no type");
  RegType type = TypeFromJson(value.at("type"));
  // "hex" is checked before "value" and stores raw bytes for any type without checking their
  // layout.
  if (value.contains("hex")) {
    auto bytes = text::FromHex(value.at("hex").get<std::string>());
    if (!bytes) throw std::invalid_argument("registry: bad hex data in " + value.dump());
    return {type, *bytes};
  }
  if (!value.contains("value")) throw std::invalid_argument("registry: value " + value.dump() + " has no data");
  return TypedValue(type, value.at("value"));
}

Registry::Registry() : root_(std::make_unique<Key>()) {}
Registry::~Registry() = default;

// Only the first piece is compared with the hive names: "\\HKLM//Software\\" gives {"Software"}.
std::vector<std::wstring> Registry::SplitKey(const std::wstring& key) {
  std::vector<std::wstring> names;
  std::wstring piece;
  auto flush = [&] {
    if (!piece.empty()) names.push_back(piece);
    piece.clear();
  };
  for (wchar_t c : key) {
    if (c == L'\\' || c == L'/') {
      flush();
    } else {
      piece.push_back(c);
    }
  }
  flush();
  if (!names.empty() && (text::EqualNoCase(names[0], L"HKEY_LOCAL_MACHINE") || text::EqualNoCase(names[0], L"HKLM")))
    names.erase(names.begin());
  return names;
}

// An empty path, or one naming only HKLM, yields the root.
Registry::Key* Registry::Find(const std::wstring& key) const {
  Key* k = root_.get();
  for (const auto& name : SplitKey(key)) {
    auto it = k->subkeys.find(text::Fold(name));
    if (it == k->subkeys.end()) return nullptr;
    k = it->second.get();
  }
  return k;
}

void Registry::Clear() { root_ = std::make_unique<Key>(); }

bool Registry::Exists(const std::wstring& key) const { return Find(key) != nullptr; }

// Missing keys along the path are created with the given spelling. Existing keys keep theirs, and
// an empty path changes nothing.
void Registry::Create(const std::wstring& key) {
  Key* k = root_.get();
  for (const auto& name : SplitKey(key)) {
    auto& slot = k->subkeys[text::Fold(name)];
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = name;
    }
    k = slot.get();
  }
}

// A missing key and a missing value both answer file not found. A null `value` turns the call into
// an existence check.
uint32_t Registry::Query(const std::wstring& key, const std::wstring& name, RegValue* value) const {
  Key* k = Find(key);
  if (!k) return err::kFileNotFound;
  auto it = k->values.find(text::Fold(name));
  if (it == k->values.end()) return err::kFileNotFound;
  if (value) *value = it->second.second;
  return err::kSuccess;
}

uint32_t Registry::Set(const std::wstring& key, const std::wstring& name, const RegValue& value) {
  Key* k = Find(key);
  if (!k) return err::kFileNotFound;
  auto& slot = k->values[text::Fold(name)];
  // The first spelling stays: setting "foo" and then "FOO" keeps the name "foo" with the newer
  // value.
  if (slot.first.empty()) slot.first = name;
  slot.second = value;
  return err::kSuccess;
}

uint32_t Registry::Delete(const std::wstring& key, const std::wstring& name) {
  Key* k = Find(key);
  if (!k) return err::kFileNotFound;
  return k->values.erase(text::Fold(name)) ? err::kSuccess : err::kFileNotFound;
}

std::vector<std::wstring> Registry::SubKeys(const std::wstring& key) const {
  std::vector<std::wstring> out;
  if (Key* k = Find(key))
    for (const auto& [folded, sub] : k->subkeys) out.push_back(sub->name);
  return out;
}

uint32_t Registry::Flush(const std::wstring& key) {
  Key* k = Find(key);
  if (!k) return err::kFileNotFound;
  ++k->flushes;
  return err::kSuccess;
}

int Registry::Flushes(const std::wstring& key) const {
  Key* k = Find(key);
  return k ? k->flushes : 0;
}

// Removes the key with its whole subtree. The root itself is refused with access denied.
uint32_t Registry::DeleteKey(const std::wstring& key) {
  auto names = SplitKey(key);
  if (names.empty()) return err::kAccessDenied;  // the root stays
  std::wstring last = names.back();
  names.pop_back();
  Key* parent = root_.get();
  for (const auto& name : names) {
    auto it = parent->subkeys.find(text::Fold(name));
    if (it == parent->subkeys.end()) return err::kFileNotFound;
    parent = it->second.get();
  }
  return parent->subkeys.erase(text::Fold(last)) ? err::kSuccess : err::kFileNotFound;
}

void Registry::Load(const nlohmann::json& section) {
  // A null section loads nothing.
  if (section.is_null()) return;
  if (!section.is_object()) throw std::invalid_argument("registry: the section must be an object of keys");
  for (const auto& [keyPath, values] : section.items()) {
    std::wstring key = text::FromUtf8(keyPath);
    // The key is created before its entry is checked, so a bad entry throws with earlier keys, and
    // its own key, already loaded.
    Create(key);
    if (!values.is_object()) throw std::invalid_argument("registry: key " + keyPath + " must hold an object");
    for (const auto& [name, value] : values.items()) Set(key, text::FromUtf8(name), ParseRegValue(value));
  }
}

// Every value is written in its explicit form, with type name and hex bytes, so shorthand entries
// come back explicit. Paths use the stored spellings joined by backslashes.
nlohmann::json Registry::Save() const {
  nlohmann::json out = nlohmann::json::object();
  // Depth first; every key is listed so that keys without values survive.
  std::vector<std::pair<std::wstring, const Key*>> pending;
  for (const auto& [folded, sub] : root_->subkeys) pending.emplace_back(sub->name, sub.get());
  while (!pending.empty()) {
    auto [path, key] = pending.back();
    pending.pop_back();
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [folded, entry] : key->values)
      values[text::ToUtf8(entry.first)] = {{"type", TypeToText(entry.second.type)},
                                           {"hex", text::ToHex(entry.second.data)}};
    out[text::ToUtf8(path)] = values;
    // Children are pushed after their parent is written, and since pending is a stack the walk is
    // depth first.
    for (const auto& [folded, sub] : key->subkeys) pending.emplace_back(path + L"\\" + sub->name, sub.get());
  }
  return out;
}

}  // namespace os::sim
