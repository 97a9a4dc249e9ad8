// The USB library object: it owns the way to the hub device object
// (`CTalxHubDev`) and opens the hub list through its discovery.
#pragma once

#include <cstdint>

class CTalxHubDev;
struct HubList;

class CTalxUSBLib {
 public:
  // Takes the hub device object on first use and runs its scan into `list`
  // (`clear`: start from an empty list). 0 done, -4 no hub half found.
  int OpenDev(HubList* list, bool clear);

 private:
  CTalxHubDev* m_pTalxHubDev = nullptr;
};
