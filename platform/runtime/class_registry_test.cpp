/*
 * Exercises both a local registry and the shared one. It covers creation by exact name, a new
 * object from each call, the base-class check in createInstanceOf, and static registration through
 * ClassRegistration followed by cleanup.
 */
#include "platform/runtime/class_registry.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

// Animal gives a base with a virtual method, so a Dog reached through the Animal cast can be
// recognised by its "woof".
struct Animal : Object {
  virtual std::string sound() const { return "..."; }
};
struct Dog : Animal {
  std::string sound() const override { return "woof"; }
};
struct Stone : Object {};

TEST(ClassRegistryTest, CreatesByNameAndChecksTheExpectedBase) {
  ClassRegistry registry;
  EXPECT_TRUE(registry.registerClass("Zoo.Dog", [] { return std::make_shared<Dog>(); }));
  // Stone derives from Object but not from Animal; it is the case where createInstanceOf must
  // answer nothing.
  registry.registerClass("Stone", [] { return std::make_shared<Stone>(); });

  auto dog = registry.createInstanceOf<Animal>("Zoo.Dog");
  ASSERT_TRUE(dog);
  EXPECT_EQ(dog->sound(), "woof");
  // Each call is a new object.
  EXPECT_NE(registry.createInstance("Zoo.Dog"), registry.createInstance("Zoo.Dog"));

  EXPECT_TRUE(registry.createInstance("Stone"));
  EXPECT_FALSE(registry.createInstanceOf<Animal>("Stone"));  // wrong base
  EXPECT_FALSE(registry.createInstance("Dog"));              // names are exact
  EXPECT_FALSE(registry.createInstance(""));
}

TEST(ClassRegistryTest, StaticRegistrationReachesTheSharedRegistry) {
  // This lands in the process-wide registry, so the test unregisters it at the end to leave that
  // registry as it found it.
  static ClassRegistration<Dog> registration("RegistryTest.Dog");
  EXPECT_TRUE(ClassRegistry::shared().hasClass("RegistryTest.Dog"));
  EXPECT_TRUE(ClassRegistry::shared().createInstanceOf<Dog>("RegistryTest.Dog"));
  ClassRegistry::shared().unregisterClassForTesting("RegistryTest.Dog");
  EXPECT_FALSE(ClassRegistry::shared().hasClass("RegistryTest.Dog"));
}

}  // namespace
}  // namespace runtime
