#include "platform/filemanager/file_manager.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/foundation/clock.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;
using Status = UbiquitousItemDownloadingStatus;

class FileManagerTest : public device::testing::DeviceTest {
 protected:
  void SetUp() override {
    ::device::testing::DeviceTest::SetUp();
    device = deviceFolder();
  }
  void TearDown() override {
    files.denyAccessForTesting("");
    Clock::useSystemClockForTesting();
  }
  static void write(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static URL url(const fs::path& path) { return URL::fileURLWithPath(path.string()); }
  static std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  FileManager& files = FileManager::defaultManager();
  fs::path device;  // the device's folder
};

TEST_F(FileManagerTest, TheDeviceDecidesAboutAccountContainerAndDocuments) {
  EXPECT_TRUE(files.ubiquityIdentityToken().has_value());
  auto container = files.URLForUbiquityContainerIdentifier("iCloud.test");
  ASSERT_TRUE(container.has_value());
  EXPECT_EQ(container->path(), (device / "icloud" / "iCloud.test").string());
  EXPECT_TRUE(fs::is_directory(container->path()));  // created when first asked for
  auto documents = files.URLsForDirectory(SearchPathDirectory::documentDirectory,
                                          SearchPathDomainMask::userDomainMask);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].path(), (device / "Documents").string());

  setting("iCloudContainer", "false");
  EXPECT_FALSE(files.URLForUbiquityContainerIdentifier("iCloud.test"));
  EXPECT_TRUE(files.ubiquityIdentityToken().has_value());
  setting("iCloudContainer", "true");
  setting("iCloudAccount", "false");
  EXPECT_FALSE(files.ubiquityIdentityToken());
  EXPECT_FALSE(files.URLForUbiquityContainerIdentifier("iCloud.test"));
  EXPECT_FALSE(files.isUbiquitousItemAtURL(*container));

  // A broken switch is off, never guessed on; it is reported once.
  setting("iCloudAccount", "\"yes\"");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(files.ubiquityIdentityToken());
  EXPECT_FALSE(files.URLForUbiquityContainerIdentifier("iCloud.test"));
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("FileManager: device settings "), std::string::npos) << errors;
}

TEST_F(FileManagerTest, AttributesOfFilesDirectoriesAndLinks) {
  write(device / "a.txt", "hello");
  ::utimbuf times{1000, 1500};
  ASSERT_EQ(::utime((device / "a.txt").c_str(), &times), 0);
  fs::create_directory(device / "dir");
  fs::create_symlink(device / "a.txt", device / "link");

  auto file = files.attributesOfItemAtPath((device / "a.txt").string());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(std::get<std::uint64_t>(file->at(std::string(NSFileSize))), 5u);
  EXPECT_EQ(std::get<std::string>(file->at(std::string(NSFileType))), NSFileTypeRegular);
  EXPECT_EQ(std::get<Date>(file->at(std::string(NSFileModificationDate))),
            Date::fromTimeIntervalSince1970(1500));
  // Birth time where the file system keeps one: when the file was made, not the set time.
  EXPECT_GT(std::get<Date>(file->at(std::string(NSFileCreationDate))),
            Date::fromTimeIntervalSince1970(1500));

  auto directory = files.attributesOfItemAtPath((device / "dir").string());
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(std::get<std::string>(directory->at(std::string(NSFileType))), NSFileTypeDirectory);
  EXPECT_EQ(directory->size(), 4u);
  auto link = files.attributesOfItemAtPath((device / "link").string());
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(std::get<std::string>(link->at(std::string(NSFileType))), NSFileTypeSymbolicLink);

  auto missing = files.attributesOfItemAtPath((device / "none").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().domain(), kCocoaErrorDomain);
  EXPECT_EQ(missing.error().code(), static_cast<int>(CocoaError::fileReadNoSuchFile));
  EXPECT_FALSE(files.fileExistsAtPath((device / "none").string()));
  EXPECT_FALSE(files.fileExistsAtPath((device / std::string("a.txt\0x", 7)).string()));
}

