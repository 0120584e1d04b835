/*
 * Keeps a process-wide once-only configuration flag and a count of refused repeats, both guarded
 * by one mutex. A repeated configure call leaves the flag set, bumps the count and reports a
 * diagnostic. The test hooks read the count and clear both values.
 */
#include "platform/backend/backend_services.h"

#include <cstdio>
#include <mutex>

#include "platform/foundation/diagnostics.h"

namespace backend {

namespace {
std::mutex mutex;
bool configured = false;
int repeated = 0;
}  // namespace

void BackendServices::configure() {
  std::lock_guard lock(mutex);
  // A repeated call changes only the count and the report, so the first configuration stands.
  if (configured) {
    ++repeated;
    foundation::reportDiagnostic(
        "BackendServices", "configure() was called again; the SDK is configured once, at launch");
    return;
  }
  configured = true;
}

bool BackendServices::isConfigured() {
  std::lock_guard lock(mutex);
  return configured;
}

int BackendServices::repeatedConfigureCallsForTesting() {
  std::lock_guard lock(mutex);
  return repeated;
}

void BackendServices::resetForTesting() {
  std::lock_guard lock(mutex);
  configured = false;
  repeated = 0;
}

}  // namespace backend
