/*
 * Picks the clock's speed for a shown view from the chosen setting and the clock's mode.
 */
#include "os/sim/watch_pace.h"

namespace os::sim {

double WatchSpeed(const Scheduler& clock, const char* chosenSpeed) {
  const bool chosen = chosenSpeed && *chosenSpeed;
  if (chosen || !clock.Virtual()) return clock.Speed();
  return kWatchSpeed;
}

}  // namespace os::sim