TEST_F(FileManagerTest, ListingIsOrderedByNameAndFailsInThePlatformsWords) {
  for (const char* name : {"b.json", ".hidden", "a.json", "C.json"}) write(device / "d" / name, "");
  fs::create_directory(device / "d" / "sub");
  auto entries = files.contentsOfDirectoryAtURL(url(device / "d"), {NSURLIsDirectoryKey},
                                                DirectoryEnumerationOptions::none);
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(fs::path(e.path()).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "C.json", "a.json", "b.json", "sub"}));
  EXPECT_EQ((*entries)[2].path(), (device / "d" / "a.json").string());

  files.denyAccessForTesting((device / "d").string());
  auto denied =
      files.contentsOfDirectoryAtURL(url(device / "d"), {}, DirectoryEnumerationOptions::none);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().code(), static_cast<int>(CocoaError::fileReadNoPermission));
  EXPECT_EQ(denied.error().localizedDescription(),
            "The file \u201Cd\u201D couldn\u2019t be opened because you don\u2019t have "
            "permission to view it.");
  auto missing =
      files.contentsOfDirectoryAtURL(url(device / "none"), {}, DirectoryEnumerationOptions::none);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().localizedDescription(),
            "The folder \u201Cnone\u201D doesn\u2019t exist.");
}

TEST_F(FileManagerTest, WritesReplaceAtomicallyAndReadsWantUtf8) {
  fs::create_directory(device / "d");
  auto file = url(device / "d" / "b.json");
  ASSERT_TRUE(files.writeString("first", file, true).has_value());
  ASSERT_TRUE(files.writeString("", file, true).has_value());
  EXPECT_EQ(files.stringWithContentsOfURL(file).value(), "");
  ASSERT_TRUE(files.writeString("caf\u00E9", file, true).has_value());
  EXPECT_EQ(files.stringWithContentsOfURL(file).value(), "caf\u00E9");
  EXPECT_EQ(fs::status(file.path()).permissions() & fs::perms::owner_read, fs::perms::owner_read);
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(device / "d"), fs::directory_iterator()), 1);

  auto missingFolder = files.writeString("x", url(device / "none" / "b.json"), true);
  ASSERT_FALSE(missingFolder.has_value());
  EXPECT_EQ(missingFolder.error().code(), static_cast<int>(CocoaError::fileNoSuchFile));
  EXPECT_FALSE(files.writeString("x", url(device / "d"), true).has_value());  // a directory

  write(device / "d" / "bad", "\xC3\x28");
  auto bad = files.stringWithContentsOfURL(url(device / "d" / "bad"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code(), static_cast<int>(CocoaError::fileReadInapplicableStringEncoding));
  EXPECT_FALSE(files.stringWithContentsOfURL(url(device / "d")).has_value());
}

// Any name the file system takes can be written atomically: the temporary file's name stays
// within the 255-byte limit however long the target's name is.
TEST_F(FileManagerTest, NamesUpToTheLimitAreWrittenAtomically) {
  fs::create_directory(device / "d");
  std::string accents;
  while (accents.size() + 2 <= 255) accents += "\u00E9";  // 127 characters of two bytes
  for (const std::string& name : {std::string(255, 'n'), std::string(248, 'm'), accents,
                                  std::string(254, 'x') + "\u00E9" /* 256 bytes */}) {
    auto file = url(device / "d" / name);
    auto written = files.writeString("long", file, true);
    if (name.size() > 255) {
      EXPECT_FALSE(written.has_value()) << name.size();
      continue;
    }
    ASSERT_TRUE(written.has_value()) << name.size() << ": " << written.error().debugDescription();
    EXPECT_EQ(files.stringWithContentsOfURL(file).value(), "long");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(device / "d"), fs::directory_iterator()), 3);
}

