// The backup-file functions beside their floors, in the same run: listing a folder of 1,000
// backups against a bare listing with one stat per entry of the same folder (and the file
// manager's calls of that listing alone), and writing a 1 MB text against a plain write to a
// temporary file and a rename.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "modules/cloud-sync/backup_files.h"
#include "platform/device/device.h"
#include "platform/filemanager/file_manager.h"

namespace {

namespace fs = std::filesystem;

// A device of the run's own with 1,000 backups of 2 KB in the documents scope's "listing"
// folder, which only the listing benchmarks use; the writes go to "backups".
const fs::path& device() {
  static const bench::ScratchFolder scratch("kourtly-cloud-sync-bench");
  static const fs::path folder = [] {
    const fs::path& path = scratch.path();
    device::Device::select(path.string());
    (void)device::Device::current().writeSettingForTesting("iCloudContainer", "false");
    fs::create_directories(path / "Documents" / "backups");
    fs::path listing = path / "Documents" / "listing";
    fs::create_directories(listing);
    std::string content(2048, 'x');
    for (int i = 0; i < 1000; ++i) {
      std::ofstream(listing / ("backup-" + std::to_string(i) + ".json")) << content;
    }
    return path;
  }();
  return folder;
}

void BM_GetAllBackupFiles(benchmark::State& loop) {
  device();
  for (auto _ : loop) {
    auto list = cloud_sync::getAllBackupFiles("listing", "documents");
    if (!list || list->ifList()->size() != 1000) loop.SkipWithError("listing failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_GetAllBackupFiles);

void BM_BareListingWithOneStatPerEntry(benchmark::State& loop) {
  fs::path listing = device() / "Documents" / "listing";
  for (auto _ : loop) {
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(listing)) {
      files += fs::is_regular_file(fs::symlink_status(entry.path()));
    }
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_BareListingWithOneStatPerEntry);

// The file manager's share of the listing: for each of the 1,000 entries, the calls the module
// makes (one fileExistsAtPath and two attributesOfItemAtPath: the entry's own and the look for a
// link on the way to it), on paths made once.
void BM_FileManagerCallsOfTheListing(benchmark::State& loop) {
  fs::path listing = device() / "Documents" / "listing";
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(listing)) paths.push_back(entry.path().string());
  auto& files = foundation::FileManager::defaultManager();
  for (auto _ : loop) {
    size_t found = 0;
    for (const std::string& path : paths) {
      found += files.fileExistsAtPath(path);
      found += files.attributesOfItemAtPath(path).has_value();
      found += files.attributesOfItemAtPath(path).has_value();
    }
    if (found != 3 * paths.size()) loop.SkipWithError("a call failed");
  }
}
BENCHMARK(BM_FileManagerCallsOfTheListing);

const std::string& oneMegabyte() {
  static const std::string text(1 << 20, 'b');
  return text;
}

void BM_WriteFile1MB(benchmark::State& loop) {
  device();
  for (auto _ : loop) {
    auto written = cloud_sync::writeFile("backups", "documents", "big.json", oneMegabyte());
    if (!written) loop.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteFile1MB);

void BM_PlainWriteToTemporaryAndRename(benchmark::State& loop) {
  fs::path backups = device() / "Documents" / "backups";
  for (auto _ : loop) {
    fs::path temporary = device() / "plain.tmp";
    {
      std::ofstream out(temporary, std::ios::binary);
      out.write(oneMegabyte().data(), static_cast<std::streamsize>(oneMegabyte().size()));
    }
    fs::rename(temporary, backups / "plain.json");
  }
}
BENCHMARK(BM_PlainWriteToTemporaryAndRename);

}  // namespace

BENCHMARK_MAIN();
