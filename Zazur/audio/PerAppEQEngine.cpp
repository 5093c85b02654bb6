/*
 * Keeps the running equalizer chains in step with the stored settings, the default output device
 * and the list of audio processes. Both update() and a repeating timer lead into reconcile(),
 * which first deals with the conditions that hold for both players and then settles each player
 * alone. On a timer tick checkHealth() runs before it, so a chain torn down for a first stall can
 * be rebuilt in the same tick. The maps for chains, health and blocks are keyed by player and
 * carry the state from one pass to the next. Results leave through status, from which the
 * subscription made in the constructor derives statusTexts.
 */
#include "Zazur/audio/PerAppEQEngine.h"

#include "core/shell/Enum.h"

#include <algorithm>
#include <cstring>

namespace zazur {

using namespace platform;

namespace {
const QString kOldSystem = QStringLiteral("Precisa do servidor de som da sessão (PulseAudio ou PipeWire).");
const QString kNoOutput = QStringLiteral("Nenhuma saída de áudio.");
const QString kAggregate = QStringLiteral("Não funciona com uma saída combinada (o mesmo som em várias saídas).");
const QString kCaptureFailed = QStringLiteral("Não foi possível capturar o áudio do app.");
const QString kStalled = QStringLiteral("O áudio travou; o EQ foi desligado por um tempo.");
const QString kSilent = QStringLiteral(
    "Nenhum som chegou do app. Confira no controle de volume do desktop se ele está tocando e sem mudo.");
}  // namespace

PerAppEQEngine::PerAppEQEngine(std::shared_ptr<CoreAudio> coreAudio, std::shared_ptr<AudioTaps> taps, Clock& clock,
                               QObject* parent)
    : QObject(parent), coreAudio_(std::move(coreAudio)), taps_(std::move(taps)), clock_(clock), timer_(clock) {
  // The published map may lack a player, so the loop goes over the enum's cases and not over the
  // map; an absent player gets the text for no status.
  textsFollowStatus_ = status.subscribe([this](const StatusMap& map) {
    std::map<MediaPlayer, QString> texts;
    for (MediaPlayer player : allCases<MediaPlayer>()) {
      const auto it = map.find(player);
      texts[player] = statusText(it == map.end() ? std::nullopt : std::optional<Status>(it->second), player);
    }
    statusTexts = texts;
  });
}

// The timer stops first so that no later tick can build a chain again. Clearing the map then
// destroys the chains, and their destructors call stop().
PerAppEQEngine::~PerAppEQEngine() {
  timer_.stop();
  pipelines_.clear();
}

QString PerAppEQEngine::chainName(MediaPlayer player) {
  return player == MediaPlayer::music ? QStringLiteral("Music") : QStringLiteral("Spotify");
}

QString PerAppEQEngine::statusText(const std::optional<Status>& status, MediaPlayer player) {
  if (!status) return QStringLiteral("Desligado");
  switch (status->kind) {
    case Status::Kind::off: return QStringLiteral("Desligado");
    case Status::Kind::neutral: return QStringLiteral("Sem ajustes");
    case Status::Kind::waiting: return QStringLiteral("Esperando o %1 tocar").arg(chainName(player));
    case Status::Kind::active: return QStringLiteral("Ativo");
    case Status::Kind::unavailable: return status->message;
  }
  return {};
}

ProcessEQPipeline* PerAppEQEngine::pipeline(MediaPlayer player) const {
  auto it = pipelines_.find(player);
  return it == pipelines_.end() ? nullptr : it->second.get();
}

void PerAppEQEngine::update(bool enabled, const EQSettings& settings) {
  // Only a real change of the switch lifts the blocks. Moving a slider during a block leaves it in
  // force, while off and on again allows an immediate new attempt.
  if (enabled != enabled_) blockedUntil_.clear();
  enabled_ = enabled;
  settings_ = settings;
  reconcile();
}

// Dereferences coreAudio_ through its helpers, so reconcile() checks that pointer before calling.
std::optional<CoreAudioQuery::OutputDevice> PerAppEQEngine::defaultOutput() const {
  CoreAudioOutput access(coreAudio_);
  const auto id = access.defaultOutputDevice();
  if (!id) return std::nullopt;
  auto device = CoreAudioQuery(coreAudio_).outputDevice(*id);
  if (!device || device->uid.isEmpty()) return std::nullopt;
  // This can only raise the flag: a failed read compares unequal and leaves what outputDevice()
  // reported.
  if (access.read<std::uint32_t>({audio::transportType}, *id) == audio::transportAggregate) device->isAggregate = true;
  return device;
}

void PerAppEQEngine::reconcile() {
  if (!enabled_) {
    timer_.stop();
    tearDown(MediaPlayer::music);
    tearDown(MediaPlayer::spotify);
    setAll(Status::off());
    return;
  }
  // This method is also called from the timer's own tick, so a running timer is left alone. The
  // ticks pick up processes and devices that changed without a call to update().
  if (!timer_.isActive()) {
    timer_.start(healthInterval, healthInterval, [this] {
      // setEnabled() changes the flag without stopping the timer, so a tick can arrive while the
      // engine is off.
      if (!enabled_) return;
      if (taps_) checkHealth();
      reconcile();
    });
  }
  // Neither pointer changes after construction and make() refuses to work without them, so no
  // chain can exist here that would need tearing down.
  if (!taps_ || !coreAudio_) {
    setAll(Status::unavailable(kOldSystem));
    return;
  }
  const auto output = defaultOutput();
  if (!output) {
    tearDown(MediaPlayer::music);
    tearDown(MediaPlayer::spotify);
    setAll(Status::unavailable(kNoOutput));
    return;
  }
  if (output->isAggregate) {
    tearDown(MediaPlayer::music);
    tearDown(MediaPlayer::spotify);
    setAll(Status::unavailable(kAggregate));
    return;
  }
  const auto processes = CoreAudioQuery(coreAudio_).audioProcesses();
  StatusMap next = status.value();
  for (MediaPlayer player : allCases<MediaPlayer>()) next[player] = reconcile(player, *output, processes);
  // Both players' results are published in one assignment, so subscribers never see one player's
  // new status beside the other's outdated one.
  status = next;
}

PerAppEQEngine::Status PerAppEQEngine::reconcile(MediaPlayer player, const CoreAudioQuery::OutputDevice& output,
                                                 const std::vector<CoreAudioQuery::AudioProcess>& processes) {
  const auto found = settings_.find(player);
  const AppEQ setting = found == settings_.end() ? AppEQ::flat() : found->second;
  if (setting == AppEQ::flat()) {
    tearDown(player);
    return Status::neutral();
  }
  // A block set at 12:00:00 holds until 12:00:30; a pass at exactly that moment erases it and goes
  // on to a new attempt. No chain runs during a block, because block() is called only after a
  // teardown or a failed build.
  if (auto b = blockedUntil_.find(player); b != blockedUntil_.end()) {
    if (b->second.until > clock_.now()) return Status::unavailable(b->second.reason);
    blockedUntil_.erase(b);
  }
  // Matching by prefix also takes in processes whose identifier extends the player's own, such as
  // "x.player.helper" for "x.player".
  const QString bundle = rawValue(player);
  std::vector<AudioObjectID> ids;
  for (const auto& p : processes)
    if (p.bundleID.startsWith(bundle)) ids.push_back(p.id);
  // Sorted so that the comparison with the chain's list ignores the system's order: 7, 3 and 3, 7
  // must not cause a rebuild.
  std::sort(ids.begin(), ids.end());
  if (ids.empty()) {
    tearDown(player);
    return Status::waiting();
  }
  // An unchanged chain only receives the new setting, without an interruption of the sound. The
  // output comparison covers each field, so a different sample rate also leads to a rebuild.
  if (ProcessEQPipeline* chain = pipeline(player); chain && chain->processes() == ids && chain->output() == output) {
    chain->apply(setting);
    return Status::active();
  }
  // Has to be read before tearDown(), which erases the health entry; otherwise a second stall in a
  // row would look like the first.
  const int stalls = health_.contains(player) ? health_[player].stalls : 0;
  tearDown(player);
  auto chain = ProcessEQPipeline::make(chainName(player), ids, output, setting, coreAudio_, taps_);
  if (!chain) {
    log_.error(QStringLiteral("EQ failed for %1: %2").arg(chainName(player), chain.error().description()));
    block(player, kCaptureFailed);
    return Status::unavailable(kCaptureFailed);
  }
  pipelines_[player] = std::move(*chain);
  // Counting starts at 0 cycles, so a chain that has completed none by the next health check
  // counts as stalled.
  health_[player] = Health{0, 0, 0, stalls};
  log_.info(QStringLiteral("EQ started for %1").arg(chainName(player)));
  return Status::active();
}

void PerAppEQEngine::block(MediaPlayer player, const QString& reason) {
  blockedUntil_[player] = Block{clock_.now().addMSecs(qint64(blockSeconds * 1000)), reason};
}

// Does nothing for a player without a chain, apart from dropping its health entry. Blocks stay, so
// they outlive the chain they were set for.
void PerAppEQEngine::tearDown(MediaPlayer player) {
  if (auto it = pipelines_.find(player); it != pipelines_.end()) {
    it->second->stop();
    pipelines_.erase(it);
  }
  health_.erase(player);
}

void PerAppEQEngine::setAll(const Status& s) {
  StatusMap next;
  for (MediaPlayer player : allCases<MediaPlayer>()) next[player] = s;
  status = next;
}

void PerAppEQEngine::checkHealth() {
  for (MediaPlayer player : allCases<MediaPlayer>()) {
    ProcessEQPipeline* chain = pipeline(player);
    if (!chain) continue;
    const Health previous = health_.contains(player) ? health_[player] : Health{};
    const EQIOState::Counters now = chain->counters();
    // No cycle since the last tick, for instance 900 then and 900 now, means the device no longer
    // calls the render procedure.
    if (now.cycles == previous.cycles) {
      tearDown(player);
      if (previous.stalls >= 1) {
        block(player, kStalled);
        StatusMap next = status.value();
        next[player] = Status::unavailable(kStalled);
        status = next;
      } else {
        log_.error(QStringLiteral("EQ stalled for %1, rebuilding").arg(chainName(player)));
        // Only the stall count survives the teardown. The reconcile() that follows in the same
        // tick reads it when it rebuilds, and a further stall at the next tick then leads to the
        // block above.
        health_[player] = Health{0, 0, 0, previous.stalls + 1};
      }
      continue;
    }
    // Silence counts only against the player that is playing, since a paused one is expected to
    // deliver none.
    const bool silent = playing_ == player && now.audible == previous.audible;
    const int silentTicks = silent ? previous.silentTicks + 1 : 0;
    // With the audible counter stuck, silentTicks goes 1, 2, 3 and the third tick ends the chain,
    // after about six seconds at the two-second interval.
    if (silentTicks > 2) {
      tearDown(player);
      block(player, kSilent);
      StatusMap next = status.value();
      next[player] = Status::unavailable(kSilent);
      status = next;
      continue;
    }
    // One tick with progress clears the stall count, so only consecutive stalls lead to a block.
    health_[player] = Health{now.cycles, now.audible, silentTicks, 0};
  }
}

}  // namespace zazur
