/*
 * Picks the launch window from the onboarding flag and two version strings; an unreadable current
 * version shows nothing.
 */
#include "core/shell/LaunchScreens.h"

#include "core/shell/AppVersion.h"

namespace zazur::LaunchScreens {

std::vector<LaunchScreen> toShow(bool hasCompletedOnboarding, const std::optional<QString>& lastSeenVersion,
                                 const QString& currentVersion) {
  if (!hasCompletedOnboarding) return {LaunchScreen::onboarding};
  const auto current = AppVersion::parse(currentVersion);
  if (!current) return {};
  const auto last = lastSeenVersion ? AppVersion::parse(*lastSeenVersion) : std::nullopt;
  // An absent or unreadable last version counts as older; an equal or newer one shows nothing.
  if (!last || *last < *current) return {LaunchScreen::whatsNew};
  return {};
}

}  // namespace zazur::LaunchScreens
