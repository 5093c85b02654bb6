#pragma once
// The form models of the settings panes. Each builds its form from the
// settings store (and the services it shows) every time it is asked, binds
// every row straight to one setting or operation, and announces a change
// whenever what it shows may have changed.

#include "Zazur/settings/PaneForm.h"
#include "Zazur/settings/SettingsServices.h"

#include "core/eq/AppEQ.h"
#include "core/lockscreen/LockScreenEnums.h"
#include "core/nowplaying/PlayerTypes.h"
#include "core/shell/Published.h"

#include <QDateTime>
#include <QImage>
#include <QJsonValue>
#include <QUrl>

#include <memory>
#include <optional>

namespace zazur {

class LaunchAtLogin;

// A value of the information dictionary, through the services' reader.
QJsonValue infoValue(const SettingsServices& services, const QString& key);

// Colours the panes use for warnings and good states.
QColor warningOrange();
QColor successGreen();

class GeneralPaneModel : public PaneModel {
 public:
  explicit GeneralPaneModel(const SettingsServices& services, QObject* parent = nullptr);
  ~GeneralPaneModel() override;
  PaneForm form() const override;
  void appeared() override;
  void disappeared() override;
  std::optional<FormConfirmation> confirmation() const override;
  void confirm(bool accepted) override;
  const AccountInfo& account() const { return account_; }

 private:
  SettingsServices services_;
  SettingsStore& settings_;
  std::unique_ptr<LaunchAtLogin> launchAtLogin_;
  AccountInfo account_;
  bool confirmingReset_ = false;
  SubscriptionBag subscriptions_;
};

class MediaPaneModel : public PaneModel {
 public:
  explicit MediaPaneModel(SettingsStore& settings, QObject* parent = nullptr);
  PaneForm form() const override;

 private:
  SettingsStore& settings_;
};

class SensoryPaneModel : public PaneModel {
 public:
  SensoryPaneModel(const SettingsServices& services, QObject* parent = nullptr);
  PaneForm form() const override;

 private:
  SettingsServices services_;
  SettingsStore& settings_;
  SubscriptionBag subscriptions_;
};

class BatteryPaneModel : public PaneModel {
 public:
  explicit BatteryPaneModel(SettingsStore& settings, QObject* parent = nullptr);
  PaneForm form() const override;

 private:
  SettingsStore& settings_;
};

class FocusPaneModel : public PaneModel {
 public:
  explicit FocusPaneModel(SettingsStore& settings, QObject* parent = nullptr);
  PaneForm form() const override;
  // The kinds that get a toggle: every kind but focus, volume and brightness.
  static std::vector<OverlayKind> offeredKinds();

 private:
  SettingsStore& settings_;
};

class WeatherPaneModel : public PaneModel {
 public:
  explicit WeatherPaneModel(SettingsStore& settings, QObject* parent = nullptr);
  PaneForm form() const override;

 private:
  SettingsStore& settings_;
};

class AccessoriesPaneModel : public PaneModel {
 public:
  explicit AccessoriesPaneModel(SettingsStore& settings, QObject* parent = nullptr);
  PaneForm form() const override;

 private:
  SettingsStore& settings_;
};

class LockScreenPaneModel : public PaneModel {
 public:
  LockScreenPaneModel(const SettingsServices& services, QObject* parent = nullptr);
  PaneForm form() const override;
  static QString footer(LockScreenLayout layout);

 private:
  SettingsServices services_;
  SettingsStore& settings_;
  Subscription screensChanged_;
};

class UpdatesPaneModel : public PaneModel {
 public:
  UpdatesPaneModel(const SettingsServices& services, QObject* parent = nullptr);
  PaneForm form() const override;
  void appeared() override;
  // "2.4 (187)", "2.4", "—".
  static QString versionText(const std::optional<QJsonValue>& shortVersion, const std::optional<QJsonValue>& build,
                             bool hasDictionary = true);
  static QString updateSiteAddress();

 private:
  void addAboutSection(PaneForm& form) const;

  SettingsServices services_;
  bool automaticChecks_ = false;
  bool automaticDownloads_ = false;
  std::optional<QDateTime> lastCheck_;
  SubscriptionBag subscriptions_;
};

class FaceIDPaneModel : public PaneModel {
 public:
  FaceIDPaneModel(const SettingsServices& services, QObject* parent = nullptr);
  PaneForm form() const override;
  void appeared() override;
  // Reads the three flags from the host.
  void refresh();
  bool isSetUp() const { return isSetUp_; }
  bool isEnabled() const { return isEnabled_; }
  bool isSessionUnlocked() const { return isSessionUnlocked_; }

  static inline const QString sessionDidChangeNotification = QStringLiteral("SecureCredentialManager.sessionDidChange");
  static inline const QString stateDidChangeNotification = QStringLiteral("app.zazur.faceID.stateDidChange");

 private:
  FaceIDHost host_;
  bool isSetUp_ = false;
  bool isEnabled_ = false;
  bool isSessionUnlocked_ = false;
  SubscriptionBag subscriptions_;
};

class CatchPaneModel : public PaneModel {
 public:
  CatchPaneModel(const SettingsServices& services, QObject* parent = nullptr);
  PaneForm form() const override;

  // The phone application's link from the information dictionary's value:
  // a string that, trimmed, parses as an https URL with a host.
  static std::optional<QUrl> phoneAppLink(const QJsonValue& value);
  // "visto ontem", "visto há 5 minutos"…
  static QString lastSeenText(const QDateTime& lastSeen, const QDateTime& now);
  static QString folderDisplayName(const QString& path);
  // Shown while receiving is on and the pairing code waits for the keyring.
  static QString keychainWaitText() {
    return QStringLiteral("Esperando o chaveiro do sistema: desbloqueie-o para usar o código de pareamento.");
  }
  void chooseFolder();

 private:
  SettingsServices services_;
  SettingsStore& settings_;
  SubscriptionBag subscriptions_;
  // The phone app's code, encoded once per link (the form is read on every
  // change of the store).
  mutable QString codeLink_;
  mutable std::optional<QImage> code_;
};

class EqualizerPaneModel : public PaneModel {
 public:
  EqualizerPaneModel(const SettingsServices& services, QObject* parent = nullptr);
  PaneForm form() const override;

  MediaPlayer player() const { return player_; }
  void setPlayer(MediaPlayer player);
  AppEQ eq() const;

  static QString playerName(MediaPlayer player);
  static QString frequencyText(double hertz);
  static QString gainText(float gain);
  // The volume times 100 in 32-bit floats, rounded half away from zero.
  static QString volumeText(float volume);
  static QString presetLabel(EQPreset preset);

 private:
  void write(const AppEQ& eq);

  SettingsServices services_;
  SettingsStore& settings_;
  MediaPlayer player_ = MediaPlayer::music;
  Subscription statusChanged_;
};

}  // namespace zazur
