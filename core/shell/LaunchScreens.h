#pragma once
// Which window greets the user at launch: the onboarding the first time, the
// release notes after an update, or nothing.

#include <QString>

#include <optional>
#include <vector>

namespace zazur {

enum class LaunchScreen { onboarding, whatsNew };

namespace LaunchScreens {

// Never more than one screen.
std::vector<LaunchScreen> toShow(bool hasCompletedOnboarding, const std::optional<QString>& lastSeenVersion,
                                 const QString& currentVersion);

}  // namespace LaunchScreens
}  // namespace zazur
