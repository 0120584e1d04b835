// The backup-file functions beside their floors, in the same run: listing a folder of 1,000
// backups against a bare listing with one stat per entry of the same folder, and writing a 1 MB
// text against a plain write to a temporary file and a rename.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "modules/cloud-sync/backup_files.h"
#include "platform/device/device.h"

namespace {

namespace fs = std::filesystem;

// A device of its own with 1,000 backups of 2 KB in the documents scope's "backups" folder.
const fs::path& device() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / "kourtly-cloud-sync-bench";
    fs::remove_all(path);
    fs::create_directories(path);
    device::Device::select(path.string());
    (void)device::Device::current().writeSettingForTesting("iCloudContainer", "false");
    fs::path backups = path / "Documents" / "backups";
    fs::create_directories(backups);
    std::string content(2048, 'x');
    for (int i = 0; i < 1000; ++i) {
      std::ofstream(backups / ("backup-" + std::to_string(i) + ".json")) << content;
    }
    return path;
  }();
  return folder;
}

void BM_GetAllBackupFiles(benchmark::State& loop) {
  device();
  for (auto _ : loop) {
    auto list = cloud_sync::getAllBackupFiles("backups", "documents");
    if (!list || list->ifList()->size() != 1000) loop.SkipWithError("listing failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_GetAllBackupFiles);

void BM_BareListingWithOneStatPerEntry(benchmark::State& loop) {
  fs::path backups = device() / "Documents" / "backups";
  for (auto _ : loop) {
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(backups)) {
      files += fs::is_regular_file(fs::symlink_status(entry.path()));
    }
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_BareListingWithOneStatPerEntry);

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
