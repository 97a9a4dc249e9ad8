// The simulated clock's pace while a person watches the dialog (drawn in a
// terminal or as a window): decided once by the program's entry and handed
// to the view factories as a number, the clock's milliseconds per real
// millisecond.
#pragma once

#include <memory>

#include "os/sim/scheduler.h"

namespace os::sim {

// Real time, ten times faster: the bars move at a pace a person can follow.
inline constexpr double kWatchSpeed = 10;

// The clock's speed while a view is shown. `chosenSpeed` is TLX_SIM_SPEED:
// when set, the machine already runs at it (and its 0 keeps virtual time,
// the clock then racing ahead while the view waits for a key); a scenario
// that runs in real time keeps its speed; otherwise kWatchSpeed.
double WatchSpeed(const Scheduler& clock, const char* chosenSpeed);

// Wraps a view factory: once it makes a view (window mode with someone in
// front of it), the clock runs at `speed`. Without a view the clock keeps
// its pace (virtual time for the tests and the hidden modes).
template <typename ViewFactory>
ViewFactory PacedWhileWatched(ViewFactory views, std::shared_ptr<Scheduler> clock, double speed) {
  return [views = std::move(views), clock = std::move(clock), speed](auto& dialog) {
    auto view = views(dialog);
    if (view && clock->Speed() != speed) clock->SetSpeed(speed);
    return view;
  };
}

}  // namespace os::sim
