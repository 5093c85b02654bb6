/*
 * Plays the part of two scriptable music players: it holds their tracks and playback state in
 * memory and answers AppleScript source by recognising its text, not by interpreting it. execute()
 * compares a script with what AppleScriptTexts generates and passes it on to stateAnswer or
 * command. Playback has no timer: settle() works out the position from the clock whenever state is
 * read or changed. The functions that change playback lock, settle, change the player, unlock and
 * then announce, and that order matters.
 */
#include "platform/SimulatedScriptablePlayers.h"

#include "core/nowplaying/AppleScriptTexts.h"
#include "platform/DistributedNotificationCenter.h"

#include <QRegularExpression>

#include <cmath>

namespace zazur::platform {

namespace {
// Fills only the error, under the keys NSAppleScript uses in its error dictionary; answer() below
// fills only the result.
ScriptOutcome failure(int number, const QString& message) {
  ScriptOutcome out;
  out.error = QVariantMap{{QStringLiteral("NSAppleScriptErrorNumber"), number},
                          {QStringLiteral("NSAppleScriptErrorMessage"), message}};
  return out;
}
ScriptOutcome answer(ScriptDescriptor d) {
  ScriptOutcome out;
  out.result = std::move(d);
  return out;
}
// The leading spaces are part of the match. They must equal the indentation AppleScriptTexts
// writes, or execute() no longer recognises its scripts.
const QString kArtworkPrefix = QStringLiteral("        set artworkReference to ");
const QString kFavoritePrefix = QStringLiteral("        set favorite to ");
const QString kVerbPrefix = QStringLiteral("            ");
}  // namespace

SimulatedScriptablePlayers::SimulatedScriptablePlayers(std::shared_ptr<SimulatedApplications> applications,
                                                       Clock& clock)
    : applications_(std::move(applications)), clock_(clock) {
  // Both players are installed but not started here; launch() and play() do that.
  applications_->install({QString::fromLatin1(music), QStringLiteral("Music"),
                          QStringLiteral("/Applications/Music.app"), {}});
  applications_->install({QString::fromLatin1(spotify), QStringLiteral("Spotify"),
                          QStringLiteral("/Applications/Spotify.app"), {}});
}

// Any other bundle gives an empty string, which announce() takes as nothing to post.
QString SimulatedScriptablePlayers::changeNotification(const QString& bundle) {
  if (bundle == QLatin1String(music)) return QStringLiteral("com.apple.Music.playerInfo");
  if (bundle == QLatin1String(spotify)) return QStringLiteral("com.spotify.client.PlaybackStateChanged");
  return {};
}

SimulatedScriptablePlayers::Player& SimulatedScriptablePlayers::player(const QString& bundle) {
  // Indexing adds a default player for a bundle not seen before, so the reference is valid even
  // before setTracks. Call it with mutex_ held.
  return players_[bundle];
}

// Brings position and index up to now; the caller holds mutex_. It must run before the state
// changes, because the time since the anchor is counted according to the state the player was in.
void SimulatedScriptablePlayers::settle(Player& p) {
  const double now = clock_.uptime();
  if (p.state == QLatin1String("playing") && !p.tracks.empty()) {
    // With tracks of 100 s and 200 s, track 0 at 90 s and 30 s gone by, the position becomes 120,
    // so the loop moves to track 1 at 20 s.
    p.position += std::max(0.0, now - p.anchor);
    // Past the end the next track starts, the queue repeating.
    for (int guard = 0; guard < 1000; ++guard) {
      const double d = p.tracks[std::size_t(p.index)].duration;
      // A track without a positive duration has no end and keeps playing. A position exactly at
      // the end already belongs to the next track.
      if (d <= 0 || p.position < d) break;
      p.position -= d;
      p.index = (p.index + 1) % int(p.tracks.size());
    }
  }
  // Moved while paused or stopped too, so that idle time isn't added once playing resumes.
  p.anchor = now;
}

bool SimulatedScriptablePlayers::runningLocked(const QString& bundle) const {
  return applications_->isRunning(bundle);
}

void SimulatedScriptablePlayers::announce(const QString& bundle) {
  const QString name = changeNotification(bundle);
  if (!name.isEmpty()) DistributedNotificationCenter::defaultCenter().post(name);
}

void SimulatedScriptablePlayers::setTracks(const QString& bundle, std::vector<SimulatedTrack> tracks) {
  {
    std::lock_guard lock(mutex_);
    auto& p = player(bundle);
    p.tracks = std::move(tracks);
    // The state is left alone: a player that was playing goes on from the start of the new first
    // track. No settle is needed, as position and anchor are both replaced.
    p.index = 0;
    p.position = 0;
    p.anchor = clock_.uptime();
  }
  announce(bundle);
}

void SimulatedScriptablePlayers::launch(const QString& bundle) {
  if (!applications_->isRunning(bundle)) applications_->launch(bundle);
  announce(bundle);
}

void SimulatedScriptablePlayers::quit(const QString& bundle) {
  {
    std::lock_guard lock(mutex_);
    auto& p = player(bundle);
    settle(p);
    p.state = QStringLiteral("stopped");
  }
  applications_->quit(bundle);
  announce(bundle);
}

void SimulatedScriptablePlayers::play(const QString& bundle) {
  if (!applications_->isRunning(bundle)) applications_->launch(bundle);
  {
    std::lock_guard lock(mutex_);
    auto& p = player(bundle);
    settle(p);
    // Without tracks the application is launched but the state stays as it was.
    if (!p.tracks.empty()) p.state = QStringLiteral("playing");
  }
  announce(bundle);
}

void SimulatedScriptablePlayers::pause(const QString& bundle) {
  {
    std::lock_guard lock(mutex_);
    auto& p = player(bundle);
    // Settling while the state is still playing adds the time up to this moment; after the change
    // it would be lost.
    settle(p);
    if (p.state == QLatin1String("playing")) p.state = QStringLiteral("paused");
  }
  announce(bundle);
}

void SimulatedScriptablePlayers::stop(const QString& bundle) {
  {
    std::lock_guard lock(mutex_);
    auto& p = player(bundle);
    settle(p);
    p.state = QStringLiteral("stopped");
    // The track index is kept, so playing again starts the same track from its beginning.
    p.position = 0;
  }
  announce(bundle);
}

void SimulatedScriptablePlayers::setPosition(const QString& bundle, double seconds) {
  {
    std::lock_guard lock(mutex_);
    auto& p = player(bundle);
    settle(p);
    // Not limited to the track's length. While playing, 250 s into a 200 s track becomes 50 s into
    // the next one at the next settle.
    p.position = std::max(0.0, seconds);
  }
  announce(bundle);
}

void SimulatedScriptablePlayers::setStateText(const QString& bundle, std::optional<QString> text) {
  std::lock_guard lock(mutex_);
  // Changes only the state that stateAnswer() reports, not how the player behaves; nullopt brings
  // the real state back.
  player(bundle).stateText = std::move(text);
}

void SimulatedScriptablePlayers::setDecimalSeparator(const QString& bundle, QChar separator) {
  std::lock_guard lock(mutex_);
  player(bundle).separator = separator;
}

SimulatedScriptablePlayers::Snapshot SimulatedScriptablePlayers::snapshot(const QString& bundle) const {
  std::lock_guard lock(mutex_);
  // Even a read has to settle the player, and may add it to the map, hence the cast.
  auto* self = const_cast<SimulatedScriptablePlayers*>(this);
  auto& p = self->player(bundle);
  self->settle(p);
  Snapshot s;
  s.state = p.state;
  s.trackIndex = p.index;
  s.position = p.position;
  s.shuffle = p.shuffle;
  if (!p.tracks.empty()) s.track = p.tracks[std::size_t(p.index)];
  return s;
}

QStringList SimulatedScriptablePlayers::commands(const QString& bundle) const {
  std::lock_guard lock(mutex_);
  // Uses find and not player(), so asking about an unknown bundle adds no entry.
  auto it = players_.find(bundle);
  return it == players_.end() ? QStringList() : it->second.commands;
}

QStringList SimulatedScriptablePlayers::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

std::optional<ScriptOutcome> SimulatedScriptablePlayers::execute(const QString& source) {
  {
    std::lock_guard lock(mutex_);
    // Logged before it is recognised, so scripts() includes failing ones too. The lock ends with
    // this block because the branches below take it again.
    scripts_ << source;
  }
  const QString musicId = QString::fromLatin1(music);
  if (source == AppleScriptTexts::musicArtworkScript()) {
    // Checked first, so a player that isn't running answers a missing value, while a running one
    // without tracks gives an error.
    if (!applications_->isRunning(musicId)) return answer(ScriptDescriptor::missingValue());
    std::lock_guard lock(mutex_);
    auto& p = player(musicId);
    if (p.tracks.empty()) return failure(-1728, QStringLiteral("Can't get current track."));
    const auto& art = p.tracks[std::size_t(p.index)].artwork;
    if (!art) return answer(ScriptDescriptor::missingValue());
    return answer(ScriptDescriptor::rawData("PNGf", *art));
  }
  if (source == AppleScriptTexts::musicLyricsScript()) {
    if (!applications_->isRunning(musicId)) return answer(ScriptDescriptor::text(QString()));
    std::lock_guard lock(mutex_);
    auto& p = player(musicId);
    if (p.tracks.empty()) return failure(-1728, QStringLiteral("Can't get current track."));
    return answer(ScriptDescriptor::text(p.tracks[std::size_t(p.index)].lyrics));
  }

  static const QRegularExpression bundlePattern(QStringLiteral("^if application id \"([^\"]+)\""));
  const auto match = bundlePattern.match(source);
  const QStringList lines = source.split(QLatin1Char('\n'));
  if (match.hasMatch()) {
    const QString bundle = match.captured(1);
    // Line count and positions only pick a candidate. The two expressions are cut out, the script
    // is generated again from them and compared whole, so a difference anywhere else rejects it.
    // The counts and indexes must follow the AppleScriptTexts templates.
    if (lines.size() == 15 && lines[7].startsWith(kArtworkPrefix) && lines[11].startsWith(kFavoritePrefix)) {
      const QString artwork = lines[7].mid(kArtworkPrefix.size());
      const QString favorite = lines[11].mid(kFavoritePrefix.size());
      if (AppleScriptTexts::stateScript(bundle, artwork, favorite) == source)
        return stateAnswer(bundle, artwork, favorite);
    }
    if (lines.size() == 7 && lines[3].startsWith(kVerbPrefix)) {
      // The line "            next track" gives the verb "next track".
      const QString verb = lines[3].mid(kVerbPrefix.size());
      if (AppleScriptTexts::commandScript(bundle, verb) == source) return command(bundle, verb);
    }
  }
  // Text that matches no known script fails like a syntax error.
  return failure(-2741, QStringLiteral("Expected end of line but found unknown token."));
}

ScriptOutcome SimulatedScriptablePlayers::stateAnswer(const QString& bundle, const QString& artworkExpression,
                                                      const QString& favoriteExpression) {
  const auto stopped = [] { return answer(ScriptDescriptor::list({ScriptDescriptor::text(QStringLiteral("stopped"))})); };
  if (!applications_->isRunning(bundle)) return stopped();
  std::lock_guard lock(mutex_);
  auto& p = player(bundle);
  settle(p);
  const QString stateText = p.stateText.value_or(p.state);
  // Comes before the check for tracks, so a stopped player with no tracks answers a one-item list
  // and not an error.
  if (stateText == QLatin1String("stopped")) return answer(ScriptDescriptor::list({ScriptDescriptor::text(stateText)}));
  if (p.tracks.empty()) return failure(-1728, QStringLiteral("Can't get current track."));
  const SimulatedTrack& t = p.tracks[std::size_t(p.index)];
  const bool isSpotify = bundle == QLatin1String(spotify);

  // Stays a missing value unless the expression fits the player, which keeps the list at eight
  // items with each value in its place. The favorite below works the same way.
  ScriptDescriptor artwork = ScriptDescriptor::missingValue();
  if (artworkExpression == QLatin1String("artwork url of t") && isSpotify && !t.artworkUrl.isEmpty())
    artwork = ScriptDescriptor::text(t.artworkUrl);
  ScriptDescriptor favorite = ScriptDescriptor::missingValue();
  if (favoriteExpression == QLatin1String("favorited of t") && !isSpotify) favorite = ScriptDescriptor::boolean(t.favorited);

  // Spotify reports its durations in milliseconds, Music in seconds.
  ScriptDescriptor duration = isSpotify ? ScriptDescriptor::integer(qint32(std::llround(t.duration * 1000.0)))
                                        : ScriptDescriptor::real(t.duration, p.separator);
  return answer(ScriptDescriptor::list({
      ScriptDescriptor::text(stateText),
      ScriptDescriptor::text(t.title),
      ScriptDescriptor::text(t.artist),
      ScriptDescriptor::text(t.album),
      duration,
      ScriptDescriptor::real(p.position, p.separator),
      artwork,
      favorite,
  }));
}

ScriptOutcome SimulatedScriptablePlayers::command(const QString& bundle, const QString& verb) {
  ScriptOutcome done;  // a command answers nothing
  // The command is dropped: it doesn't launch the player and isn't recorded.
  if (!applications_->isRunning(bundle)) return done;
  const bool isSpotify = bundle == QLatin1String(spotify);
  bool changed = true;
  {
    std::lock_guard lock(mutex_);
    auto& p = player(bundle);
    settle(p);
    const int count = int(p.tracks.size());
    static const QRegularExpression seek(QStringLiteral("^set player position to ([0-9]+\\.[0-9]{3})$"));
    if (verb == QLatin1String("playpause")) {
      // A stopped player starts playing too, from its current position.
      if (count > 0) p.state = p.state == QLatin1String("playing") ? QStringLiteral("paused") : QStringLiteral("playing");
    } else if (verb == QLatin1String("next track")) {
      if (count > 0) p.index = (p.index + 1) % count;
      p.position = 0;
    } else if (verb == QLatin1String("previous track")) {
      // Adding count first keeps the result from going negative: with 3 tracks, index 0 gives (0 +
      // 3 - 1) % 3 = 2.
      if (count > 0) p.index = (p.index + count - 1) % count;
      p.position = 0;
    } else if (verb == QLatin1String("set favorited of current track to not (favorited of current track)") &&
               !isSpotify && count > 0) {
      auto& t = p.tracks[std::size_t(p.index)];
      t.favorited = !t.favorited;
    } else if ((verb == QLatin1String("set shuffle enabled to not shuffle enabled") && !isSpotify) ||
               (verb == QLatin1String("set shuffling to not shuffling") && isSpotify)) {
      // Only the flag changes; the next and previous tracks still follow list order.
      p.shuffle = !p.shuffle;
    } else if (verb == QLatin1String("activate")) {
      // Bringing the application forward changes no playback, so no notification is posted.
      changed = false;
    } else if (auto m = seek.match(verb); m.hasMatch()) {
      // The pattern wants a point and exactly three decimals, so "12.500" is taken and "12,5" is
      // not. The target is then limited to the track's length when that is known.
      double to = m.captured(1).toDouble();
      if (count > 0 && p.tracks[std::size_t(p.index)].duration > 0)
        to = std::min(to, p.tracks[std::size_t(p.index)].duration);
      p.position = to;
    } else {
      // The player rejects it; the script's try block swallows the error.
      return done;
    }
    // Rejected verbs have returned by now, so commands() lists only accepted ones, including those
    // that had no effect for lack of tracks.
    p.commands << verb;
  }
  // Activating and announcing wait until the lock is released, so code they call can query the
  // players.
  if (verb == QLatin1String("activate")) applications_->activate(bundle);
  if (changed) announce(bundle);
  return done;
}

}  // namespace zazur::platform
