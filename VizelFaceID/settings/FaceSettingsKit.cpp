/*
 * Holds the lookups and small state machines behind the settings window. The swipe recognizer and
 * the hold button run no timer of their own: the caller passes in the times and must keep calling
 * tick() for a hold to fire. Owner confirmations number the requests made for each setting, in
 * state shared with the pending answers, so an answer can tell whether a newer request replaced
 * its own. The remaining functions turn capture ratings and session flags into captions, widths
 * and button states.
 */
#include "VizelFaceID/settings/FaceSettingsKit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace vizel {

namespace {
struct TabInfo {
  SettingsTab tab;
  const char* raw;
  const char* title;
  const char* symbol;
};
// info() uses the enum value as an index, so the rows must follow the order of SettingsTab, one
// row per value. visibleTabs() also returns the tabs in this order.
constexpr std::array<TabInfo, 7> tabs{{
    {SettingsTab::general, "general", "Geral", "gearshape.fill"},
    {SettingsTab::yourFace, "yourFace", "Rosto", "face.outline"},
    {SettingsTab::password, "password", "Senha", "lock.fill"},
    {SettingsTab::camera, "camera", "Câmera", "video.fill"},
    {SettingsTab::recognition, "recognition", "Reconhecimento", "sparkle"},
    {SettingsTab::about, "about", "Sobre", "info.circle.fill"},
    {SettingsTab::debugFaceLab, "debugFaceLab", "Face Lab", "flask"},
}};
const TabInfo& info(SettingsTab tab) { return tabs[std::size_t(tab)]; }
}  // namespace

QString rawValue(SettingsTab tab) { return QLatin1String(info(tab).raw); }
QString title(SettingsTab tab) { return QString::fromUtf8(info(tab).title); }
QString symbol(SettingsTab tab) { return QLatin1String(info(tab).symbol); }

std::optional<SettingsTab> settingsTabFromRaw(const QString& raw) {
  for (const auto& t : tabs)
    if (raw == QLatin1String(t.raw)) return t.tab;
  return std::nullopt;
}

std::vector<SettingsTab> visibleTabs(bool includingDebug) {
  std::vector<SettingsTab> out;
  for (const auto& t : tabs)
    if (includingDebug || t.tab != SettingsTab::debugFaceLab) out.push_back(t.tab);
  return out;
}

std::optional<SwipeDirection> TabSwipeRecognizer::handle(bool began, double dx, double dy, bool precise,
                                                         std::optional<double> now) {
  if (!precise) return std::nullopt;
  if (now) {
    if (lastEventAt_ && *now - *lastEventAt_ > gestureGap) began = true;
    // Wheel events have already returned, so they don't touch this time. It is stored even after a
    // navigation, so trailing momentum keeps extending the same gesture.
    lastEventAt_ = now;
  }
  if (began) {
    horizontal_ = vertical_ = 0;
    didNavigate_ = false;
  }
  if (didNavigate_) return std::nullopt;
  horizontal_ += dx;
  vertical_ += dy;
  // With 36 points across, 20 down passes (1.5 * 20 = 30) but 24 down doesn't, since 36 is not
  // greater than 36. The sums stay, so a later event can still qualify.
  if (std::abs(horizontal_) >= distanceThreshold && std::abs(horizontal_) > 1.5 * std::abs(vertical_)) {
    didNavigate_ = true;
    return horizontal_ >= 0 ? SwipeDirection::right : SwipeDirection::left;
  }
  return std::nullopt;
}

std::optional<SettingsTab> adjacentTab(SettingsTab selection, SwipeDirection direction, bool debugRevealed) {
  const auto visible = visibleTabs(debugRevealed);
  auto it = std::find(visible.begin(), visible.end(), selection);
  if (it == visible.end()) return std::nullopt;
  long position = long(it - visible.begin()) + (direction == SwipeDirection::right ? -1 : 1);
  if (position < 0 || position >= long(visible.size())) return std::nullopt;
  return visible[std::size_t(position)];
}

void HoldToConfirm::press(double now) {
  // Read before pressed_ changes, so a press during the drain starts from what is left. Released
  // at 0.5 and pressed again 0.09 s later, the fill starts at 0.25; firing still takes the full
  // hold time.
  fillAtPress_ = fill(now);
  pressed_ = true;
  fired_ = false;
  pressedAt_ = now;
}

