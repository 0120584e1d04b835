// The record pull: tells which rows of the synced tables changed in the private cloud database of
// a container after a time the request gives. The marker record's date saves every query when
// nothing was pushed since; otherwise each table's live and deleted rows are read, page by page.
//
// pullRecordChanges returns at once; the request is decoded on the main queue, the fetch and the
// queries complete on the cloud service's queue, and the answer after the queries is made on the
// main queue. The reply is called exactly once. Failures of the service are not reported as
// rejections: a marker fetch that fails for any reason but "no such record", or a query or page
// that fails, answers with the request's own lastPulledAt as its timestamp (with what it did
// find), so the next pull covers the same span again. Each record name is listed once, with its
// newest row.
#pragma once

#include <string>

#include "modules/cloud-sync/record_formats.h"

namespace cloud_sync {

// Resolves with the text of a PullRecordResponse whose timestamp is the time the pull began (the
// request's lastPulledAt after a failure of the service);
// rejects with "ERR_INVALID_JSON", "ERR_DECODE_JSON" or "ERR_CLOUDKIT_PULL".
void pullRecordChanges(std::string containerIdentifier, std::string requestText, RecordReply reply);

}  // namespace cloud_sync
