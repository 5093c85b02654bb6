#include "platform/OwnerAuthentication.h"

#include "support/TempHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zazur::platform;

TEST(ScriptedOwnerAuthentication, AnswersFromItsScriptAndRefusesWhenEmpty) {
  ScriptedOwnerAuthentication auth;
  auth.push(OwnerAuthenticationOutcome::approved);
  std::vector<OwnerAuthenticationOutcome> outcomes;
  for (int i = 0; i < 2; ++i) auth.authenticate(QStringLiteral("r%1").arg(i), [&](auto o) { outcomes.push_back(o); });
  EXPECT_TRUE(outcomes.empty());  // never answered synchronously
  ASSERT_TRUE(zazur::test::waitUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes[0], OwnerAuthenticationOutcome::approved);
  EXPECT_EQ(outcomes[1], OwnerAuthenticationOutcome::denied);
  EXPECT_EQ(auth.reasons(), (std::vector<QString>{QStringLiteral("r0"), QStringLiteral("r1")}));
}

TEST(PamPasswordCheck, FailsClosed) {
  // Empty or NUL-carrying passwords never reach PAM; an unknown user or a
  // service without a configuration refuses.
  EXPECT_FALSE(checkPasswordWithPam(currentUserName(), QString()));
  EXPECT_FALSE(checkPasswordWithPam(currentUserName(), QString::fromUtf16(u"a\0b", 3)));
  EXPECT_FALSE(checkPasswordWithPam(QStringLiteral("no-such-user-zazur"), QStringLiteral("x")));
  EXPECT_FALSE(currentUserName().isEmpty());
}

TEST(PamPasswordCheck, AWrongPasswordIsRefusedOffTheGuiThread) {
  // A long random password is not the user's; PAM may pause a few seconds
  // after the failure, so the asynchronous form must keep the loop running.
  QObject context;
  std::optional<bool> result;
  verifyOwnerPasswordAsync(QStringLiteral("zazur-not-the-password-7f3c9a1e"), &context, [&](bool ok) { result = ok; });
  EXPECT_FALSE(result.has_value());
  ASSERT_TRUE(zazur::test::waitUntil([&] { return result.has_value(); }, 60000));
  EXPECT_FALSE(*result);
}
