#pragma once
// The catalogue of the settings window: one pane per area of the
// application, with its title, symbol, search keywords and sidebar group,
// and the sidebar's search rule.

#include "core/overlay/OverlayKind.h"
#include "core/shell/Published.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zazur {

// Declaration order (the sidebar uses the group order instead).
enum class SettingsPane {
  general,
  media,
  equalizer,
  iPhone,
  sensory,
  battery,
  focus,
  weather,
  aiUsage,
  lockScreen,
  accessories,
  faceID,
  updates,
};

struct SettingsPaneGroup {
  std::optional<QString> title;  // none for the first group
  std::vector<SettingsPane> panes;
  bool operator==(const SettingsPaneGroup&) const = default;
};

namespace SettingsPanes {

// Every pane in declaration order.
const std::vector<SettingsPane>& all();
// The identifier: the case name exactly ("iPhone" with a capital P).
QString rawValue(SettingsPane pane);
// No pane for an unknown identifier (the match is exact).
std::optional<SettingsPane> fromRawValue(const QString& raw);
QString title(SettingsPane pane);
QString symbol(SettingsPane pane);
// The lower-case search words of a pane.
QStringList keywords(SettingsPane pane);

// The five groups in sidebar order; Face ID joins "Extras" only while a
// camera is available.
std::vector<SettingsPaneGroup> groups(bool cameraAvailable);

// The query as the search compares it: trimmed of spaces and tabs at both
// ends (line breaks stay), case and diacritics folded.
QString foldedQuery(const QString& query);
// Case and diacritic folding of one entry.
QString fold(const QString& text);
// Whether the pane's title or one of its keywords contains the query.
bool matches(SettingsPane pane, const QString& query);
// All five groups in order, each with the panes the query keeps.
std::vector<SettingsPaneGroup> filteredGroups(const QString& query, bool cameraAvailable);

// The name of the IP geolocation service and of the update framework, as
// they appear in the keywords and footers.
QString ipLocationServiceName();
QString updateFrameworkName();

}  // namespace SettingsPanes

// The symbol shown beside each overlay kind's label.
QString symbolName(OverlayKind kind);

// Which pane the settings window shows; kept by the status item for the life
// of the process, so the selection survives closing the window. Only the
// sidebar writes it.
class SettingsNavigation {
 public:
  Published<std::optional<SettingsPane>> selection{SettingsPane::general};
};

}  // namespace zazur