// The device's temporary folder is used only as a real folder: through a link it would lead
// out of the device, where a killed write would leave its temporary file. (A write that ends
// renames its temporary away, so the outside folder is watched for anything made in it.)
TEST_F(FileManagerTest, AnAtomicWriteNeverGoesThroughATemporaryFolderThatIsALink) {
  fs::path outside = folder / "outside";
  fs::create_directories(outside);
  fs::create_directory(device / "d");
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, outside.c_str(), IN_CREATE | IN_MOVED_FROM), 0);
  for (const fs::path& to : {outside, folder / "nowhere"}) {
    SCOPED_TRACE(to.string());
    fs::remove_all(device / "tmp");
    fs::create_directory_symlink(to, device / "tmp");
    auto file = url(device / "d" / "b.json");
    auto written = files.writeString("through", file, true);
    ASSERT_TRUE(written.has_value()) << written.error().debugDescription();
    EXPECT_EQ(files.stringWithContentsOfURL(file).value(), "through");
    alignas(inotify_event) char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "a file was made outside the device";
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_TRUE(fs::is_symlink(device / "tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(device / "d"), fs::directory_iterator()), 1);
  }
  ::close(watch);
}

TEST_F(FileManagerTest, CreatesAndRemovesItems) {
  auto nested = url(device / "a" / "b" / "c");
  ASSERT_TRUE(files.createDirectoryAtURL(nested, true).has_value());
  ASSERT_TRUE(files.createDirectoryAtURL(nested, true).has_value());  // already there
  EXPECT_FALSE(files.createDirectoryAtURL(nested, false).has_value());
  write(device / "f", "");
  EXPECT_FALSE(files.createDirectoryAtURL(url(device / "f" / "x"), true).has_value());
  write(device / "a" / "b" / "c" / "x", "1");
  ASSERT_TRUE(files.removeItemAtURL(url(device / "a")).has_value());
  EXPECT_FALSE(fs::exists(device / "a"));
  auto again = files.removeItemAtURL(url(device / "a"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code(), static_cast<int>(CocoaError::fileNoSuchFile));
}

TEST_F(FileManagerTest, AnItemNotDownloadedYetArrivesAfterTheDownloadTime) {
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(1000));
  setting("iCloudDownloadSeconds", "2");
  auto container = *files.URLForUbiquityContainerIdentifier("iCloud.test");
  auto item = container.appendingPathComponent("b.json");
  ASSERT_TRUE(files.placeNotDownloadedItemForTesting(item, "{\"a\":1}").has_value());

  EXPECT_TRUE(files.isUbiquitousItemAtURL(item));
  EXPECT_TRUE(files.fileExistsAtPath(item.path()));
  EXPECT_EQ(std::get<std::uint64_t>(files.attributesOfItemAtPath(item.path())->at("NSFileSize")),
            0u);
  EXPECT_EQ(files.ubiquitousItemDownloadingStatusOfURL(item).value(), Status::notDownloaded);
  Clock::advanceForTesting(5);  // nothing arrives before it was asked for
  EXPECT_EQ(files.ubiquitousItemDownloadingStatusOfURL(item).value(), Status::notDownloaded);

  // Broken while the program runs: each download is refused, and it is reported once.
  setting("iCloudDownloadSeconds", "-1");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(files.startDownloadingUbiquitousItemAtURL(item).has_value());
  EXPECT_FALSE(files.startDownloadingUbiquitousItemAtURL(item).has_value());
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("FileManager: device settings "), 0u) << errors;
  EXPECT_NE(errors.find("\"iCloudDownloadSeconds\": must be"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  setting("iCloudDownloadSeconds", "2");
  ASSERT_TRUE(files.startDownloadingUbiquitousItemAtURL(item).has_value());
  Clock::advanceForTesting(1.9);
  EXPECT_EQ(files.ubiquitousItemDownloadingStatusOfURL(item).value(), Status::notDownloaded);
  ASSERT_TRUE(files.startDownloadingUbiquitousItemAtURL(item).has_value());  // keeps its time
  Clock::advanceForTesting(0.1);
  EXPECT_EQ(files.ubiquitousItemDownloadingStatusOfURL(item).value(), Status::current);
  EXPECT_EQ(files.stringWithContentsOfURL(item).value(), "{\"a\":1}");

  // Outside the container nothing is an iCloud item.
  write(device / "Documents" / "b.json", "x");
  auto local = url(device / "Documents" / "b.json");
  EXPECT_FALSE(files.isUbiquitousItemAtURL(local));
  EXPECT_FALSE(files.ubiquitousItemDownloadingStatusOfURL(local).value().has_value());
  EXPECT_FALSE(files.startDownloadingUbiquitousItemAtURL(local).has_value());
}

TEST_F(FileManagerTest, WithoutNetworkADownloadNeverCompletesAndALocalWriteWins) {
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(1000));
  setting("network", "false");
  auto item = files.URLForUbiquityContainerIdentifier("iCloud.test")->appendingPathComponent("b");
  ASSERT_TRUE(files.placeNotDownloadedItemForTesting(item, "cloud").has_value());
  ASSERT_TRUE(files.startDownloadingUbiquitousItemAtURL(item).has_value());
  Clock::advanceForTesting(3600);
  EXPECT_EQ(files.ubiquitousItemDownloadingStatusOfURL(item).value(), Status::notDownloaded);
  ASSERT_TRUE(files.writeString("local", item, true).has_value());
  setting("network", "true");
  Clock::advanceForTesting(3600);
  EXPECT_EQ(files.ubiquitousItemDownloadingStatusOfURL(item).value(), Status::current);
  EXPECT_EQ(files.stringWithContentsOfURL(item).value(), "local");
}

// Every call reaches its item from the device folder through no link, whether the kernel
// resolves the path in one go (openat2) or the file manager walks it step by step: a folder on
// the way that is a link out of the device fails the call, and nothing outside is read, listed,
// written, made or removed. A path outside the device is one the app may not access.
TEST_F(FileManagerTest, NoCallGoesThroughALinkOnTheWayOrLeavesTheDevice) {
  fs::path outside = folder / "outside";
  write(outside / "secret.txt", "secret");
  write(outside / "sub" / "inner.txt", "inner");
  fs::create_directory_symlink(outside, device / "d");
  for (bool stepByStep : {false, true}) {
    SCOPED_TRACE(stepByStep ? "step by step" : "openat2");
    files.resolveStepByStepForTesting(stepByStep);
    EXPECT_FALSE(files.stringWithContentsOfURL(url(device / "d" / "secret.txt")).has_value());
    EXPECT_FALSE(files.attributesOfItemAtPath((device / "d" / "secret.txt").string()));
    EXPECT_FALSE(files.fileExistsAtPath((device / "d" / "secret.txt").string()));
    EXPECT_EQ(std::get<std::string>(
                  files.attributesOfItemAtPath((device / "d").string())->at("NSFileType")),
              NSFileTypeSymbolicLink);
    EXPECT_FALSE(
        files.contentsOfDirectoryAtURL(url(device / "d"), {}, DirectoryEnumerationOptions::none));
    EXPECT_FALSE(files.writeString("x", url(device / "d" / "new.txt"), true).has_value());
    EXPECT_FALSE(files.writeString("x", url(device / "d" / "secret.txt"), false).has_value());
    EXPECT_FALSE(files.createDirectoryAtURL(url(device / "d" / "made" / "x"), true).has_value());
    EXPECT_FALSE(files.createDirectoryAtURL(url(device / "d" / "made"), false).has_value());
    EXPECT_FALSE(files.removeItemAtURL(url(device / "d" / "sub")).has_value());
    EXPECT_FALSE(files.removeFileAtURL(url(device / "d" / "secret.txt")).has_value());

    auto beyond = files.stringWithContentsOfURL(url(outside / "secret.txt"));
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error().code(), static_cast<int>(CocoaError::fileReadNoPermission));
    EXPECT_FALSE(files.removeItemAtURL(url(outside / "sub")).has_value());
  }
  files.resolveStepByStepForTesting(false);
  EXPECT_EQ(contentOf(outside / "secret.txt"), "secret");
  EXPECT_EQ(contentOf(outside / "sub" / "inner.txt"), "inner");
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(outside), {}), 3);
  EXPECT_TRUE(fs::is_symlink(device / "d"));
}

