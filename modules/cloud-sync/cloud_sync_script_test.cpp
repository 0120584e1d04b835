// The module as the bundle reaches it: a script keeps backup files in both scopes through the
// script host, and sees every rejection with its code and message.
#include <gtest/gtest.h>

#include "modules/cloud-sync/test_support.h"
#include "platform/moduleframework/module_catalog.h"
#include "platform/scripthost/test_support.h"

namespace cloud_sync::testing {
namespace {

// Runs scripts against a fresh app context in which only VxCloudSyncModule is registered, on top
// of DeviceTest's device state.
class ScriptTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    context = moduleframework::AppContext::create(moduleframework::ModuleCatalog());
    context->registerModule(std::make_shared<VxCloudSyncModule>(context), "VxCloudSyncModule");
    host = std::make_unique<scripthost::CapturingScriptHost>(context);
  }
  void TearDown() override {
    // The host is released first, since it was built on the context and the device state that
    // DeviceTest's teardown removes.
    host.reset();
    DeviceTest::TearDown();
  }
  // Runs the script to the end of everything it started; answers its console lines.
  std::vector<std::string> run(const std::string& source) {
    host->run(source);
    auto errors = host->errors();
    // errors[0] is read only when the expectation fails, that is, only when there is at least one
    // error.
    EXPECT_TRUE(errors.empty()) << errors[0];
    return host->console();
  }

  std::shared_ptr<moduleframework::AppContext> context;
  std::unique_ptr<scripthost::CapturingScriptHost> host;
};

// show logs a label followed by either the resolved value as JSON or the rejection's code and
// message, so each console line records how one call settled. backups(scope) runs one full round
// in a scope: ensure, two writes, list, read, delete, a read that must fail, delete all, then a
// count of what is left.
constexpr const char* kBackups = R"(
  const cloud = requireModule("VxCloudSync");
  const show = (label, promise) => promise.then(
      (value) => console.log(label, JSON.stringify(value)),
      (error) => console.log(label, error.code, error.message));
  async function backups(scope) {
    await show(scope + " ensure", cloud.ensureBackupDirectoryExists("backups", scope));
    await show(scope + " write", cloud.writeFile("backups", scope, "b1.json", '{"n":1}'));
    await show(scope + " write", cloud.writeFile("backups", scope, "b2.json", ""));
    const list = await cloud.getAllBackupFiles("backups", scope);
    console.log(scope + " list", JSON.stringify(list.map((f) => [f.name, f.size, typeof f.createdAt,
                                                                typeof f.modifiedAt])));
    await show(scope + " read", cloud.readFile("backups", scope, "b1.json"));
    await show(scope + " delete", cloud.deleteBackupFile("backups", scope, "b1.json"));
    await show(scope + " read", cloud.readFile("/backups/", scope, "b1.json"));
    await show(scope + " delete all", cloud.deleteAllBackupFiles("backups", scope));
    const left = await cloud.getAllBackupFiles("backups", scope);
    console.log(scope + " left", left.length);
  }
)";

TEST_F(ScriptTest, ABundleKeepsBackupsInBothScopes) {
  // The documents round starts only after the app_data round has finished, and the scope check
  // runs last, so the lines come in a fixed order.
  auto lines = run(std::string(kBackups) + R"(
    console.log("available", cloud.isCloudKitAvailable());
    backups("app_data").then(() => backups("documents"))
        .then(() => show("scope", cloud.getAllBackupFiles("", "App_Data")));
  )");
  // app_data resolves to the container's root and documents to its Documents folder. The failed
  // read passed "/backups/", yet the message names the same resolved file as "backups".
  std::string file = (container() / "backups" / "b1.json").string();
  std::string inDocuments = (container() / "Documents" / "backups" / "b1.json").string();
  // b1.json holds {"n":1}, which is 7 bytes, and b2.json is empty, so its size is 0. Both
  // timestamps reach the script as numbers.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "available true",
                       "app_data ensure true",
                       "app_data write true",
                       "app_data write true",
                       "app_data list [[\"b1.json\",7,\"number\",\"number\"],"
                       "[\"b2.json\",0,\"number\",\"number\"]]",
                       "app_data read \"{\\\"n\\\":1}\"",
                       "app_data delete true",
                       "app_data read ERR_FILE_NOT_FOUND File not found at path " + file,
                       "app_data delete all true",
                       "app_data left 0",
                       "documents ensure true",
                       "documents write true",
                       "documents write true",
                       "documents list [[\"b1.json\",7,\"number\",\"number\"],"
                       "[\"b2.json\",0,\"number\",\"number\"]]",
                       "documents read \"{\\\"n\\\":1}\"",
                       "documents delete true",
                       "documents read ERR_FILE_NOT_FOUND File not found at path " + inDocuments,
                       "documents delete all true",
                       "documents left 0",
                       "scope ERR_INVALID_SCOPE Invalid scope App_Data provided",
                   }));
}

TEST_F(ScriptTest, WithoutAccountTheDocumentsScopeIsLocalAndAListingFailureReadsAsThePlatforms) {
  // With no account, isCloudKitAvailable reports false and the documents scope writes to the local
  // Documents folder.
  setting("iCloudAccount", "false");
  fs::create_directories(localDocuments() / "locked");
  // Denying access makes the listing fail inside the platform file manager. That failure reaches
  // the script as ERR_UNKNOWN with the platform's localized description as its message.
  foundation::FileManager::defaultManager().denyAccessForTesting(
      (localDocuments() / "locked").string());
  auto lines = run(std::string(kBackups) + R"(
    console.log("available", cloud.isCloudKitAvailable());
    show("app_data", cloud.ensureBackupDirectoryExists("/backups/", "app_data"))
        .then(() => show("write", cloud.writeFile("/", "documents", "local.json", "x")))
        .then(() => show("locked", cloud.getAllBackupFiles("locked", "documents")));
  )");
  // Without an account, the app_data ensure fails with the path exactly as given, "/backups/",
  // rather than a resolved path.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "available false",
                       "app_data ERR_DIRECTORY_NOT_FOUND Directory not found at path /backups/",
                       "write true",
                       "locked ERR_UNKNOWN The file \u201Clocked\u201D couldn\u2019t be opened "
                       "because you don\u2019t have permission to view it.",
                   }));
  // The write to "/" in documents lands directly in the local Documents folder.
  EXPECT_EQ(contentOf(localDocuments() / "local.json"), "x");
}

}  // namespace
}  // namespace cloud_sync::testing
