/*
 * Wires one set of in-memory objects together and hands them to settings views as plain pointers
 * and callbacks. The constructor builds the parts that need others, all on the one clock;
 * services() then packs everything up. Views made from separate calls share the same store and
 * receiver, so a change made through one is there for the others. The fixture must outlive them
 * and stay where it is in memory.
 */
#pragma once
// The settings window's services over simulated stand-ins: a store over
// in-memory defaults, Accessibility trust, a login item, two screens, the
// phone-link receiver and a clock that only moves when told. Shared by the
// tests, the benchmark and the snapshot scenes.

#include "Zazur/phonelink/CatchPairingCode.h"
#include "Zazur/phonelink/CatchReceiver.h"
#include "Zazur/settings/AccessibilityPermission.h"
#include "Zazur/settings/SettingsServices.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Keychain.h"
#include "platform/LoginItem.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/phonelink/ReceivedItemActions.h"
#include "platform/phonelink/ServiceDirectory.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QTimeZone>

#include <memory>

namespace zazur::test {

struct SettingsFixture {
  SettingsFixture() {
    clock.setNow(QDateTime(QDate(2026, 12, 26), QTime(18, 0), Qt::UTC));
    accessibility = std::make_unique<AccessibilityPermission>(trust, clock);
    platform::Screen builtIn = platform::Screen::builtInNotchDisplay(1);
    builtIn.uuid = QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    builtIn.name = QStringLiteral("Tela embutida");
    platform::Screen external = platform::Screen::externalDisplay(2, QRectF(1512, 0, 2560, 1440));
    external.uuid = QStringLiteral("9C1B7E44-0E5A-4D2B-8D7F-1A2B3C4D5E6F");
    external.name = QStringLiteral("Monitor LG");
    screens.setScreens({builtIn, external});

    // The receiver keeps its own defaults, apart from those of the settings store, and listens on
    // the loopback address, out of reach of other machines.
    CatchReceiver::Dependencies deps;
    deps.defaults = receiverDefaults;
    deps.actions = std::make_shared<platform::SimulatedReceivedItemActions>();
    deps.directory = std::make_shared<platform::InProcessServiceDirectory>();
    deps.serverOptions.address = QHostAddress::LocalHost;
    deps.clock = &clock;
    receiver = std::make_unique<CatchReceiver>(pairing, PlatformDeviceIdentity{"MacBook da Ana", "1.0.0"}, deps);
  }

  // The services as the delegate hands them, with the account, folder choice
  // and information dictionary of the fixture.
  SettingsServices services() {
    SettingsServices s;
    s.settings = &settings;
    s.accessibility = accessibility.get();
    s.workspace = &workspace;
    s.loginItems = &loginItem;
    s.catchReceiver = receiver.get();
    s.screens = &screens;
    s.clock = &clock;
    // The callbacks read the fixture's fields when called, not when services() runs: a test can
    // set cameraAvailable after building a view and the next call sees it.
    s.faceID.isCameraAvailable = [this] { return cameraAvailable; };
    s.account = [] { return AccountInfo{QImage(), QStringLiteral("Ana Souza"), QStringLiteral("ana")}; };
    s.chooseFolder = [this](const QString&) { return chosenFolder; };
    s.infoValue = [this](const QString& key) { return info.value(key); };
    return s;
  }

  // Order matters from here on: the reference binds to the object just made, and the store is
  // built on that reference.
  std::shared_ptr<platform::InMemoryUserDefaults> defaultsPtr = std::make_shared<platform::InMemoryUserDefaults>();
  platform::InMemoryUserDefaults& defaults = *defaultsPtr;
  SettingsStore settings{defaults};
  ManualClock clock;
  platform::SimulatedAccessibilityTrust trust;
  // Declared after the trust and the clock it is built on, so it is destroyed before them.
  std::unique_ptr<AccessibilityPermission> accessibility;
  platform::SimulatedWorkspace workspace;
  platform::SimulatedLoginItem loginItem;
  platform::SimulatedScreens screens;
  std::shared_ptr<platform::InMemoryUserDefaults> receiverDefaults = std::make_shared<platform::InMemoryUserDefaults>();
  CatchPairingCode pairing{std::make_shared<platform::InMemoryKeychain>()};
  // Filled in the constructor's body, once the members it takes exist; declared after them, it is
  // destroyed first.
  std::unique_ptr<CatchReceiver> receiver;
  bool cameraAvailable = false;
  // Empty until a test sets it, so choosing a folder gives none by default.
  std::optional<QString> chosenFolder;
  QJsonObject info{{"CFBundleShortVersionString", "2.4"}, {"CFBundleVersion", "187"}};
};

}  // namespace zazur::test
