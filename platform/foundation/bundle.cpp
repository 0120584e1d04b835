/*
 * Answers lookups in a program's folder: resource files by name, and string values from its two
 * JSON tables. The main bundle is made on first use from the executable's folder, and each
 * folder's tables are read on the first lookup and then cached for the process.
 */
#include "platform/foundation/bundle.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/foundation/json_text.h"

namespace foundation {
namespace {

// A missing file, or JSON that is not an object, gives an empty table; entries whose values are
// not strings are dropped.
std::map<std::string, std::string> readStringTable(const std::filesystem::path& file) {
  std::map<std::string, std::string> table;
  std::ifstream in(file);
  if (!in) return table;
  std::stringstream text;
  text << in.rdbuf();
  auto json = foundation::parseJSONText<nlohmann::json>(text.str());
  if (!json.is_object()) return table;
  for (auto& [key, value] : json.items()) {
    if (value.is_string()) table[key] = value.get<std::string>();
  }
  return table;
}

// Resolves the executable's link, e.g. /opt/app/bin/tool gives /opt/app/bin; if that link can't be
// read, the working directory is used.
std::string executableFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path().string();
  return exe.parent_path().string();
}

struct BundleTables {
  std::map<std::string, std::string> info;
  std::map<std::string, std::string> strings;
};

// Tables are read once per bundle folder and kept: bundles are read-only while a process runs.
const BundleTables& tablesFor(const std::string& path) {
  static std::mutex mutex;
  // Never freed, so the references handed out stay valid until exit; keyed by the exact path
  // string, so "a" and "a/" load separately.
  static auto* cache = new std::map<std::string, std::unique_ptr<BundleTables>>;
  std::lock_guard lock(mutex);
  auto& slot = (*cache)[path];
  if (!slot) {
    slot = std::make_unique<BundleTables>();
    slot->info = readStringTable(std::filesystem::path(path) / "Info.json");
    slot->strings = readStringTable(std::filesystem::path(path) / "Localizable.json");
  }
  return *slot;
}

std::mutex mainMutex;
// Heap-held and never freed, so the reference from main() outlives static destruction.
std::unique_ptr<Bundle>& mainSlot() {
  static auto* slot = new std::unique_ptr<Bundle>;
  return *slot;
}

}  // namespace

Bundle::Bundle(std::string path) : path_(std::move(path)) {}

const Bundle& Bundle::main() {
  std::lock_guard lock(mainMutex);
  auto& slot = mainSlot();
  if (!slot) slot = std::make_unique<Bundle>(executableFolder());
  return *slot;
}

void Bundle::setMainForTesting(std::string path) {
  std::lock_guard lock(mainMutex);
  // The previous main bundle is kept alive: callers may still hold a reference to it.
  static auto* retired = new std::vector<std::unique_ptr<Bundle>>;
  if (mainSlot()) retired->push_back(std::move(mainSlot()));
  mainSlot() = std::make_unique<Bundle>(std::move(path));
}

// An empty extension adds no dot: ("README", "") looks for README; directories and unreadable
// paths give none.
std::optional<URL> Bundle::urlForResource(std::string_view name, std::string_view extension) const {
  std::string file(name);
  if (!extension.empty()) {
    file += '.';
    file += extension;
  }
  std::filesystem::path full = std::filesystem::path(path_) / file;
  std::error_code error;
  if (!std::filesystem::is_regular_file(full, error)) return std::nullopt;
  return URL::fileURLWithPath(full.string());
}

std::optional<std::string> Bundle::infoValue(std::string_view key) const {
  const auto& info = tablesFor(path_).info;
  auto it = info.find(std::string(key));
  if (it == info.end()) return std::nullopt;
  return it->second;
}

std::string Bundle::localizedString(std::string_view key) const {
  const auto& strings = tablesFor(path_).strings;
  auto it = strings.find(std::string(key));
  // A missing key comes back as itself, e.g. "Cancel" with no entry gives "Cancel".
  return it == strings.end() ? std::string(key) : it->second;
}

}  // namespace foundation
