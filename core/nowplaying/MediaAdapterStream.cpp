/*
 * Folds lines of JSON into a key/value state and rebuilds a playback reading from that state after
 * each accepted line. consume() parses, merges and then calls reading(), which converts
 * microseconds to seconds and gives nothing without a title and a bundle identifier. A diff line
 * carries only changes, so lines must reach the same object in the order they were sent. The
 * position rules work on a finished reading alone, and the command words use neither stream nor
 * state.
 */
#include "core/nowplaying/MediaAdapterStream.h"

#include "core/nowplaying/PlayerCommand.h"
#include "core/nowplaying/Track.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace zazur {

namespace {
// Signed: negative when `to` lies before `from`, so the caller clamps it.
double secondsBetween(const QDateTime& from, const QDateTime& to) {
  return double(from.msecsTo(to)) / 1000.0;
}

// Strict standard base64: RFC 4648 alphabet, padded to a multiple of four,
// no white space.
std::optional<QByteArray> decodeBase64(const QString& text) {
  // Qt's decoder accepts missing padding, so the length is checked here. Empty text passes and
  // decodes to an empty array, not to nothing.
  if (text.size() % 4 != 0) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                            QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // toLatin1() maps characters outside Latin-1 to '?', which the decoder
  // refuses anyway; check the text itself to be sure.
  for (QChar c : text)
    if (c.unicode() > 0x7f) return std::nullopt;
  return *decoded;
}
}  // namespace

Track MediaAdapterReading::track() const { return Track{title, artist, album, std::max(duration, 0.0)}; }

double MediaAdapterReading::position(const QDateTime& now, const QDateTime& receivedAt) const {
  double p = elapsed;
  if (isPlaying) {
    // A missing, zero, negative or NaN rate counts as normal speed.
    const double rate = playbackRate && *playbackRate > 0 ? *playbackRate : 1.0;
    const QDateTime& reference = timestamp ? *timestamp : receivedAt;
    // A reference later than `now` adds nothing instead of running backwards. With 30 s elapsed,
    // rate 1.5 and 4 s gone by, p becomes 36.
    p += rate * std::max(0.0, secondsBetween(reference, now));
  }
  p = std::max(p, 0.0);
  // A duration of 0 means unknown, so it must not cap the position.
  if (duration > 0 && p > duration) p = duration;
  return p;
}

MediaAdapterReading MediaAdapterReading::toggled(const QDateTime& now, const QDateTime& receivedAt) const {
  MediaAdapterReading copy = *this;
  // Elapsed time and timestamp have to move together: the copy then counts on from `now`, and time
  // spent paused is not added once it plays. `receivedAt` no longer matters for the copy.
  copy.elapsed = position(now, receivedAt);
  copy.timestamp = now;
  copy.isPlaying = !isPlaying;
  return copy;
}

std::optional<MediaAdapterStream::DataResult> MediaAdapterStream::consume(const QByteArray& line) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
  // Both refusals come before the first change to state_, which is what keeps the state intact on
  // a bad line.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject top = doc.object();
  const QJsonValue type = top.value(QLatin1String("type"));
  const QJsonValue payload = top.value(QLatin1String("payload"));
  if (!type.isString() || type.toString() != QLatin1String("data") || !payload.isObject()) return std::nullopt;

  const QJsonValue diff = top.value(QLatin1String("diff"));
  // Without a boolean true in "diff" the payload is a full snapshot, so keys it leaves out must
  // not survive from earlier messages.
  if (!(diff.isBool() && diff.toBool())) state_.clear();

  const QJsonObject entries = payload.toObject();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const QJsonValue v = it.value();
    switch (v.type()) {
      // Null deletes a key, while a key absent from a diff keeps its old value.
      case QJsonValue::Null:
        state_.remove(it.key());
        break;
      case QJsonValue::Bool:
        state_.insert(it.key(), v.toBool());
        break;
      case QJsonValue::Double:
        state_.insert(it.key(), v.toDouble());
        break;
      case QJsonValue::String:
        state_.insert(it.key(), v.toString());
        break;
      default:  // arrays and objects neither store nor delete
        break;
    }
  }
  // The outer optional says the line was accepted; the reading inside may still be empty, which
  // tells the caller that nothing is playable now.
  return DataResult{reading()};
}

