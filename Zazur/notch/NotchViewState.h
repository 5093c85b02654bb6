#pragma once
// What the notch views draw, gathered from the notch view model and the
// settings at one instant, and the few operations they call back. The views
// read nothing else, so every state can be built by hand (tests, the
// snapshot tool, benchmarks).

#include "core/aiusage/AIProviderKind.h"
#include "core/notch/NotchEnums.h"
#include "core/nowplaying/NowPlaying.h"
#include "core/overlay/OverlayEvent.h"
#include "core/shell/SettingsEnums.h"
#include "core/weather/WeatherCondition.h"

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace zazur {

// The weather as the collapsed pill shows it.
struct NotchWeather {
  double temperature = 0;
  WeatherCondition condition = WeatherCondition::unknown;
  bool isDay = true;
  bool operator==(const NotchWeather&) const = default;
};

// The AI account the idle pill shows.
struct NotchAIHeadline {
  AIProviderKind kind = AIProviderKind::claude;
  QString displayName;
  bool isStale = false;
  bool hasHeadlineWindow = false;
  std::optional<double> fraction;  // displayed fraction of the headline window
  QString shortValue;              // its collapsed short value
  QString spokenValue;             // its formatted value
  QColor tint = QColor(255, 255, 255, 178);  // by usage band
  bool operator==(const NotchAIHeadline&) const = default;
};

// An accessory card as the page host needs it.
struct NotchCard {
  QString title;
  QString subtitle;
  bool operator==(const NotchCard&) const = default;
};

struct NotchViewState {
  // The notch view model.
  bool isExpanded = false;
  std::optional<std::uint32_t> activeScreenID;
  std::optional<OverlayEvent> activeOverlay;
  std::optional<OverlayEvent> notchOverlay;  // activeOverlay without the edge sliders
  ExpandedPage page = ExpandedPage::player;
  std::vector<ExpandedPage> availablePages{ExpandedPage::player, ExpandedPage::weather};
  std::optional<QString> updatePromptVersion;
  std::optional<QString> availableUpdate;
  std::optional<QString> readyUpdateVersion;
  std::optional<NotchCard> accessoryCard;
  std::optional<NowPlaying> nowPlaying;
  bool showsMusic = false;
  bool isMusicPlaying = false;
  bool isCalibratingNotch = false;
  bool hasCollapsedContent = false;
  double collapsedSideWidth = 0;
  IdlePillContent activeIdleContent = IdlePillContent::nothing;
  std::optional<NotchWeather> weather;
  std::optional<NotchAIHeadline> idleAIHeadline;
  QColor sensoryFillColor = Qt::white;
  QColor overlayTint = Qt::white;     // overlayTint(notchOverlay)
  QColor artworkColor = Qt::white;    // the waveform's colour
  QList<double> audioLevels;          // five bars 0…1, empty when the meter is off
  // expandedPillSize(notchHeight:) for the height of this screen's notch.
  std::function<QSizeF(double notchHeight)> expandedPillSize = [](double h) { return QSizeF(348, h + 122); };

  // The settings.
  HUDStyle hudStyle = HUDStyle::notch;
  HUDLabel hudLabel = HUDLabel::icon;
  PlayerStyle playerStyle = PlayerStyle::glass;
  bool liquidGlassNotch = true;
  bool roundBottomCorners = true;
  bool fileTrayEnabled = true;
  bool weatherAlternateLayout = false;
  bool reduceMotion = false;
};

// What the views ask of the notch view model.
struct NotchActions {
  std::function<void(std::uint32_t screenID)> requestExpand;
  std::function<void(ExpandedPage)> setPage;
  std::function<void(int step)> movePage;
  std::function<void(const QList<QUrl>&)> dropFiles;
  std::function<void()> closeUpdatePrompt;
  std::function<void()> installUpdate;
};

// The hosted views of other subsystems. Each maker builds the view for the
// page area it is given; an unset maker leaves an empty page of that size.
struct NotchPageFactory {
  using Maker = std::function<QWidget*(QWidget* parent)>;
  Maker player;
  Maker aiUsage;
  Maker weather;
  Maker tray;
  Maker accessoryCard;
  // The player backdrop behind the expanded player page; it is sized to the
  // pill and shown under the black cap.
  Maker playerBackdrop;

  const Maker& forPage(ExpandedPage page) const;
};

}  // namespace zazur
