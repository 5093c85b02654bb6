#pragma once
// The rules of the face-unlock settings window that are not one page's:
// tabs, the trackpad swipe between them, the hold-to-confirm timing, owner
// confirmation of loosening changes, and the quality of a face's captures.

#include "VizelFaceID/settings/FaceSettingsEnvironment.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vizel {

enum class SettingsTab { general, yourFace, password, camera, recognition, about, debugFaceLab };
QString rawValue(SettingsTab tab);
QString title(SettingsTab tab);
QString symbol(SettingsTab tab);  // a symbol name of the window's glyph set
std::optional<SettingsTab> settingsTabFromRaw(const QString& raw);
std::vector<SettingsTab> visibleTabs(bool includingDebug);

enum class SwipeDirection { left, right };

// Two-finger horizontal swipes: one move per gesture, once the horizontal
// travel reaches 36 points and dominates the vertical one.
class TabSwipeRecognizer {
 public:
  static constexpr double distanceThreshold = 36;
  // Events that carry no phase (X11's) end a gesture after this long
  // without an event.
  static constexpr double gestureGap = 0.25;
  // `began`: the first event of a gesture. Momentum events (no phase) count
  // as part of the gesture. Events without precise deltas (a notched wheel)
  // are ignored. `now` (seconds, any fixed origin), when given, lets a quiet
  // gap begin the next gesture.
  std::optional<SwipeDirection> handle(bool began, double dx, double dy, bool precise = true,
                                       std::optional<double> now = std::nullopt);

 private:
  double horizontal_ = 0, vertical_ = 0;
  bool didNavigate_ = false;
  std::optional<double> lastEventAt_;
};

// `right` moves to the previous tab, `left` to the next; no wrap-around.
std::optional<SettingsTab> adjacentTab(SettingsTab selection, SwipeDirection direction, bool debugRevealed);

// The fill and firing of a hold-to-confirm button, in seconds since any
// fixed origin.
class HoldToConfirm {
 public:
  static constexpr double drainSeconds = 0.18;
  static constexpr double maximumMovement = 10;
  explicit HoldToConfirm(double holdSeconds) : hold_(holdSeconds) {}

  void press(double now);
  // Ends the press (release, or a move beyond 10 points).
  void release(double now);
  void moved(double distance, double now);
  // Returns true exactly once per completed hold.
  bool tick(double now);
  double fill(double now) const;
  bool isPressed() const { return pressed_; }

 private:
  double hold_;
  bool pressed_ = false;
  bool fired_ = false;
  double pressedAt_ = 0;
  double fillAtPress_ = 0;
  double releasedAt_ = -1;
  double fillAtRelease_ = 0;
};

// Changes that loosen security wait for the owner. A pending confirmation is
// superseded by any later write to the same setting, and it applies only if
// the setting still holds the value it was asked against.
//
// The owner may answer after the page that asked is gone (another tab, the
// window closed): the answer still reaches the stored value. So `stillCurrent`
// and `write` must work on the stores alone, never on the page.
class OwnerConfirmations {
 public:
  explicit OwnerConfirmations(FaceCredentials& credentials) : credentials_(credentials) {}

  // `stillCurrent` tells, when the owner has answered, whether the setting
  // still holds the value the request was made against.
  void apply(const QString& setting, bool loosens, const QString& reason, std::function<bool()> stillCurrent,
             std::function<void()> write);
  bool isPending(const QString& setting) const;

 private:
  struct Requests {
    std::map<QString, std::uint64_t> generation;
    std::map<QString, int> pending;
  };
  FaceCredentials& credentials_;
  std::shared_ptr<Requests> requests_ = std::make_shared<Requests>();
};

enum class QualityBand { unrated, poor, fair, good };
QualityBand qualityBand(std::optional<float> quality);

struct CaptureQuality {
  int poorCount = 0;
  int ratedCount = 0;
  int percentage = 0;
  QString caption;
  static CaptureQuality of(const std::vector<std::optional<float>>& qualities);
};

// The width of the quality strip: 9 points per tick less the last gap,
// between 0 and 250.
double qualityStripWidth(int samples);
double qualityTickWidth(int samples);

// The header's session button.
struct SessionButtonState {
  QString text;
  QString symbol;
  bool enabled = true;
  static SessionButtonState of(bool isSessionUnlocked, bool isUnlocking);
};

}  // namespace vizel
