#pragma once
// The one failure vocabulary between the AI tools' readers and the usage
// service. It carries no text of its own: the service turns it into a
// provider status, and the views word that status.

#include "core/aiusage/AIProviderSnapshot.h"

#include <QString>

namespace zazur {

class AIUsageFetchError {
 public:
  // unreadableFile: the tool's credential file or database is there but
  // damaged (not its format, empty, cut short).
  enum class Case {
    rateLimited, badResponse, nothingMetered, needsAuth, accessDenied, credentialExpired, signedOutByOwner, unreadableFile
  };

  static AIUsageFetchError rateLimited(double retryAfter);
  static AIUsageFetchError badResponse(qint64 status);
  static AIUsageFetchError nothingMetered(AIUnmeteredReason reason);
  static AIUsageFetchError needsAuth() { return AIUsageFetchError(Case::needsAuth); }
  static AIUsageFetchError accessDenied() { return AIUsageFetchError(Case::accessDenied); }
  static AIUsageFetchError credentialExpired() { return AIUsageFetchError(Case::credentialExpired); }
  static AIUsageFetchError signedOutByOwner() { return AIUsageFetchError(Case::signedOutByOwner); }
  static AIUsageFetchError unreadableFile() { return AIUsageFetchError(Case::unreadableFile); }

  Case kind() const { return case_; }
  // rateLimited: seconds to wait (never negative or non-finite).
  double retryAfter() const { return retryAfter_; }
  // badResponse: the HTTP status, or 0 when an answer failed to read.
  qint64 httpStatus() const { return status_; }
  // nothingMetered.
  AIUnmeteredReason reason() const { return reason_; }

  // A name for log lines ("badResponse(0)"); never carries outside data.
  QString debugName() const;

  bool operator==(const AIUsageFetchError& other) const;

 private:
  explicit AIUsageFetchError(Case c) : case_(c) {}
  Case case_;
  double retryAfter_ = 0;
  qint64 status_ = 0;
  AIUnmeteredReason reason_ = AIUnmeteredReason::noLimitsReported;
};

}  // namespace zazur
