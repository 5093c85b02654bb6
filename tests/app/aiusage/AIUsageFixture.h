#pragma once
// A fixture home with the files of two AI tools, and the service over it
// with its web answers from a local server:
//  - Claude Code: "~/.claude/.credentials.json" and "~/.claude.json";
//  - Gemini CLI: one chat log under "~/.gemini/tmp/project/chats".
// Header-only, for the application's tests.

#include "Zazur/aiusage/AIUsageService.h"
#include "support/LocalHttpServer.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

namespace zazur::test {

inline const QByteArray claudeToken = QByteArrayLiteral("sk-ant-oat01-fixture-secret-token");
inline const QByteArray claudeUsageAnswer =
    R"({"five_hour":{"utilization":42,"resets_at":"2026-12-26T15:00:00Z"},"seven_day":{"utilization":10,"resets_at":null}})";

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(bytes);
}

// Both tools' files in `home`; the Gemini log counts 300 tokens on `day`
// (an ISO date, "2026-12-26").
inline void writeTwoTools(const QString& home, const QString& day = QStringLiteral("2026-12-26")) {
  writeFile(home + "/.claude/.credentials.json",
            R"({"claudeAiOauth":{"accessToken":")" + claudeToken +
                R"(","expiresAt":4102444800000,"subscriptionType":"max"}})");
  writeFile(home + "/.claude.json",
            R"({"oauthAccount":{"emailAddress":"ana@example.com","organizationUuid":"org-1","accountUuid":"acc-1"}})");
  const QByteArray d = day.toUtf8();
  writeFile(home + "/.gemini/tmp/project/chats/session.jsonl",
            R"({"id":"a","type":"gemini","timestamp":")" + d + R"(T12:00:00Z","tokens":{"total":100}})" "\n"
            R"({"id":"b","type":"gemini","timestamp":")" + d + R"(T12:05:00Z","tokens":{"total":200}})" "\n");
}

inline AIUsageServiceEnvironment fixtureEnvironment(const TempHome& home, const LocalHttpServer& server,
                                                    QNetworkAccessManager& session, Clock& clock) {
  AIUsageServiceEnvironment env;
  env.clock = &clock;
  env.session = &session;
  const QString h = home.home();
  env.home = [h] { return h; };
  env.environment = [] { return AIEnvironment(); };
  env.endpoints.claudeUsage = server.url(QStringLiteral("/claude"));
  env.endpoints.codexUsage = server.url(QStringLiteral("/codex"));
  env.endpoints.cursorUsage = server.url(QStringLiteral("/cursor"));
  env.endpoints.copilotUser = server.url(QStringLiteral("/copilot"));
  env.endpoints.antigravityQuota = server.url(QStringLiteral("/antigravity"));
  env.limits.timeoutMs = 1500;
  env.programFinder = [](const QString&) { return QString(); };
  env.launcher = [](const QString&, const QStringList&, const QProcessEnvironment&) { return false; };
  return env;
}

}  // namespace zazur::test
