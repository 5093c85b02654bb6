#pragma once
// What the notch view model is built with from the other features. Each is a
// small interface or a published value, so that the tray, the AI usage store,
// the weather service, the level meter and the output devices plug in their
// own services without the notch knowing them.

#include "core/aiusage/AIProviderSnapshot.h"
#include "core/nowplaying/NowPlaying.h"
#include "core/shell/Published.h"
#include "core/shell/Subscription.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zazur {

// The weather service's reading; defined by the weather feature. The notch
// only asks whether one exists and hands it to the views.
struct WeatherSnapshot;
using WeatherFeed = Published<std::shared_ptr<const WeatherSnapshot>>;

// The merged now-playing reading (the service's reading with synced lyrics).
using NowPlayingFeed = Published<std::optional<NowPlaying>>;

// Five level bars between 0 and 1, drawn by the collapsed pill and the player.
using AudioLevelsFeed = Published<std::array<float, 5>>;

// What became of files dropped on the tray.
enum class TrayDrop {
  added,     // all taken
  full,      // none taken: they would not fit
  notAFile,  // a FIFO, a device or a socket among them was refused (the rest taken)
};

// The file tray, as far as the notch uses it.
class NotchTray {
 public:
  virtual ~NotchTray() = default;
  virtual bool isEmpty() const = 0;
  // Adds dropped files.
  virtual void add(const QList<QUrl>& files, std::function<void(TrayDrop)> done) = 0;
  // Converts one tray item to another format (its raw name); `done(false)`
  // when the tray refused it.
  virtual void convert(const QString& itemID, const QString& format, std::function<void(bool converted)> done) = 0;
};

// The AI usage presentation store, as far as the notch uses it: its
// published snapshots and refreshing flag. The AI usage page calls the
// store's actions through the view model's aiUsageStore().
class NotchAIUsage {
 public:
  virtual ~NotchAIUsage() = default;
  virtual Published<std::vector<AIProviderSnapshot>>& snapshots() = 0;
  virtual Published<bool>& isRefreshing() = 0;
};

// The default output device when the notch starts.
struct OutputDeviceInfo {
  QString name;
  QString symbolName;
};

// The shared artwork colour cache: the average colour of encoded artwork.
using ArtworkColor = std::function<std::optional<QColor>(const QByteArray& artwork)>;

}  // namespace zazur
