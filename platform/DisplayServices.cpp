/*
 * Drives a backlight through its brightness files and keeps a simulated set of displays that can
 * stand on top of it. withBacklight() joins the two: calls for a built-in display then reach the
 * device, while other displays just use their stored level. The brightness calls return 0 on
 * success, -1 when the function is switched off, 1 for a simulated failure, 2 for a device failure
 * and 3 for an unknown display. One mutex guards the state, and observers run with it released.
 */
#include "platform/DisplayServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace zazur::platform {

namespace {
std::optional<long long> readNumber(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  bool ok = false;
  // Trimmed for the newline that ends such files. The flag is what tells a real 0 from text that
  // is no number.
  const long long v = f.readAll().trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}
}  // namespace

std::optional<BacklightDevice> BacklightDevice::findWritable(const QString& root) {
  const QDir dir(root);
  // Walked in name order, so with several usable devices the choice is the same each time.
  for (const auto& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QString path = dir.filePath(name);
    const QByteArray file = QFile::encodeName(path + QStringLiteral("/brightness"));
    if (::access(file.constData(), W_OK) != 0) continue;
    // A missing, unreadable or zero maximum rules the device out, as levels are fractions of it.
    if (readNumber(path + QStringLiteral("/max_brightness")).value_or(0) <= 0) continue;
    return BacklightDevice(path);
  }
  return std::nullopt;
}

std::optional<float> BacklightDevice::read() const {
  const auto max = readNumber(path_ + QStringLiteral("/max_brightness"));
  const auto cur = readNumber(path_ + QStringLiteral("/brightness"));
  if (!max || !cur || *max <= 0) return std::nullopt;
  // 300 of 1200 gives 0.25; a raw value above the maximum is held at 1.
  return std::clamp(float(double(*cur) / double(*max)), 0.0f, 1.0f);
}

bool BacklightDevice::write(float level) const {
  const auto max = readNumber(path_ + QStringLiteral("/max_brightness"));
  if (!max || *max <= 0) return false;
  QFile f(path_ + QStringLiteral("/brightness"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Rounded to the nearest step: 0.5 of 255 is 127.5 and becomes 128. Reading back then gives
  // about 0.502, so callers should not expect the exact level they set.
  const long long raw = std::llround(double(std::clamp(level, 0.0f, 1.0f)) * double(*max));
  return f.write(QByteArray::number(raw)) > 0;
}

// Starts with one built-in display, number 1, at half brightness.
SimulatedDisplayServices::SimulatedDisplayServices() { displays_.push_back(Display{1, true, 0.5f}); }

std::shared_ptr<SimulatedDisplayServices> SimulatedDisplayServices::withBacklight(BacklightDevice device) {
  auto s = std::make_shared<SimulatedDisplayServices>();
  s->backlight_ = std::move(device);
  return s;
}

bool SimulatedDisplayServices::hasGetBrightness() const {
  std::lock_guard lock(mutex_);
  return getter_;
}

bool SimulatedDisplayServices::hasSetBrightness() const {
  std::lock_guard lock(mutex_);
  return setter_;
}

std::int32_t SimulatedDisplayServices::getBrightness(DisplayID display, float* level) {
  std::lock_guard lock(mutex_);
  // A null target gets the same code as a switched-off getter.
  if (!getter_ || !level) return -1;
  for (auto& d : displays_) {
    if (d.id != display) continue;
    if (d.readFails) return 1;
    if (d.builtIn && backlight_) {
      auto v = backlight_->read();
      if (!v) return 2;
      // The stored level follows the device, so brightness() later reports what was last read.
      d.brightness = *v;
    }
    *level = d.brightness;
    return 0;
  }
  return 3;
}

std::int32_t SimulatedDisplayServices::setBrightness(DisplayID display, float level) {
  std::lock_guard lock(mutex_);
  if (!setter_) return -1;
  for (auto& d : displays_) {
    if (d.id != display) continue;
    if (d.writeFails) return 1;
    // A failed device write returns before the stored level changes, so the two do not drift
    // apart.
    if (d.builtIn && backlight_ && !backlight_->write(level)) return 2;
    d.brightness = std::clamp(level, 0.0f, 1.0f);
    return 0;
  }
  return 3;
}

std::optional<std::vector<DisplayID>> SimulatedDisplayServices::onlineDisplays() {
  std::lock_guard lock(mutex_);
  // None means that the listing failed; an empty vector means that no display is online.
  if (listFails_) return std::nullopt;
  std::vector<DisplayID> ids;
  for (auto& d : displays_) ids.push_back(d.id);
  return ids;
}

bool SimulatedDisplayServices::isBuiltIn(DisplayID display) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(displays_, [&](const Display& d) { return d.id == display && d.builtIn; });
}

Subscription SimulatedDisplayServices::observeScreenParameters(std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  const int id = nextObserver_++;
  observers_[id] = std::move(onChange);
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, alive, id] {
    // The subscription may outlive this object. Once the token has expired, neither the mutex nor
    // the map may be touched.
    if (!alive.lock()) return;
    std::lock_guard l(mutex_);
    observers_.erase(id);
  });
}

void SimulatedDisplayServices::setFunctionsAvailable(bool getter, bool setter) {
  std::lock_guard lock(mutex_);
  getter_ = getter;
  setter_ = setter;
}

void SimulatedDisplayServices::setDisplays(std::vector<Display> displays) {
  {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
  }
  // Called outside the block above because it takes the same mutex itself.
  postScreenParametersChanged();
}

// Stores the level as given, without clamping or notice to observers. For a built-in display with
// a device, the next successful getBrightness() replaces it.
void SimulatedDisplayServices::setBrightnessExternally(DisplayID display, float level) {
  std::lock_guard lock(mutex_);
  for (auto& d : displays_)
    if (d.id == display) d.brightness = level;
}

void SimulatedDisplayServices::setReadFails(DisplayID display, bool fails) {
  std::lock_guard lock(mutex_);
  for (auto& d : displays_)
    if (d.id == display) d.readFails = fails;
}

void SimulatedDisplayServices::setDisplayListFails(bool fails) {
  std::lock_guard lock(mutex_);
  listFails_ = fails;
}

// Gives the stored level without asking the device, whatever failures are switched on.
std::optional<float> SimulatedDisplayServices::brightness(DisplayID display) const {
  std::lock_guard lock(mutex_);
  for (auto& d : displays_)
    if (d.id == display) return d.brightness;
  return std::nullopt;
}

void SimulatedDisplayServices::postScreenParametersChanged() {
  std::vector<std::function<void()>> targets;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called after it, so a callback may query, subscribe or cancel
    // here. One cancelled during the round is still called from the copy.
    for (auto& [id, fn] : observers_) targets.push_back(fn);
  }
  for (auto& fn : targets) fn();
}

}  // namespace zazur::platform
