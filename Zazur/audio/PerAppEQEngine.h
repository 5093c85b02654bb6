#pragma once
// Decides, for each of the two scriptable music players, whether an
// equalizer chain runs; builds, keeps, updates and tears down that chain,
// checks its health every two seconds and publishes a status per player for
// the equalizer settings pane. Main thread, for the life of the process.

#include "Zazur/audio/CoreAudioOutput.h"
#include "Zazur/audio/ProcessEQPipeline.h"
#include "Zazur/system/RepeatingTimer.h"
#include "core/eq/EQSettings.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/Published.h"

#include <QDateTime>
#include <QObject>

#include <map>
#include <memory>
#include <optional>

namespace zazur {

class PerAppEQEngine : public QObject {
  Q_OBJECT

 public:
  struct Status {
    enum class Kind { unavailable, off, neutral, waiting, active };
    Kind kind = Kind::off;
    QString message;  // only for unavailable: why the chain cannot run
    static Status unavailable(QString message) { return {Kind::unavailable, std::move(message)}; }
    static Status off() { return {Kind::off, {}}; }
    static Status neutral() { return {Kind::neutral, {}}; }
    static Status waiting() { return {Kind::waiting, {}}; }
    static Status active() { return {Kind::active, {}}; }
    bool operator==(const Status&) const = default;
  };
  using StatusMap = std::map<MediaPlayer, Status>;

  static constexpr double healthInterval = 2.0;
  static constexpr double blockSeconds = 30.0;

  // `taps` is null where the system has no process taps.
  PerAppEQEngine(std::shared_ptr<platform::CoreAudio> coreAudio, std::shared_ptr<platform::AudioTaps> taps,
                 Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~PerAppEQEngine() override;

  // What the settings pane shows per player (a missing entry counts as off).
  Published<StatusMap> status{StatusMap{}};
  // The same as the pane's texts, one per player ("Desligado" without an entry).
  Published<std::map<MediaPlayer, QString>> statusTexts{std::map<MediaPlayer, QString>{}};

  // Switching on or off lifts every block; then both are stored and the
  // chains reconciled.
  void update(bool enabled, const EQSettings& settings);
  // The player that plays right now (set by the delegate).
  void setPlaying(std::optional<MediaPlayer> player) { playing_ = player; }
  std::optional<MediaPlayer> playing() const { return playing_; }

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  void reconcile();

  // The pane's text for a status ("Desligado", "Ativo", the message…).
  static QString statusText(const std::optional<Status>& status, MediaPlayer player);
  static QString chainName(MediaPlayer player);

  // Tests: the running chain of a player.
  ProcessEQPipeline* pipeline(MediaPlayer player) const;

 private:
  struct Health {
    std::uint64_t cycles = 0;
    std::uint64_t audible = 0;
    int silentTicks = 0;
    int stalls = 0;
  };
  struct Block {
    QDateTime until;
    QString reason;
  };

  Status reconcile(MediaPlayer player, const CoreAudioQuery::OutputDevice& output,
                   const std::vector<CoreAudioQuery::AudioProcess>& processes);
  void tearDown(MediaPlayer player);
  void setAll(const Status& s);
  void checkHealth();
  std::optional<CoreAudioQuery::OutputDevice> defaultOutput() const;
  void block(MediaPlayer player, const QString& reason);

  std::shared_ptr<platform::CoreAudio> coreAudio_;
  std::shared_ptr<platform::AudioTaps> taps_;
  Clock& clock_;
  bool enabled_ = false;
  EQSettings settings_;
  std::optional<MediaPlayer> playing_;
  std::map<MediaPlayer, std::unique_ptr<ProcessEQPipeline>> pipelines_;
  std::map<MediaPlayer, Health> health_;
  std::map<MediaPlayer, Block> blockedUntil_;
  RepeatingTimer timer_;
  Logger log_{"eq"};
  Subscription textsFollowStatus_;
};

}  // namespace zazur