// A FIFO or a folder in a file's place answers at once: a read never blocks on a FIFO, and a
// file's removal never takes a folder with it. A folder's own removal goes through descriptors
// and removes a link inside it, never what it points to.
TEST_F(FileManagerTest, SpecialFilesAnswerAtOnceAndFoldersGoOnlyWhenAskedFor) {
  ASSERT_EQ(::mkfifo((device / "fifo").c_str(), 0644), 0);
  auto fifo = files.stringWithContentsOfURL(url(device / "fifo"));
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error().code(), static_cast<int>(CocoaError::fileReadUnknown));
  EXPECT_FALSE(files.writeString("x", url(device / "fifo"), false).has_value());

  write(device / "big", std::string(100, 'b'));
  auto big = files.stringWithContentsOfURL(url(device / "big"), 99);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().code(), static_cast<int>(CocoaError::fileReadUnknown));
  EXPECT_EQ(files.stringWithContentsOfURL(url(device / "big"), 100).value().size(), 100u);

  fs::path outside = folder / "outside";
  write(outside / "kept.txt", "kept");
  write(device / "tree" / "a" / "b" / "c.txt", "c");
  fs::create_directory_symlink(outside, device / "tree" / "a" / "out");
  auto notAFile = files.removeFileAtURL(url(device / "tree"));
  EXPECT_FALSE(notAFile.has_value());
  EXPECT_TRUE(fs::exists(device / "tree" / "a" / "b" / "c.txt"));
  ASSERT_TRUE(files.removeItemAtURL(url(device / "tree")).has_value());
  EXPECT_FALSE(fs::exists(device / "tree"));
  EXPECT_EQ(contentOf(outside / "kept.txt"), "kept");
  ASSERT_TRUE(files.removeFileAtURL(url(device / "fifo")).has_value());
}

