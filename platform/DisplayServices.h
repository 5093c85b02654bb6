#pragma once
// The display-services brightness functions and the display list they work
// on: a brightness getter and setter per display identifier (status 0 on
// success), the online displays with the built-in one, and the application's
// screen-parameters-changed notification. The simulated implementation keeps
// a table of displays; on Linux it may back the built-in display with a
// writable backlight device.

#include "core/shell/Subscription.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zazur::platform {

using DisplayID = std::uint32_t;

class DisplayServices {
 public:
  virtual ~DisplayServices() = default;
  // Whether the framework offers each function (both false when it is missing).
  virtual bool hasGetBrightness() const = 0;
  virtual bool hasSetBrightness() const = 0;
  // Callable from any thread.
  virtual std::int32_t getBrightness(DisplayID display, float* level) = 0;
  virtual std::int32_t setBrightness(DisplayID display, float level) = 0;
  // The online displays; nothing when the query fails.
  virtual std::optional<std::vector<DisplayID>> onlineDisplays() = 0;
  virtual bool isBuiltIn(DisplayID display) = 0;
  // Screen-parameters changes, delivered on the main thread.
  [[nodiscard]] virtual Subscription observeScreenParameters(std::function<void()> onChange) = 0;
  // Whether the level can change other than through setBrightness (the
  // system, another application), so that watching it is worth a poll.
  virtual bool changesExternally() const { return true; }
};

// A backlight device of /sys/class/backlight whose brightness file is writable.
class BacklightDevice {
 public:
  static std::optional<BacklightDevice> findWritable(const QString& root = QStringLiteral("/sys/class/backlight"));
  std::optional<float> read() const;
  bool write(float level) const;
  const QString& path() const { return path_; }

 private:
  explicit BacklightDevice(QString path) : path_(std::move(path)) {}
  QString path_;
};

class SimulatedDisplayServices final : public DisplayServices {
 public:
  struct Display {
    DisplayID id = 0;
    bool builtIn = false;
    float brightness = 0.5f;
    bool readFails = false;
    bool writeFails = false;
  };
  // One built-in display (identifier 1) at half brightness.
  SimulatedDisplayServices();
  // The same, with the built-in display's level kept by a backlight device.
  static std::shared_ptr<SimulatedDisplayServices> withBacklight(BacklightDevice device);

  bool hasGetBrightness() const override;
  bool hasSetBrightness() const override;
  std::int32_t getBrightness(DisplayID display, float* level) override;
  std::int32_t setBrightness(DisplayID display, float level) override;
  std::optional<std::vector<DisplayID>> onlineDisplays() override;
  bool isBuiltIn(DisplayID display) override;
  Subscription observeScreenParameters(std::function<void()> onChange) override;
  bool changesExternally() const override { return changesExternally_; }

  // Driving the simulation.
  // Without a backlight nothing but the application moves the level.
  void setChangesExternally(bool changes) { changesExternally_ = changes; }
  void setFunctionsAvailable(bool getter, bool setter);
  void setDisplays(std::vector<Display> displays);  // then posts a screen change
  void setBrightnessExternally(DisplayID display, float level);  // the system or another app
  void setReadFails(DisplayID display, bool fails);
  void setDisplayListFails(bool fails);
  std::optional<float> brightness(DisplayID display) const;
  void postScreenParametersChanged();

 private:
  mutable std::mutex mutex_;
  std::vector<Display> displays_;
  std::optional<BacklightDevice> backlight_;
  bool getter_ = true;
  bool setter_ = true;
  bool listFails_ = false;
  bool changesExternally_ = true;
  std::map<int, std::function<void()>> observers_;
  int nextObserver_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur::platform
