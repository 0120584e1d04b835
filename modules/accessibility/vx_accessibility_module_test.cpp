/*
 * Tests the accessibility module on a simulated device. The module is registered by hand in an
 * empty-catalog context, with a recording sink standing in for the script host. The tests cover
 * the definition's shape, how the device.json setting maps to the query, when events are sent
 * relative to the observing hooks, and a script bundle that listens and then stops listening.
 */
#include "modules/accessibility/vx_accessibility_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/moduleframework/app_context.h"
#include "platform/moduleframework/module_catalog.h"
#include "platform/scripthost/test_support.h"
#include "platform/uikit/ui_trait_collection.h"

namespace accessibility {
namespace {

using moduleframework::Value;
using moduleframework::ValueMap;

// Keeps the events a module sends, as the script host would receive them.
struct RecordingSink : moduleframework::EventSink {
  // Locked because events are sent from the thread that posts the notification, while the test
  // reads from its own thread.
  void deliverEvent(const std::string& moduleName, const std::string& eventName,
                    Value payload) override {
    std::lock_guard lock(mutex);
    events.push_back(moduleName + " " + eventName + " " + payload.description());
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    // Empties the record, so each call returns only the events sent since the previous call.
    return std::exchange(events, {});
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

class AccessibilityTest : public device::testing::DeviceTest {
 protected:
  void SetUp() override {
    device::testing::DeviceTest::SetUp();
    // An empty catalog keeps the context down to the single module registered below.
    context = moduleframework::AppContext::create(moduleframework::ModuleCatalog());
    module = std::make_shared<VxAccessibilityModule>(context);
    context->registerModule(module, "VxAccessibilityModule");
    context->setEventSink(sink);
  }
  // Writes the highContrast key into the simulated device's device.json.
  void setting(std::string_view json) { DeviceTest::setting("highContrast", json); }
  void switchContrast(bool on) { ASSERT_TRUE(uikit::switchIncreaseContrast(on)); }
  const moduleframework::ModuleDefinition& definition() {
    return context->findModule("VxAccessibility")->definition;
  }
  Value isEnabled() {
    // Calls the synchronous body directly, with no arguments, the way a script call would reach
    // it.
    return definition().findFunction("isSystemHighContrastEnabled")->syncBody({});
  }

  std::shared_ptr<moduleframework::AppContext> context;
  std::shared_ptr<VxAccessibilityModule> module;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(AccessibilityTest, DefinitionHoldsTheEventTheFunctionAndBothHooks) {
  const auto& d = definition();
  EXPECT_EQ(d.name(), "VxAccessibility");
  EXPECT_EQ(module->HIGH_CONTRAST_CHANGED_EVENT, "onHighContrastChanged");
  EXPECT_EQ(d.eventNames(), (std::vector<std::string>{"onHighContrastChanged"}));
  ASSERT_EQ(d.functions().size(), 1u);
  EXPECT_EQ(d.functions()[0].name, "isSystemHighContrastEnabled");
  EXPECT_EQ(d.functions()[0].kind, moduleframework::FunctionDefinition::Kind::synchronous);
  EXPECT_TRUE(d.startObservingHook());
  EXPECT_TRUE(d.stopObservingHook());
}

TEST_F(AccessibilityTest, HighContrastIsOnOnlyWhenTheSettingIsTrue) {
  const struct {
    std::optional<const char*> highContrast;  // none: not in device.json
    bool enabled;
    uikit::UIAccessibilityContrast contrast;
  } cases[] = {
      {std::nullopt, false, uikit::UIAccessibilityContrast::normal},
      {"false", false, uikit::UIAccessibilityContrast::normal},
      {"true", true, uikit::UIAccessibilityContrast::high},
      {"\"yes\"", false, uikit::UIAccessibilityContrast::unspecified},
  };
  // The absent case is listed first, before any value has been written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.highContrast.value_or("(absent)"));
    if (c.highContrast) setting(*c.highContrast);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(isEnabled(), Value(c.enabled));
    EXPECT_EQ(uikit::UITraitCollection::currentTraitCollection().accessibilityContrast(),
              c.contrast);
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    // Only the non-boolean "yes" produces a diagnostic; it reads as unspecified, so the query
    // returns false.
    EXPECT_EQ(diagnostics.empty(), c.contrast != uikit::UIAccessibilityContrast::unspecified)
        << diagnostics;
  }
}

TEST_F(AccessibilityTest, EventsOnlyBetweenTheHooksOnePerNotificationWithTheValueOfThatMoment) {
  switchContrast(true);
  // Before the start hook runs, a switch sends nothing.
  EXPECT_TRUE(sink->taken().empty());

  definition().startObservingHook()();
  switchContrast(false);
  switchContrast(true);
  // A posting without a change still sends one event, with the value as it is now.
  foundation::NSNotificationCenter::defaultCenter().postNotificationName(
      uikit::UIAccessibilityDarkerSystemColorsStatusDidChangeNotification, nullptr);
  // An unrelated notification sends nothing, which is why three events are expected rather than
  // four.
  foundation::NSNotificationCenter::defaultCenter().postNotificationName("SomethingElse", nullptr);
  const std::string event = "VxAccessibility onHighContrastChanged ";
  // Two switches and one bare posting give three events: false, true, and true again.
  EXPECT_EQ(sink->taken(), (std::vector<std::string>{event + "{\"isHighContrastEnabled\":false}",
                                                     event + "{\"isHighContrastEnabled\":true}",
                                                     event + "{\"isHighContrastEnabled\":true}"}));

  definition().stopObservingHook()();
  switchContrast(false);
  // After the stop hook, a switch sends nothing.
  EXPECT_TRUE(sink->taken().empty());

  // Observing again after a stop works; a module that is gone is no longer called.
  definition().startObservingHook()();
  switchContrast(true);
  EXPECT_EQ(sink->taken().size(), 1u);
  // Dropping both the context and the module releases the module, so the later switch reaches no
  // observer.
  context.reset();
  module.reset();
  switchContrast(false);
  EXPECT_TRUE(sink->taken().empty());
}

TEST_F(AccessibilityTest, ABundleReadsTheSettingAndHearsItsChangesWhileItListens) {
  auto host = std::make_unique<scripthost::CapturingScriptHost>(context);
  auto run = [&](const std::string& source) { host->run(source); };
  run(R"(
    const a11y = requireModule("VxAccessibility");
    console.log("enabled", a11y.isSystemHighContrastEnabled());
    var subscription = a11y.addListener("onHighContrastChanged", (e) => console.log("heard", e));
  )");
  switchContrast(true);
  // Waits until the event has been delivered to the script before the next run reads the setting.
  host->host().waitUntilIdleForTesting();
  run(R"(
    console.log("enabled", a11y.isSystemHighContrastEnabled());
    subscription.remove();
  )");
  switchContrast(false);
  host->host().waitUntilIdleForTesting();
  auto console = host->console();
  auto errors = host->errors();
  host.reset();
  // The message indexes errors[0] only when the expectation fails, that is, only when errors is
  // non-empty.
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(console,
            (std::vector<std::string>{"enabled false", "heard {\"isHighContrastEnabled\":true}",
                                      "enabled true"}));
}

}  // namespace
}  // namespace accessibility
