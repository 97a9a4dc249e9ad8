// The utility object (pUtility) of the device targets: made once per process
// on the fuzzer's simulated PC, since its construction (folders, registry,
// Windows version) costs more than a whole run, and put back after every
// input into the state its construction left, with every byte an input made
// it hold given back.
#pragma once

#include "platform/hub_utility.h"

namespace fuzzdevice {

// pUtility, made on first use.
CHubUtility& TheUtility();

// Puts pUtility back as construction left it.
void ResetUtility();

}  // namespace fuzzdevice
