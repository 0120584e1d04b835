// Runs a record push or pull of the cloud-sync module to its answer: the call, then the dispatch
// layer's work until it is idle, on the calling thread. Ends the run when no answer came, since no
// figure would mean anything then.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

#include "modules/cloud-sync/record_pull.h"
#include "platform/dispatch/dispatch.h"

namespace bench {

// The answer's size in bytes (0 for null).
inline size_t runRecordCall(void (*function)(std::string, std::string, cloud_sync::RecordReply),
                            const std::string& container, const std::string& text) {
  bool answered = false;
  size_t size = 0;
  function(container, text, [&](moduleframework::ValueOrRejection answer) {
    answered = answer.has_value();
    if (answered && answer->ifString()) size = answer->ifString()->size();
  });
  dispatch::waitUntilIdle();
  if (!answered) std::abort();
  return size;
}

}  // namespace bench