std::optional<MediaAdapterReading> MediaAdapterStream::reading() const {
  if (state_.isEmpty()) return std::nullopt;
  // These three lookups treat a value of the wrong type like a missing key, so one odd field falls
  // back to its default instead of failing the reading.
  auto string = [this](const char* key) -> std::optional<QString> {
    auto it = state_.constFind(QLatin1String(key));
    if (it == state_.constEnd()) return std::nullopt;
    if (auto s = std::get_if<QString>(&*it)) return *s;
    return std::nullopt;
  };
  auto number = [this](const char* key) -> std::optional<double> {
    auto it = state_.constFind(QLatin1String(key));
    if (it == state_.constEnd()) return std::nullopt;
    if (auto d = std::get_if<double>(&*it)) return *d;
    return std::nullopt;
  };
  auto boolean = [this](const char* key) -> std::optional<bool> {
    auto it = state_.constFind(QLatin1String(key));
    if (it == state_.constEnd()) return std::nullopt;
    if (auto b = std::get_if<bool>(&*it)) return *b;
    return std::nullopt;
  };

  const auto title = string("title");
  const auto bundle = string("bundleIdentifier");
  if (!title || !bundle) return std::nullopt;
  const QString trimmed = title->trimmed();
  // A title of white space alone counts as no title, which keeps the reading's title non-empty.
  if (trimmed.isEmpty()) return std::nullopt;

  MediaAdapterReading r;
  r.title = trimmed;
  r.artist = string("artist").value_or(QString());
  r.album = string("album").value_or(QString());
  // 215000000 microseconds become 215.0 seconds; a missing value becomes 0, read as unknown by
  // position().
  r.duration = number("durationMicros").value_or(0.0) / 1'000'000.0;
  r.elapsed = number("elapsedTimeMicros").value_or(0.0) / 1'000'000.0;
  // llround has no meaningful result for NaN or infinity, hence the test. Without a timestamp,
  // position() counts from the time of reception.
  if (auto ts = number("timestampEpochMicros"); ts && std::isfinite(*ts))
    r.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*ts / 1000.0)), Qt::UTC);
  r.playbackRate = number("playbackRate");
  r.isPlaying = boolean("playing").value_or(false);
  r.bundleIdentifier = *bundle;
  r.parentBundleIdentifier = string("parentApplicationBundleIdentifier");
  // Artwork that fails to decode is left out; the rest of the reading stands.
  if (auto art = string("artworkData")) r.artworkData = decodeBase64(*art);
  return r;
}

std::optional<QStringList> MediaAdapterCommand::arguments(const PlayerCommand& command) {
  using K = PlayerCommand::Kind;
  switch (command.kind) {
    case K::togglePlayPause:
      return QStringList{QStringLiteral("send"), QStringLiteral("2")};
    case K::next:
      return QStringList{QStringLiteral("send"), QStringLiteral("4")};
    case K::previous:
      return QStringList{QStringLiteral("send"), QStringLiteral("5")};
    case K::seek: {
      // NaN is tested first because std::max(NaN, 0.0) would return NaN.
      const double t = std::isnan(command.position) ? 0.0 : std::max(command.position, 0.0);
      // std::round rounds halves away from zero.
      const double micros = std::round(t * 1'000'000.0);
      // Converting a double beyond the qint64 range is undefined, so the limit sits just below
      // 2^63 and an infinite position also ends at INT64_MAX. A seek to 12.5 gives "12500000".
      const qint64 value = micros >= 9.2e18 ? INT64_MAX : qint64(micros);
      return QStringList{QStringLiteral("seek"), QString::number(value)};
    }
    case K::toggleFavorite:
    case K::toggleShuffle:
    case K::activate:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zazur
