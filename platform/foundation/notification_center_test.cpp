/*
 * Tests matching by name and sender, call order, removal by name and as a whole, observers their
 * owner has released, and removal from inside a call. The listeners append "tag:name" to a shared
 * log.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace foundation {
namespace {

struct Listener {
  explicit Listener(std::string tag) : tag(std::move(tag)) {}
  void heard(const NSNotification& n) { log->push_back(tag + ":" + n.name); }
  std::string tag;
  std::vector<std::string>* log = nullptr;
};

std::shared_ptr<Listener> listener(std::string tag, std::vector<std::string>& log) {
  auto l = std::make_shared<Listener>(std::move(tag));
  l->log = &log;
  return l;
}

TEST(NSNotificationCenterTest, ObserversHearTheirNameAndSenderInRegistrationOrder) {
  NSNotificationCenter center;
  std::vector<std::string> log;
  int senderA = 0, senderB = 0;
  auto anyName = listener("any", log);
  auto named = listener("named", log);
  auto fromA = listener("fromA", log);
  center.addObserver(anyName, &Listener::heard, std::nullopt, nullptr);
  center.addObserver(named, &Listener::heard, "ping", nullptr);
  center.addObserver(fromA, &Listener::heard, "ping", &senderA);

  // From senderA all three registrations match. From senderB the one bound to senderA does not.
  // "pong" then matches only the registration for every name.
  center.postNotificationName("ping", &senderA);
  center.postNotificationName("ping", &senderB);
  center.postNotificationName("pong", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"any:ping", "named:ping", "fromA:ping", "any:ping",
                                           "named:ping", "any:pong"}));
}

TEST(NSNotificationCenterTest, RemovalByNameOrWhollyAndObserversThatAreGone) {
  NSNotificationCenter center;
  std::vector<std::string> log;
  auto a = listener("a", log);
  auto b = listener("b", log);
  center.addObserver(a, &Listener::heard, "ping", nullptr);
  center.addObserver(a, &Listener::heard, "pong", nullptr);
  center.addObserver(b, &Listener::heard, "ping", nullptr);

  // Removes only a's "ping" registration, leaving a's "pong" and b's "ping" in place.
  center.removeObserver(a.get(), "ping", nullptr);
  center.postNotificationName("ping", nullptr);
  center.postNotificationName("pong", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b:ping", "a:pong"}));

  log.clear();
  center.removeObserver(a.get());
  // b's registration stays in the list, but its weak reference no longer locks, so the posting
  // makes no call.
  b.reset();  // gone without removing itself
  center.postNotificationName("ping", nullptr);
  center.postNotificationName("pong", nullptr);
  EXPECT_TRUE(log.empty());
  // addObserver returns early on a null observer, so no registration has a null observer and
  // nothing matches.
  center.removeObserver(nullptr);  // nothing registered under it: harmless
}

TEST(NSNotificationCenterTest, AnObserverMayRemoveOthersWhileBeingCalled) {
  NSNotificationCenter center;
  std::vector<std::string> log;
  auto second = listener("second", log);
  struct Remover {
    NSNotificationCenter* center;
    const void* victim;
    std::vector<std::string>* log;
    void heard(const NSNotification&) {
      log->push_back("remover");
      center->removeObserver(victim);
      // this is the address that remover.get() registered, so the remover removes its own
      // registration.
      center->removeObserver(this);
    }
  };
  auto remover = std::make_shared<Remover>(Remover{&center, second.get(), &log});
  center.addObserver(remover, &Remover::heard, "ping", nullptr);
  center.addObserver(second, &Listener::heard, "ping", nullptr);
  // Both registrations are copied before the remover runs. Its removal sets second's removed flag,
  // so this posting skips second, and the next posting finds no registrations at all.
  center.postNotificationName("ping", nullptr);
  center.postNotificationName("ping", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"remover"}));
}

}  // namespace
}  // namespace foundation
