/*
 * Plays a named sound through a short-lived media player. play() asks fileFor() for a path, which
 * first has eventFor() translate the name and then searches the theme folders. When either step
 * finds nothing, play() returns false and creates no player.
 */
#include "platform/DesktopSystemSounds.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QStandardPaths>
#include <QUrl>

#include <map>

namespace zazur::platform {

DesktopSystemSounds::DesktopSystemSounds(QStringList dataDirs, QString theme, QObject* parent)
    : QObject(parent), dataDirs_(std::move(dataDirs)), theme_(std::move(theme)) {
  // Qt lists the user's own data folder first, so a sound placed there wins over the system's copy
  // within the same theme.
  if (dataDirs_.isEmpty()) dataDirs_ = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
}

std::optional<QString> DesktopSystemSounds::eventFor(const QString& name) {
  static const std::map<QString, QString> events = {
      {QStringLiteral("Pop"), QStringLiteral("service-logout")},
      {QStringLiteral("Glass"), QStringLiteral("service-login")},
      {QStringLiteral("Basso"), QStringLiteral("dialog-error")},
      {QStringLiteral("Funk"), QStringLiteral("dialog-warning")},
      {QStringLiteral("Sosumi"), QStringLiteral("dialog-information")},
      {QStringLiteral("Ping"), QStringLiteral("message")},
      {QStringLiteral("Purr"), QStringLiteral("message-new-instant")},
      {QStringLiteral("Tink"), QStringLiteral("bell")},
      {QStringLiteral("Hero"), QStringLiteral("complete")},
      {QStringLiteral("Submarine"), QStringLiteral("window-attention")},
      {QStringLiteral("Frog"), QStringLiteral("window-question")},
      {QStringLiteral("Blow"), QStringLiteral("power-unplug")},
      {QStringLiteral("Bottle"), QStringLiteral("power-plug")},
      {QStringLiteral("Morse"), QStringLiteral("phone-outgoing-busy")},
  };
  // The match is exact, including case.
  const auto it = events.find(name);
  if (it == events.end()) return std::nullopt;
  return it->second;
}

std::optional<QString> DesktopSystemSounds::fileFor(const QString& name) const {
  const auto event = eventFor(name);
  if (!event) return std::nullopt;
  QStringList themes{theme_};
  if (theme_ != QLatin1String("freedesktop")) themes << QStringLiteral("freedesktop");
  // The theme is the outer loop: a file of the chosen theme in the last directory still beats a
  // freedesktop one in the first. Within one directory .oga is tried first, so "Pop" starts with
  // sounds/freedesktop/stereo/service-logout.oga under the default theme.
  for (const QString& theme : themes)
    for (const QString& dir : dataDirs_)
      for (const char* ext : {".oga", ".ogg", ".wav"}) {
        const QString path = QDir(dir).filePath(QStringLiteral("sounds/%1/stereo/%2%3").arg(theme, *event, QLatin1String(ext)));
        if (QFileInfo(path).isFile()) return path;
      }
  return std::nullopt;
}

// True means that playback was requested; loading goes on afterwards, and a failure there is not
// reported to the caller.
bool DesktopSystemSounds::play(const QString& name, float volume) {
  const auto file = fileFor(name);
  if (!file) return false;
  // A player of its own for each copy, gone when the sound ends or fails.
  auto* player = new QMediaPlayer(this);
  // A child of the player, so it is freed with it. The player in turn belongs to this object,
  // whose destruction cuts off sounds still playing.
  auto* output = new QAudioOutput(player);
  output->setVolume(std::clamp(volume, 0.0f, 1.0f));
  player->setAudioOutput(output);
  // Connected before setSource(), so a failure while loading is not missed. deleteLater() is
  // needed because the signal is sent from inside the player; if the error signal asks for it too,
  // the deletion still happens once.
  connect(player, &QMediaPlayer::mediaStatusChanged, player, [player](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) player->deleteLater();
  });
  connect(player, &QMediaPlayer::errorOccurred, player, [player] { player->deleteLater(); });
  player->setSource(QUrl::fromLocalFile(*file));
  player->play();
  return true;
}

}  // namespace zazur::platform
