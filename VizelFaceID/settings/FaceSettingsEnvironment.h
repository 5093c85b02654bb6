#pragma once
// What the face-unlock settings window uses of the rest of the module, behind
// small interfaces so that the window can be driven without the unlock host:
// the credential session, the enrolled faces, the unlock host's flows and
// flags, the screens and the cameras. The host fills them in; whatever it
// leaves empty falls back to the stored settings or to nothing.

#include "VizelFaceID/camera/CameraManager.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/recognition/FaceIdentity.h"

#include "core/shell/Published.h"
#include "core/shell/Subscription.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vizel {

class FaceEnrollmentStore;
class SecureCredentialManager;

// The credential session as the pages see it.
class FaceCredentials {
 public:
  virtual ~FaceCredentials() = default;
  // The keychain's last answer (never a wait for it).
  virtual bool hasStoredPassword() const = 0;
  virtual bool isSessionUnlocked() const = 0;
  // Asks the owner when needed; `done` gets the failure text, or nothing.
  virtual void unlockSession(const QString& reason, std::function<void(std::optional<QString> error)> done) = 0;
  // Drops the cached key at once.
  virtual void lockSession() = 0;
  virtual void authenticateOwner(const QString& reason, std::function<void(bool approved)> done) = 0;
  // Deletes one keychain item of the module; a missing item is no error.
  // `done` gets the failure text, or nothing, on a later turn of the GUI
  // thread's loop (a keyring may first ask for its own password).
  virtual void deleteItem(const QString& account, std::function<void(std::optional<QString> error)> done) = 0;
  // Called whenever the session key enters or leaves memory, and when the
  // keychain's answer on the stored password changes.
  [[nodiscard]] virtual zazur::Subscription observeSession(std::function<void()> changed) = 0;
};

// Over the module's credential manager and the default notification centre.
std::unique_ptr<FaceCredentials> makeSessionCredentials(SecureCredentialManager& manager);

// The enrolled faces as the pages see them.
class FaceRoster {
 public:
  virtual ~FaceRoster() = default;
  virtual bool isLocked() const = 0;
  virtual std::optional<QString> loadFailure() const = 0;
  virtual std::vector<FaceIdentity> identities() const = 0;
  virtual void reloadIfUnlocked() = 0;
  // Each returns the failure text, or nothing.
  virtual std::optional<QString> setEnabled(bool enabled, const QUuid& id) = 0;
  virtual std::optional<QString> remove(const FaceIdentity& identity) = 0;
  virtual std::optional<QString> deleteAll() = 0;
  [[nodiscard]] virtual zazur::Subscription observe(std::function<void()> changed) = 0;
};

std::unique_ptr<FaceRoster> makeStoreRoster(FaceEnrollmentStore& store);

enum class InputMonitoringAccess { granted, denied, notDetermined };
QString rawValue(InputMonitoringAccess access);

struct NamedScreen {
  QString id;    // the screen's stable number, in decimal
  QString name;  // its display name
  bool operator==(const NamedScreen&) const = default;
};

// The page's own preview camera, separate from the unlock camera.
class CameraPreview {
 public:
  virtual ~CameraPreview() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  virtual std::optional<QString> errorMessage() const = 0;
  // The live picture.
  virtual QWidget* makeView(QWidget* parent) = 0;
  // Called when the running state or the error changes.
  std::function<void()> onChange;
};

// The preview over a camera manager of its own, opening the camera the
// settings choose for the kind of display that is the main screen.
std::unique_ptr<CameraPreview> makeManagerPreview(std::shared_ptr<zazur::platform::CameraSystem> system,
                                                  VizelSettings& settings,
                                                  std::function<std::vector<zazur::platform::Screen>()> screens);
// The screens of the desktop by their display numbers, written in decimal.
std::vector<NamedScreen> namedScreens(const std::vector<zazur::platform::Screen>& screens);
// The desktop's screens when no Screens service is given.
std::vector<zazur::platform::Screen> qtScreens();

// The unlock host's part: its flags, flows and the overlay. Every member may
// be left empty.
struct FaceUnlockHost {
  // The coordinator's on/off switch; without it the stored setting.
  std::function<bool()> isEnabled;
  std::function<void(bool)> setEnabled;
  // The coordinator's match threshold; without it the stored setting.
  std::function<float()> matchThreshold;
  std::function<void(float)> setMatchThreshold;
  // The model identifier of the embedder that unlocking uses now.
  std::function<QString()> embedderModelIdentifier;
  // Whether a guided flow is shown in the notch overlay now.
  std::function<bool()> isOnboardingShown;
  // Called on every change of the overlay's phase.
  std::function<zazur::Subscription(std::function<void()>)> observeOverlay;
  std::function<void()> startPasswordOnly;
  std::function<void()> startEnrollmentOnly;
  std::function<void()> startAddIdentity;
  std::function<void(const FaceIdentity&)> startRecapture;
  // Plays a style once in the overlay.
  std::function<void(UnlockAnimationStyle)> previewAnimation;
  std::function<InputMonitoringAccess()> inputMonitoringAccess;
  std::function<bool()> requestInputMonitoringAccess;
  // Opens the desktop's accessibility settings.
  std::function<void()> openAccessibilitySettings;
  // The desktop's screens (display numbers, names, built-in or not).
  std::function<std::vector<zazur::platform::Screen>()> screens;
  // The cameras; without it, those of `cameraSystem`.
  std::shared_ptr<zazur::platform::CameraSystem> cameraSystem;
  std::function<std::vector<CameraDevice>()> cameras;
  std::function<std::unique_ptr<CameraPreview>()> makePreview;
  std::function<void(const QString& url)> openURL;
  // The hidden diagnostics tab's content.
  std::function<QWidget*(QWidget* parent)> faceLabPage;
};

// The module root as the window sees it.
class FaceSettingsEnvironment {
 public:
  FaceSettingsEnvironment(VizelSettings& settings, FaceCredentials& credentials, FaceRoster& roster,
                          FaceUnlockHost host = {});

  VizelSettings& settings() { return settings_; }
  FaceCredentials& credentials() { return credentials_; }
  FaceRoster& roster() { return roster_; }
  FaceUnlockHost& host() { return host_; }

  // Held in memory only: the diagnostics tab stays hidden after a restart.
  zazur::Published<bool>& isDebugSectionRevealed() { return isDebugSectionRevealed_; }
  void revealDebugSection() {
    if (!isDebugSectionRevealed_.value()) isDebugSectionRevealed_.set(true);
  }

  bool isFaceUnlockEnabled() const;
  void setFaceUnlockEnabled(bool on);
  float matchThreshold() const;
  void setMatchThreshold(float threshold);
  bool isOnboardingShown() const { return host_.isOnboardingShown && host_.isOnboardingShown(); }
  zazur::Subscription observeOverlay(std::function<void()> fn) const;
  QString embedderModelIdentifier() const;
  InputMonitoringAccess inputMonitoringAccess() const;
  std::vector<NamedScreen> screens() const;
  std::vector<CameraDevice> cameras() const;
  std::unique_ptr<CameraPreview> makePreview();

  // The version line of the About page.
  QString versionLine() const;

 private:
  VizelSettings& settings_;
  FaceCredentials& credentials_;
  FaceRoster& roster_;
  FaceUnlockHost host_;
  zazur::Published<bool> isDebugSectionRevealed_{false};
  std::shared_ptr<zazur::platform::CameraSystem> cameraSystem_;
  zazur::platform::CameraSystem& cameraSystem();
};

}  // namespace vizel
