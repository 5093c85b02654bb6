/*
 * Builds the failures that carry a detail, then compares and names them. Only the field that
 * belongs to the case has meaning; the others keep their defaults, and both the comparison and the
 * log name look at that field alone.
 */
#include "core/aiusage/AIUsageFetchError.h"

#include <cmath>

namespace zazur {

AIUsageFetchError AIUsageFetchError::rateLimited(double retryAfter) {
  AIUsageFetchError e(Case::rateLimited);
  // NaN, infinity, zero and negative waits all become 0. Keeping NaN out also matters for
  // operator==, since NaN never equals itself.
  e.retryAfter_ = std::isfinite(retryAfter) && retryAfter > 0 ? retryAfter : 0;
  return e;
}

AIUsageFetchError AIUsageFetchError::badResponse(qint64 status) {
  AIUsageFetchError e(Case::badResponse);
  e.status_ = status;
  return e;
}

AIUsageFetchError AIUsageFetchError::nothingMetered(AIUnmeteredReason reason) {
  AIUsageFetchError e(Case::nothingMetered);
  e.reason_ = reason;
  return e;
}

bool AIUsageFetchError::operator==(const AIUsageFetchError& other) const {
  if (case_ != other.case_) return false;
  switch (case_) {
    case Case::rateLimited: return retryAfter_ == other.retryAfter_;
    case Case::badResponse: return status_ == other.status_;
    case Case::nothingMetered: return reason_ == other.reason_;
    // The remaining cases carry no detail, so the same case is enough for equality.
    default: return true;
  }
}

QString AIUsageFetchError::debugName() const {
  // There is no default branch, so compilers that check enum switches can warn when a new case
  // lacks a name here.
  switch (case_) {
    case Case::rateLimited: return QStringLiteral("rateLimited(%1)").arg(retryAfter_);
    case Case::badResponse: return QStringLiteral("badResponse(%1)").arg(status_);
    case Case::nothingMetered: return QStringLiteral("nothingMetered(%1)").arg(rawValue(reason_));
    case Case::needsAuth: return QStringLiteral("needsAuth");
    case Case::accessDenied: return QStringLiteral("accessDenied");
    case Case::credentialExpired: return QStringLiteral("credentialExpired");
    case Case::signedOutByOwner: return QStringLiteral("signedOutByOwner");
    case Case::unreadableFile: return QStringLiteral("unreadableFile");
  }
  return {};
}

}  // namespace zazur
