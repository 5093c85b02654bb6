#pragma once
// The media adapter's stream format: one JSON object per line,
//   {"type":"data","diff":true,"payload":{...}}
// whose payload entries build up a key/value state; the state gives the
// current reading. Also the reading's position rules and the command words of
// a one-shot adapter run.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zazur {

struct Track;
struct PlayerCommand;

struct MediaAdapterReading {
  QString title;  // trimmed, never empty
  QString artist;
  QString album;
  double duration = 0;  // seconds; 0 when none is reported
  double elapsed = 0;   // seconds at `timestamp` (or at reception)
  std::optional<QDateTime> timestamp;
  std::optional<double> playbackRate;
  bool isPlaying = false;
  QString bundleIdentifier;  // of the process that plays
  std::optional<QString> parentBundleIdentifier;
  std::optional<QByteArray> artworkData;

  bool operator==(const MediaAdapterReading&) const = default;

  // The application the reading belongs to: the parent when there is one.
  QString appBundleIdentifier() const { return parentBundleIdentifier.value_or(bundleIdentifier); }
  // The track with a negative duration raised to 0.
  Track track() const;
  // Estimated position at `now`; `receivedAt` stands in for a missing
  // timestamp. Never negative, capped at a known duration.
  double position(const QDateTime& now, const QDateTime& receivedAt) const;
  // The opposite playing state from `now` on, at the position reached then.
  MediaAdapterReading toggled(const QDateTime& now, const QDateTime& receivedAt) const;
};

class MediaAdapterStream {
 public:
  using Value = std::variant<QString, double, bool>;

  // What a data message gives: the reading of the merged state, which may be
  // absent when the state no longer describes anything playable.
  struct DataResult {
    std::optional<MediaAdapterReading> reading;
    bool operator==(const DataResult&) const = default;
  };

  // One line without its line feed. Nothing when it is not a data message;
  // the state is then unchanged.
  std::optional<DataResult> consume(const QByteArray& line);
  std::optional<DataResult> consume(const QString& line) { return consume(line.toUtf8()); }

  const QHash<QString, Value>& state() const { return state_; }

 private:
  std::optional<MediaAdapterReading> reading() const;
  QHash<QString, Value> state_;
};

struct MediaAdapterCommand {
  // The words of a one-shot run for a command; nothing when the adapter has
  // no such command.
  static std::optional<QStringList> arguments(const PlayerCommand& command);
};

}  // namespace zazur
