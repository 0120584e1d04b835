// The record pull: tells which rows of the synced tables changed in the private cloud database of
// a container after a time the request gives. The marker record's date saves every query when
// nothing was pushed since; otherwise each table's live and deleted rows are read, page by page,
// all in one state of the database.
//
// pullRecordChanges returns at once; the request is decoded on the main queue, the fetch and the
// queries complete on the cloud service's queue, and the answer after the queries is made on the
// main queue. The reply is called exactly once. The answer's timestamp is a date of the database,
// never a device's clock: the newest modification date the pull saw when it read everything, and
// else (nothing new, a failure of the service, a record that cannot be read) the request's own
// lastPulledAt, so the next pull from it covers the same span again. Every save after the pull's
// reads is dated later than what they saw, so pulling on from each answer's timestamp misses no
// row, whatever the devices' clocks do. Failures of the service are not reported as rejections;
// a record that cannot be read is left out and reported on standard error. Each record name is
// listed once, with its newest row.
#pragma once

#include <string>

#include "modules/cloud-sync/record_formats.h"

namespace cloud_sync {

// Resolves with the text of a PullRecordResponse (its timestamp as above);
// rejects with "ERR_INVALID_JSON", "ERR_DECODE_JSON" or "ERR_CLOUDKIT_PULL".
void pullRecordChanges(std::string containerIdentifier, std::string requestText, RecordReply reply);

}  // namespace cloud_sync