// The device's own folder for iCloud content not downloaded yet is a step on the way too: made a
// link out of the device, it yields nothing, and the outside file stays where it is.
TEST_F(FileManagerTest, ADownloadNeverTakesContentThroughALink) {
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(1000));
  setting("iCloudDownloadSeconds", "0");
  auto item = files.URLForUbiquityContainerIdentifier("iCloud.test")->appendingPathComponent("b");
  write(item.path(), "");
  fs::path outside = folder / "outside";
  write(outside / "iCloud.test" / "b", "outside");
  fs::create_directory_symlink(outside, device / "icloud-pending");
  ASSERT_TRUE(files.startDownloadingUbiquitousItemAtURL(item).has_value());
  EXPECT_EQ(files.ubiquitousItemDownloadingStatusOfURL(item).value(), Status::current);
  EXPECT_EQ(files.stringWithContentsOfURL(item).value(), "");
  EXPECT_EQ(contentOf(outside / "iCloud.test" / "b"), "outside");
}

// A path is read lexically ("." and empty steps dropped, ".." taking the step before it), made
// absolute against the working directory, and reaches only what lies below the device folder: a
// folder beside it whose name begins with the device folder's is outside.
TEST_F(FileManagerTest, PathsAreReadLexicallyAndReachOnlyBelowTheDevice) {
  write(device / "sub" / "a.txt", "a");
  write(folder / "device-other" / "a.txt", "other");
  const std::string top = device.string();
  struct Case {
    std::string path;
    bool exists;
  };
  for (const Case& c : std::vector<Case>{
           {top + "/sub/a.txt", true},
           {top + "//sub/./a.txt", true},
           {top + "/sub/../sub/a.txt", true},
           {top + "/../device/sub/a.txt", true},
           {top + "/sub/", true},
           {top + "/", true},
           {top + "/sub/a.txt/..", true},
           {top + "/sub/missing/../a.txt", true},
           {top + "-other/a.txt", false},
           {top + "/..", false},
           {top + "/../device-other/a.txt", false},
           {"/", false},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files.fileExistsAtPath(c.path), c.exists);
    auto attributes = files.attributesOfItemAtPath(c.path);
    ASSERT_EQ(attributes.has_value(), c.exists);
    if (!c.exists) {
      EXPECT_EQ(attributes.error().code(), static_cast<int>(CocoaError::fileReadNoPermission));
    }
  }

  // Relative paths and a relative device folder are taken in the working directory of the call.
  fs::path before = fs::current_path();
  fs::current_path(folder);
  EXPECT_TRUE(files.fileExistsAtPath("device/sub/a.txt"));
  EXPECT_FALSE(files.fileExistsAtPath("device-other/a.txt"));
  device::Device::select("device");
  EXPECT_TRUE(files.fileExistsAtPath("device/sub/a.txt"));
  fs::current_path(folder / "device-other");
  write(folder / "device-other" / "device" / "b.txt", "b");
  EXPECT_TRUE(files.fileExistsAtPath("device/b.txt"));
  EXPECT_FALSE(files.fileExistsAtPath((device / "sub" / "a.txt").string()));
  fs::current_path(before);
}

