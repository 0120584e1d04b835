// The live-activity store: one SQLite file in the device folder that holds the running
// activities of every app kind (in request order) and the extension's drawings of each one per
// presentation. It outlives the process; several processes may use one file at once.
//
// Each activity has a revision, counted up by every update, and the revision its drawings were
// last made of, so that drawings a crash left undone can be made at the next start. Each drawing
// keeps the revision it was made of, and only a drawing of the current revision is kept, so
// several processes drawing one activity never leave a drawing of older content noted as
// current.
//
// Thread-safe: calls are serialised on one connection per process; writes that must see a
// consistent count (a request against the limit) run in one immediate transaction. The
// connection is closed at exit, which leaves the one database file holding everything.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/activitykit/activity_drawings.h"
#include "platform/activitykit/activity_service.h"
#include "platform/foundation/error_or.h"

namespace activitykit::detail {

class ActivityStore {
 public:
  // The store file of a device folder.
  static std::string pathInDevice(const std::string& deviceDirectory);

  explicit ActivityStore(std::string path) : path_(std::move(path)) {}

  // Adds an activity with a new identifier, unless `maxRunning` activities (of every type) run
  // already: then none.
  foundation::ErrorOr<std::optional<std::string>> insert(const std::string& attributesType,
                                                         const std::string& codedAttributes,
                                                         const CodedContent& content,
                                                         long maxRunning) const;
  // Running activities of one type (every type when none), in request order.
  foundation::ErrorOr<std::vector<StoredActivity>> running(
      const std::optional<std::string>& attributesType) const;
  foundation::ErrorOr<std::optional<StoredActivity>> find(const std::string& id) const;
  // Counts the revision up. False when the activity is not running (then nothing changes).
  foundation::ErrorOr<bool> update(const std::string& id, const CodedContent& content) const;
  // Removes the activity and its drawings; false when it was not running.
  foundation::ErrorOr<bool> remove(const std::string& id) const;

  // Keeps a drawing made of the activity's content at `revision` (replacing the presentation's
  // earlier one); false, and nothing kept, when the activity is no longer running or its
  // content has changed since.
  foundation::ErrorOr<bool> saveDrawing(const std::string& id, int64_t revision,
                                        const ActivityDrawing& drawing) const;
  foundation::ErrorOr<std::vector<ActivityDrawing>> drawings(const std::string& id) const;
  // Notes that every presentation of `revision` has been drawn and drops the activity's
  // drawings of other revisions, so the note describes the drawings kept; false, and nothing
  // changed, when the content is no longer of `revision` (or the activity has ended).
  foundation::ErrorOr<bool> markDrawn(const std::string& id, int64_t revision) const;
  // Running activities whose drawings are older than their content, in request order.
  foundation::ErrorOr<std::vector<std::string>> behindInDrawing() const;

  // Closes this process's connection (at exit: later calls fail).
  static void closeConnection();

 private:
  std::string path_;
};

}  // namespace activitykit::detail