void HoldToConfirm::release(double now) {
  if (!pressed_) return;
  fillAtRelease_ = fill(now);
  pressed_ = false;
  releasedAt_ = now;
}

void HoldToConfirm::moved(double distance, double now) {
  if (pressed_ && distance > maximumMovement) release(now);
}

bool HoldToConfirm::tick(double now) {
  if (!pressed_ || fired_ || now - pressedAt_ < hold_) return false;
  fired_ = true;
  // The press is over once it has done its work; the fill drains.
  fillAtRelease_ = 1;
  pressed_ = false;
  releasedAt_ = now;
  return true;
}

double HoldToConfirm::fill(double now) const {
  if (pressed_) {
    double u = hold_ > 0 ? std::clamp((now - pressedAt_) / hold_, 0.0, 1.0) : 1.0;
    return fillAtPress_ + (1 - fillAtPress_) * u;
  }
  // The initial -1 means that no press has ended yet.
  if (releasedAt_ < 0) return 0;
  double u = std::clamp((now - releasedAt_) / drainSeconds, 0.0, 1.0);
  return fillAtRelease_ * (1 - u);
}

void OwnerConfirmations::apply(const QString& setting, bool loosens, const QString& reason,
                               std::function<bool()> stillCurrent, std::function<void()> write) {
  // Every request takes a new number, even one that writes at once. If a loosening request gets 1
  // and a tightening one then gets 2, approving the first finds 2 and writes nothing.
  const std::uint64_t mine = ++requests_->generation[setting];
  if (!loosens) {
    write();
    return;
  }
  ++requests_->pending[setting];
  // Capturing the shared counters keeps them alive if this object is destroyed before the owner
  // answers.
  credentials_.authenticateOwner(reason, [requests = requests_, setting, mine, stillCurrent = std::move(stillCurrent),
                                          write = std::move(write)](bool approved) {
    --requests->pending[setting];
    if (!approved) return;
    if (requests->generation[setting] != mine) return;  // a later write took its place
    if (stillCurrent && !stillCurrent()) return;        // the setting moved meanwhile
    write();
  });
}

bool OwnerConfirmations::isPending(const QString& setting) const {
  auto it = requests_->pending.find(setting);
  return it != requests_->pending.end() && it->second > 0;
}

QualityBand qualityBand(std::optional<float> quality) {
  if (!quality) return QualityBand::unrated;
  if (*quality < 0.4f) return QualityBand::poor;
  if (*quality < 0.5f) return QualityBand::fair;
  return QualityBand::good;
}

CaptureQuality CaptureQuality::of(const std::vector<std::optional<float>>& qualities) {
  CaptureQuality q;
  for (const auto& s : qualities) {
    if (s) ++q.ratedCount;
    if (qualityBand(s) == QualityBand::poor) ++q.poorCount;
  }
  if (!qualities.empty()) {
    // Unrated samples count as not poor: ratings of 0.3, 0.45 and none give one poor in three, so
    // 67%.
    double share = 100.0 * double(qualities.size() - std::size_t(q.poorCount)) / double(qualities.size());
    q.percentage = int(std::round(share));
  }
  if (qualities.empty())
    q.caption = QStringLiteral("Nenhuma amostra capturada");
  else if (q.ratedCount == 0)
    q.caption = QStringLiteral("Qualidade da captura • não registrada");
  else
    q.caption = QStringLiteral("Qualidade da captura • %1%").arg(q.percentage);
  return q;
}

double qualityStripWidth(int samples) { return std::clamp(9.0 * samples - 5.5, 0.0, 250.0); }

double qualityTickWidth(int samples) {
  if (samples <= 0) return 0;
  // At 29 samples the strip is capped at 250, so 250 - 154 leaves 96 points, about 3.3 per tick
  // instead of 3.5.
  double fit = (qualityStripWidth(samples) - 5.5 * (samples - 1)) / samples;
  return std::min(3.5, fit);
}

SessionButtonState SessionButtonState::of(bool isSessionUnlocked, bool isUnlocking) {
  if (isSessionUnlocked) return {QStringLiteral("Sessão liberada"), QStringLiteral("lock.open.fill"), !isUnlocking};
  if (isUnlocking) return {QStringLiteral("Autenticando…"), QStringLiteral("lock.fill"), false};
  return {QStringLiteral("Sessão travada"), QStringLiteral("lock.fill"), true};
}

}  // namespace vizel
