/*
 * Checks that the cleanup removes a fixed set of defaults keys and two keychain items and leaves
 * the rest alone. The defaults are changed within run(), while keychain calls are answered later,
 * so the tests wait before judging the keychain. A keychain that is held or failing must not keep
 * the defaults keys from going.
 */
#include "Zazur/shell/LegacyFaceIDCleanup.h"

#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace zazur;
using platform::KeychainError;

namespace {
// A key listed here that run() does not remove stays in defaults.keys() and fails both tests.
const QStringList kLegacyKeys{"faceUnlockEnabled", "faceUnlockStrictness", "faceUnlockSpaceKey",
                              "faceUnlockLastStatus", "faceUnlockLastSimilarity"};
}

TEST(LegacyFaceIDCleanup, RemovesTheOlderItemsAndKeysAndKeepsEverythingElse) {
  platform::InMemoryUserDefaults defaults;
  platform::InMemoryKeychain keychain;
  for (const auto& k : kLegacyKeys) defaults.set(k, true);
  defaults.set("VizelSettings.enabled", true);
  ASSERT_TRUE(keychain.add("app.zazur.faceid", "login-password", "secret"));
  ASSERT_TRUE(keychain.add("app.zazur.faceid", "enrollment", "data"));
  ASSERT_TRUE(keychain.add("app.zazur.vizel", "sessionKey", "key"));

  test::LogCapture logs;
  // A locked keyring waiting for its password holds up nothing: the keys go
  // at once, the items once it answers.
  keychain.setHeld(true);
  LegacyFaceIDCleanup::run(defaults, keychain);
  EXPECT_EQ(defaults.keys(), QStringList{"VizelSettings.enabled"});
  // All three items are still there while the keychain is held; after release the two under
  // app.zazur.faceid go and one remains.
  EXPECT_EQ(keychain.count(), 3u);
  keychain.setHeld(false);
  EXPECT_TRUE(test::waitUntil([&] { return keychain.count() == 1u; }));
  EXPECT_TRUE(keychain.read("app.zazur.vizel", "sessionKey"));

  // Nothing left to remove: silent, and nothing else changes.
  LegacyFaceIDCleanup::run(defaults, keychain);
  bool answered = false;  // calls are answered in order: the removals came first
  // A log line that must not appear cannot be waited for, so the answer to this later read marks
  // the point where the removals are done.
  keychain.readAsync("app.zazur.vizel", "sessionKey", nullptr, [&](const auto&) { answered = true; });
  ASSERT_TRUE(test::waitUntil([&] { return answered; }));
  EXPECT_TRUE(logs.messages("Keychain").isEmpty());
  EXPECT_EQ(defaults.keys(), QStringList{"VizelSettings.enabled"});
}

TEST(LegacyFaceIDCleanup, AFailedDeleteIsLoggedWithItsStatusAndTheKeysGoRegardless) {
  platform::InMemoryUserDefaults defaults;
  platform::InMemoryKeychain keychain;
  // The values differ from those in the first test, as removal goes by key alone.
  for (const auto& k : kLegacyKeys) defaults.set(k, 1);
  keychain.setFailure(KeychainError::make(KeychainError::Code::interactionNotAllowed));
  test::LogCapture logs;
  LegacyFaceIDCleanup::run(defaults, keychain);
  // Two messages mean that the second delete is still tried after the first has failed.
  EXPECT_TRUE(test::waitUntil([&] { return logs.messages("Keychain").size() == 2; }));
  EXPECT_EQ(logs.messages("Keychain"), (QStringList{"Delete app.zazur.faceid/login-password failed: OSStatus -25308",
                                                    "Delete app.zazur.faceid/enrollment failed: OSStatus -25308"}));
  EXPECT_TRUE(defaults.keys().isEmpty());
}
