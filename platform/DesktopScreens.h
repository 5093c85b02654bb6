#pragma once
// The displays of this desktop, read from Qt's screen list: frames flipped to
// points with y up against the first screen, the work area as the visible
// frame, and the top panel's height (where the desktop has one) as the status
// bar's thickness. Screens here have no camera housing; setting the
// environment variable ZAZUR_SIMULATED_NOTCH=1 gives the first screen a
// 194 × 38 housing centred at its top, for looking at the notched layout.
// Screens added or removed and geometry changes reach the observers once per
// turn of the event loop.

#include "platform/Screens.h"

#include <QObject>

#include <memory>

class QScreen;

namespace zazur::platform {

class DesktopScreens final : public QObject, public Screens {
 public:
  static inline const char* simulatedNotchVariable = "ZAZUR_SIMULATED_NOTCH";
  // The thickness used where the desktop has no top panel.
  static constexpr double defaultStatusBarThickness = 24;

  // `simulatedNotch`: nothing reads the environment variable.
  explicit DesktopScreens(std::optional<bool> simulatedNotch = std::nullopt, QObject* parent = nullptr);
  ~DesktopScreens() override;

  std::vector<Screen> screens() const override;
  double statusBarThickness() const override;
  Subscription observeChanges(std::function<void()> onChange) override;

  // One screen as seen here; `first` is the first screen's Qt geometry.
  static Screen describe(const QScreen& screen, const QRect& first, bool withHousing);
  // A stable number for a screen from its name and model (never 0).
  static std::uint32_t displayNumber(const QScreen& screen);

 private:
  void watch(QScreen* screen);
  void changed();

  bool simulatedNotch_ = false;
  bool pending_ = false;
  struct Observer {
    std::function<void()> fn;
    bool active = true;
  };
  std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace zazur::platform
