#pragma once
// The named system sounds on this desktop: each name stands for an event of
// the freedesktop sound theme ("Pop", the lock sound, is "service-logout";
// "Glass", the unlock sound, is "service-login"; …), found in the theme
// folders under the data directories and played through Qt Multimedia. A
// name without an event, or an event without a file, plays nothing.

#include "platform/Session.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace zazur::platform {

class DesktopSystemSounds final : public QObject, public SystemSounds {
 public:
  // `dataDirs`: where "sounds/<theme>/stereo" is looked for; by default the
  // user's data folder and XDG_DATA_DIRS.
  explicit DesktopSystemSounds(QStringList dataDirs = {}, QString theme = QStringLiteral("freedesktop"),
                               QObject* parent = nullptr);

  bool play(const QString& name, float volume) override;

  // The sound-theme event of a system sound's name; nothing for an unknown one.
  static std::optional<QString> eventFor(const QString& name);
  // The file of a named sound: the theme's, else the freedesktop theme's.
  std::optional<QString> fileFor(const QString& name) const;

 private:
  QStringList dataDirs_;
  QString theme_;
};

}  // namespace zazur::platform
