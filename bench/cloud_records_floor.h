// Plain SQLite work beside which the benchmarks set the cloud database, so the cost of the layer
// shows: the cloud database's own table and index (its schema, asked of the layer), worked on
// straight with prepared statements and the stores' durability setting. One thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace floors {

class PlainRecordTable {
 public:
  // Opens (and, when new, sets up) a file with the cloud database's schema.
  explicit PlainRecordTable(const std::string& path);
  ~PlainRecordTable();
  PlainRecordTable(const PlainRecordTable&) = delete;
  PlainRecordTable& operator=(const PlainRecordTable&) = delete;

  // One lookup by record name on its unique index; answers the modification date (0: none).
  double lookup(const std::string& recordName);
  // The two range queries of a pull on the type-and-date index (status not "deleted", then
  // "deleted"), every row read whole; answers how many rows both found.
  size_t twoRangeQueries(const std::string& recordType, double after);
  // Writes (name, json_data) rows as active records, one transaction per 400: the first dated
  // `date`, each later one `dateStep` after the one before.
  void insertInTransactionsOf400(const std::vector<std::pair<std::string, std::string>>& rows,
                                 double date, double dateStep = 0);
  // Opens a read transaction and reads from it, as another device's pull holds one, until
  // endRead().
  void beginRead();
  void endRead();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace floors
