// The record push: stores the row changes of a push request in the private cloud database of a
// container, one row record per created, updated or deleted row. The rows go in batches of at
// most 399, one operation each, and every batch carries the marker record last (400 items).
// One app's pushes run whole, one after another, in the order they were called.
//
// pushRecordChanges returns at once; the request is decoded and the records are built on the
// main queue, and the saves complete on the cloud service's queue, where the reply is called
// (on the main queue for a request that is refused or stores nothing). The reply is called
// exactly once.
#pragma once

#include <string>
#include <vector>

#include "modules/cloud-sync/record_formats.h"
#include "platform/cloudkit/cloudkit.h"

namespace cloud_sync {

// Resolves with null once every record is saved (or when there is nothing to save); rejects with
// "ERR_INVALID_JSON", "ERR_DECODE_JSON" or "ERR_CLOUDKIT_PUSH".
void pushRecordChanges(std::string containerIdentifier, std::string requestText, RecordReply reply);

// The records a push saves, in order: per synced table its created and updated rows ("active"),
// then its deleted ids ("deleted", empty json_data); the marker dated `now` last. None when no
// table carries a row.
std::vector<cloudkit::CKRecord> recordsToPush(const DBChangesPayload& changes,
                                              foundation::Date now);

}  // namespace cloud_sync
