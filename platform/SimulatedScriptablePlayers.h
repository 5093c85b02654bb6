#pragma once
// Music and Spotify as simulated scriptable players: a script host that
// answers the players' state scripts from each player's simulated state and
// carries out their command scripts, so a track can be playing without the
// real applications. Only the exact script texts the program sends are
// understood; anything else fails to compile, as an unknown script would.
// Every change posts the player's distributed change notification.

#include "core/shell/Clock.h"
#include "platform/Applications.h"
#include "platform/ScriptHost.h"

#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace zazur::platform {

struct SimulatedTrack {
  QString title;
  QString artist;
  QString album;
  double duration = 0;                // seconds
  std::optional<QByteArray> artwork;  // Music's artwork bytes (PNG)
  QString artworkUrl;                 // Spotify's artwork address
  QString lyrics;                     // Music's plain lyrics
  bool favorited = false;             // Music's own flag
};

class SimulatedScriptablePlayers final : public ScriptHost {
 public:
  static constexpr const char* music = "com.apple.Music";
  static constexpr const char* spotify = "com.spotify.client";

  SimulatedScriptablePlayers(std::shared_ptr<SimulatedApplications> applications, Clock& clock);

  // Driving the players (any thread).
  void setTracks(const QString& bundle, std::vector<SimulatedTrack> tracks);
  void launch(const QString& bundle);
  void quit(const QString& bundle);
  void play(const QString& bundle);
  void pause(const QString& bundle);
  void stop(const QString& bundle);
  void setPosition(const QString& bundle, double seconds);
  // Overrides the "player state" text the player reports (tests).
  void setStateText(const QString& bundle, std::optional<QString> text);
  // The decimal separator of the reals the player reports.
  void setDecimalSeparator(const QString& bundle, QChar separator);

  struct Snapshot {
    QString state;  // "playing", "paused" or "stopped"
    int trackIndex = 0;
    double position = 0;
    bool shuffle = false;
    std::optional<SimulatedTrack> track;
  };
  Snapshot snapshot(const QString& bundle) const;
  // The command verbs the player carried out, oldest first.
  QStringList commands(const QString& bundle) const;
  // Every script text received, oldest first.
  QStringList scripts() const;

  std::optional<ScriptOutcome> execute(const QString& source) override;

  // The distributed notification each player posts on a change.
  static QString changeNotification(const QString& bundle);

 private:
  struct Player {
    std::vector<SimulatedTrack> tracks;
    int index = 0;
    QString state = QStringLiteral("stopped");
    double position = 0;
    double anchor = 0;  // clock uptime when `position` was taken
    bool shuffle = false;
    std::optional<QString> stateText;
    QChar separator = QLatin1Char('.');
    QStringList commands;
  };
  Player& player(const QString& bundle);  // under mutex_
  void settle(Player& p);                 // under mutex_: advance a playing position
  bool runningLocked(const QString& bundle) const;
  ScriptOutcome stateAnswer(const QString& bundle, const QString& artworkExpression, const QString& favoriteExpression);
  ScriptOutcome command(const QString& bundle, const QString& verb);
  void announce(const QString& bundle);

  std::shared_ptr<SimulatedApplications> applications_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::map<QString, Player> players_;
  QStringList scripts_;
};

}  // namespace zazur::platform
