/*
 * Turns a scenario's JSON list of request faults into rules and, for each request, merges what
 * every matching rule says. Parse appends rules in list order. Apply advances each matching rule's
 * seen counter, so one FaultPlan counts requests across calls and must be shown each request once,
 * in the order they happen.
 */
#include "os/sim/usb_faults.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "os/sim/json_number.h"

namespace os::sim {

std::optional<RequestKind> RequestKindFromName(const std::string& name) {
  static const std::pair<const char*, RequestKind> kNames[] = {
      {"deviceDescriptor", RequestKind::kDeviceDescriptor}, {"stringDescriptor", RequestKind::kStringDescriptor},
      {"registerRead", RequestKind::kRegisterRead},         {"registerWrite", RequestKind::kRegisterWrite},
      {"oldRegisterRead", RequestKind::kOldRegisterRead},   {"oldRegisterWrite", RequestKind::kOldRegisterWrite},
      {"downloadFirmware", RequestKind::kDownloadFirmware}, {"downloadConfig", RequestKind::kDownloadConfig},
      {"flashRead", RequestKind::kFlashRead},               {"erase", RequestKind::kErase},
      {"cpuReset", RequestKind::kCpuReset},
  };
  for (const auto& [text, kind] : kNames)
    if (name == text) return kind;
  return std::nullopt;
}

void FaultPlan::Parse(const nlohmann::json& list) {
  if (!list.is_array()) return;
  for (const auto& item : list) {
    RequestFault f;
    if (auto k = item.find("kind"); k != item.end() && k->is_string() && *k != "any") f.kind = RequestKindFromName(*k);
    // A "kind" that is not a known name, or not a string at all, leaves f.kind empty here and
    // drops the rule. An absent kind or "any" keeps the rule for every kind.
    if (item.contains("kind") && item["kind"] != "any" && !f.kind) continue;  // an unknown kind matches nothing
    std::string half = item.value("half", "any");
    // Any other "half" text, including the default "any", gives -1.
    f.half = half == "usb3" ? 0 : half == "usb2" ? 1 : -1;
    f.occurrence = WholeNumberOr(item, "occurrence", 0u);
    f.times = WholeNumberOr(item, "times", 1u);
    if (item.contains("chunk")) f.chunk = WholeNumber<uint32_t>(item["chunk"], "chunk");
    f.error = WholeNumberOr(item, "error", 0u);
    f.atCompletion = item.value("stage", std::string("start")) == "completion";
    f.pendingMs = WholeNumberOr(item, "pendingMs", 0u);
    if (item.contains("replyBytes")) f.replyBytes = WholeNumber<uint32_t>(item["replyBytes"], "replyBytes");
    f.noEvent = item.value("noEvent", false);
    f.ignoresCancel = item.value("ignoresCancel", false);
    rules_.push_back(f);
  }
}

FaultOutcome FaultPlan::Apply(RequestKind kind, int half, uint32_t chunkIndex) {
  FaultOutcome out;
  for (auto& rule : rules_) {
    if (rule.kind && *rule.kind != kind) continue;
    if (rule.half >= 0 && rule.half != half) continue;
    if (rule.chunk && *rule.chunk != chunkIndex) continue;
    // The counter advances for every request the filters let through, even when the occurrence
    // window then skips it.
    uint32_t n = ++rule.seen;
    // The window is [occurrence, occurrence+times): occurrence 3 with times 2 hits the 3rd and 4th
    // matching requests.
    if (rule.occurrence && (n < rule.occurrence || n >= rule.occurrence + rule.times)) continue;
    // Later rules override error and replyBytes. pendingMs adds up across rules, and the two flags
    // are OR-ed.
    if (rule.error) {
      out.error = rule.error;
      out.atCompletion = rule.atCompletion;
    }
    out.pendingMs += rule.pendingMs;
    if (rule.replyBytes) out.replyBytes = rule.replyBytes;
    out.noEvent = out.noEvent || rule.noEvent;
    out.ignoresCancel = out.ignoresCancel || rule.ignoresCancel;
  }
  return out;
}

}  // namespace os::sim