// The device folder is the one its path names at the time of each call: one removed and made
// anew, or renamed away by another process and replaced, is left for the new one, and selecting
// another device leaves the old one outside.
TEST_F(FileManagerTest, EachCallReachesTheFolderTheDevicePathNamesNow) {
  write(device / "a.txt", "a");
  ASSERT_TRUE(files.fileExistsAtPath((device / "a.txt").string()));

  fs::remove_all(device);
  EXPECT_FALSE(files.fileExistsAtPath((device / "a.txt").string()));
  EXPECT_EQ(files.attributesOfItemAtPath((device / "a.txt").string()).error().code(),
            static_cast<int>(CocoaError::fileReadNoSuchFile));
  write(device / "b.txt", "b");
  EXPECT_FALSE(files.fileExistsAtPath((device / "a.txt").string()));
  EXPECT_TRUE(files.fileExistsAtPath((device / "b.txt").string()));

  fs::rename(device, folder / "moved");
  write(device / "c.txt", "c");
  EXPECT_FALSE(files.fileExistsAtPath((device / "b.txt").string()));
  ASSERT_TRUE(files.writeString("new", url(device / "new.txt"), true).has_value());
  ASSERT_TRUE(files.writeString("in place", url(device / "c.txt"), false).has_value());
  EXPECT_EQ(contentOf(device / "new.txt"), "new");
  EXPECT_EQ(contentOf(device / "c.txt"), "in place");
  EXPECT_FALSE(fs::exists(folder / "moved" / "new.txt"));
  EXPECT_FALSE(fs::exists(folder / "moved" / "c.txt"));

  fs::path other = folder / "other";
  write(other / "d.txt", "d");
  device::Device::select(other.string());
  EXPECT_TRUE(files.fileExistsAtPath((other / "d.txt").string()));
  EXPECT_EQ(files.attributesOfItemAtPath((device / "c.txt").string()).error().code(),
            static_cast<int>(CocoaError::fileReadNoPermission));
  ASSERT_EQ(files
                .URLsForDirectory(SearchPathDirectory::documentDirectory,
                                  SearchPathDomainMask::userDomainMask)
                .front()
                .path(),
            (other / "Documents").string());
  EXPECT_TRUE(fs::is_directory(other / "Documents"));
}

// Calls on several threads share the device folder's descriptor while the folder is replaced
// under them: each answers the file of one folder or its absence, never a descriptor closed
// meanwhile.
TEST_F(FileManagerTest, CallsOnManyThreadsShareTheDeviceFolderWhileItIsReplaced) {
  write(device / "a.txt", "a");
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      while (!done) {
        auto attributes = files.attributesOfItemAtPath((device / "a.txt").string());
        if (!attributes &&
            attributes.error().code() != static_cast<int>(CocoaError::fileReadNoSuchFile)) {
          ++unexpected;
        }
      }
    });
  }
  for (int round = 0; round < 50; ++round) {
    fs::rename(device, folder / ("old-" + std::to_string(round)));
    write(device / "a.txt", "a");
  }
  done = true;
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_TRUE(files.fileExistsAtPath((device / "a.txt").string()));
}

}  // namespace
}  // namespace foundation
