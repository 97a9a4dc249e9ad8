#include "os/os.h"

#include <cstdio>
#include <cstdlib>

namespace os {

namespace {
// The backend, chosen once at start-up (tests install one per test).
std::shared_ptr<Surface>& Backend() {
  static std::shared_ptr<Surface> backend;
  return backend;
}
}  // namespace

Surface& Env() {
  auto& backend = Backend();
  if (!backend) {
    std::fputs("no OS backend installed\n", stderr);
    std::abort();
  }
  return *backend;
}

void Install(std::shared_ptr<Surface> surface) { Backend() = std::move(surface); }

}  // namespace os
