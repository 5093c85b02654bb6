#include "platform/OwnerAuthentication.h"

#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QCoreApplication>

#include <security/pam_appl.h>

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
  // service without a configuration of its own (the system's "other") refuses.
  EXPECT_EQ(checkPasswordWithPam(currentUserName(), QString()), PasswordCheckResult::refused);
  EXPECT_EQ(checkPasswordWithPam(currentUserName(), QString::fromUtf16(u"a\0b", 3)), PasswordCheckResult::refused);
  EXPECT_EQ(checkPasswordWithPam(QStringLiteral("no-such-user-zazur"), QStringLiteral("x")),
            PasswordCheckResult::refused);
  EXPECT_EQ(checkPasswordWithPam(QString(), QStringLiteral("x")), PasswordCheckResult::unavailable);
  EXPECT_FALSE(currentUserName().isEmpty());
}

TEST(PamPasswordCheck, PamAnswersReadAsRefusalsOrAsChecksThatCouldNotRun) {
  struct Row {
    int code;
    PasswordCheckResult result;
  };
  const std::vector<Row> rows = {
      {PAM_SUCCESS, PasswordCheckResult::accepted},         {PAM_AUTH_ERR, PasswordCheckResult::refused},
      {PAM_USER_UNKNOWN, PasswordCheckResult::refused},     {PAM_MAXTRIES, PasswordCheckResult::refused},
      {PAM_ACCT_EXPIRED, PasswordCheckResult::refused},     {PAM_NEW_AUTHTOK_REQD, PasswordCheckResult::refused},
      {PAM_PERM_DENIED, PasswordCheckResult::refused},      {PAM_ABORT, PasswordCheckResult::unavailable},
      {PAM_SYSTEM_ERR, PasswordCheckResult::unavailable},   {PAM_BUF_ERR, PasswordCheckResult::unavailable},
      {PAM_SERVICE_ERR, PasswordCheckResult::unavailable},  {PAM_OPEN_ERR, PasswordCheckResult::unavailable},
      {PAM_MODULE_UNKNOWN, PasswordCheckResult::unavailable}, {PAM_AUTHINFO_UNAVAIL, PasswordCheckResult::unavailable},
      {PAM_CONV_ERR, PasswordCheckResult::unavailable},     {12345, PasswordCheckResult::unavailable},
  };
  for (const auto& row : rows) EXPECT_EQ(passwordCheckResultForPam(row.code), row.result) << "PAM code " << row.code;
}

TEST(PamPasswordCheck, AWrongPasswordIsRefusedOffTheGuiThread) {
  // A long random password is not the user's; PAM may pause a few seconds
  // after the failure, so the asynchronous form must keep the loop running.
  QObject context;
  std::optional<PasswordCheckResult> result;
  verifyOwnerPasswordAsync(QStringLiteral("zazur-not-the-password-7f3c9a1e"), &context,
                           [&](PasswordCheckResult r) { result = r; });
  EXPECT_FALSE(result.has_value());
  ASSERT_TRUE(zazur::test::waitUntil([&] { return result.has_value(); }, 60000));
  EXPECT_EQ(*result, PasswordCheckResult::refused);
}

// Run apart (ctest "platform.pam-wrapped") under PAM's test wrapper, with the
// services of tests/data/pam as the whole PAM configuration: real PAM, made
// to fail the ways a broken system does.
TEST(PamWrapped, ACheckPamCannotRunIsNoWrongPassword) {
  ASSERT_EQ(qgetenv("PAM_WRAPPER"), "1") << "runs under PAM's test wrapper only (ctest platform.pam-wrapped)";
  const QString user = currentUserName();
  const QString password = QStringLiteral("zazur-secret-5d1e");
  struct Row {
    const char* service;
    PasswordCheckResult result;
    const char* logged;  // PAM's error, as logged
  };
  const std::vector<Row> rows = {
      {"zazur-permit", PasswordCheckResult::accepted, nullptr},
      {"zazur-deny", PasswordCheckResult::refused, nullptr},
      // A module that does not load, and a service with no configuration at
      // all (not even "other"), as in "error reading PAM configuration file".
      {"zazur-broken-module", PasswordCheckResult::unavailable, "pam_authenticate"},
      {"zazur-no-such-service", PasswordCheckResult::unavailable, "pam_start"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.service);
    zazur::test::LogCapture log;
    EXPECT_EQ(checkPasswordWithPam(user, password, QString::fromLatin1(row.service)), row.result);
    const QStringList lines = log.messages(QStringLiteral("OwnerAuthentication"));
    EXPECT_FALSE(lines.join('\n').contains(password));
    if (row.logged) {
      ASSERT_EQ(lines.size(), 1);
      EXPECT_TRUE(lines[0].contains(QLatin1String(row.logged))) << lines[0].toStdString();
      EXPECT_TRUE(lines[0].contains(QLatin1String(row.service))) << lines[0].toStdString();
    }
  }
}
