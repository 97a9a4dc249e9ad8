// Telling one hub from another after a re-scan. The position index is not
// unique (two hubs at different places can share it), so a hub record is
// the listed hub only when it sits at the hub's place (its root hub and its
// chain of ports) and offers the hub's serial number.
#pragma once

#include <string>

#include "discovery/talx_hub_dev.h"

// Whether the record's half sits where the listed hub's first-found half sat.
bool AtPlaceOf(const DriverInfo& record, const HubListEntry& hub);

bool SameSerialNumber(const std::wstring& offered, const HubListEntry& hub);

// The record among the current ones that is the listed hub, or nullptr:
// at its place and offering its serial number. Records that cannot be opened
// or described are passed over.
const DriverInfo* FindRecordOf(CTalxHubDev& hubs, const HubListEntry& hub);
