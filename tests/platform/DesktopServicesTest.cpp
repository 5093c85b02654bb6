// The session lock and power services against stand-ins of logind, the
// screen saver, UPower and power-profiles-daemon on a private bus (which
// plays both the system and the session bus).

#include "platform/DesktopDevices.h"
#include "platform/DesktopPowerManagement.h"
#include "platform/DesktopSession.h"
#include "platform/DesktopSystemSounds.h"
#include "support/MockDBusService.h"
#include "support/PrivateSessionBus.h"
#include "support/TempHome.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

// The mock returns this path for the id "c7". The two have no text in common, so the client can
// know the path only from the GetSession answer.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kDisplayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString kDevice = QStringLiteral("org.freedesktop.UPower.Device");

// Each test gets a new fixture, and so its own bus with no names or state left from another test.
// The one client connection is handed to the services as both system and session bus.
class DesktopServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests need no check of their own.
    if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";
    client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("desktop-client"));
  }
  // The connection name is fixed. Were it left registered, the next connectToBus would return the
  // old connection, bound to the previous test's bus.
  void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("desktop-client")); }

  // logind with one session, and the screen saver.
  std::unique_ptr<test::MockDBusService> logindAndScreenSaver(bool locked) {
    // One mock owns both names. The caller must keep the returned pointer for as long as the
    // client is to find the services.
    auto mock = std::make_unique<test::MockDBusService>(
        bus.address(), QStringLiteral("mock-logind"),
        QStringList{QStringLiteral("org.freedesktop.login1"), kScreenSaver});
    mock->handle(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                 QStringLiteral("GetSession"), [](const QVariantList& args) {
                   // Any other id gets an empty reply, so a client that asks for the wrong session
                   // never learns a path.
                   return args.value(0).toString() == QLatin1String("c7")
                              ? QVariantList{QVariant::fromValue(QDBusObjectPath(kSessionPath))}
                              : QVariantList{};
                 });
    mock->setProperty(kSessionPath, kLogindSession, QStringLiteral("LockedHint"), locked);
    // The screen saver starts inactive, so a session that is locked at the start can owe it only
    // to LockedHint.
    mock->handle(QStringLiteral("/org/freedesktop/ScreenSaver"), kScreenSaver, QStringLiteral("GetActive"),
                 [](const QVariantList&) { return QVariantList{false}; });
    return mock;
  }

  // The bus is declared before the client and is therefore destroyed after it. QDBusConnection has
  // no default constructor, hence the unnamed placeholder until SetUp runs.
  test::PrivateSessionBus bus;
  QDBusConnection client{QString()};
};

// Records lock and unlock notifications in the order they arrive. The observers capture this, so
// an instance must stay where it was built and not be copied or moved.
struct Posted {
  QStringList names;
  // Declared after names, so the tokens are destroyed before the list their observers write to.
  std::vector<Subscription> tokens;
  explicit Posted(NotificationCenter& center) {
    for (const QString& n : {SimulatedSession::lockedNotification, SimulatedSession::unlockedNotification})
      tokens.push_back(center.observe(n, [this](const Notification& note) { names << note.name; }));
  }
};

// An absent key reads as unlocked, which fits a session whose dictionary is empty.
bool lockedIn(const Session& s) {
  return s.currentSessionDictionary()->value(SimulatedSession::lockedKey).toBool();
}

}  // namespace

TEST_F(DesktopServicesTest, SessionLockFollowsLogindAndTheScreenSaver) {
  auto mock = logindAndScreenSaver(true);
  ASSERT_TRUE(mock->isRegistered());
  DesktopSession session(client, client, QStringLiteral("c7"));
  // The observers must be added before the event loop next runs. The answers from the bus are
  // handled only inside waitUntil, so the very first lock is recorded too.
  Posted posted(session.distributedCenter());
  // Already locked at start (LockedHint).
  ASSERT_TRUE(test::waitUntil([&] { return lockedIn(session); }));
  EXPECT_EQ(session.sessionPath(), kSessionPath);

  mock->change(kSessionPath, kLogindSession, {{QStringLiteral("LockedHint"), false}});
  ASSERT_TRUE(test::waitUntil([&] { return !lockedIn(session); }));
  // The screen saver turning on locks; logind's Lock and Unlock signals too.
  mock->emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"), kScreenSaver, QStringLiteral("ActiveChanged"), {true});
  // LockedHint is still false here, so this lock comes from the screen saver alone.
  ASSERT_TRUE(test::waitUntil([&] { return lockedIn(session); }));
  // The mock never reports the screen saver as off. Unlock must win all the same: the latest event
  // decides, not a combination of both sources.
  mock->emitSignal(kSessionPath, kLogindSession, QStringLiteral("Unlock"), {});
  ASSERT_TRUE(test::waitUntil([&] { return !lockedIn(session); }));
  mock->emitSignal(kSessionPath, kLogindSession, QStringLiteral("Lock"), {});
  ASSERT_TRUE(test::waitUntil([&] { return lockedIn(session); }));
  // A repeated state posts nothing more.
  mock->change(kSessionPath, kLogindSession, {{QStringLiteral("LockedHint"), true}});
  // Signals from one sender arrive in order. Once this unlock is seen, the repeated lock before it
  // has been handled as well, and no extra delay is needed to show that it posted nothing.
  mock->change(kSessionPath, kLogindSession, {{QStringLiteral("LockedHint"), false}});
  ASSERT_TRUE(test::waitUntil([&] { return !lockedIn(session); }));
  // Three pairs: start and hint, screen saver and Unlock, Lock and hint. A notification for the
  // repeated state would make a seventh entry.
  EXPECT_EQ(posted.names, (QStringList{"com.apple.screenIsLocked", "com.apple.screenIsUnlocked", "com.apple.screenIsLocked",
                                       "com.apple.screenIsUnlocked", "com.apple.screenIsLocked",
                                       "com.apple.screenIsUnlocked"}));
}

TEST_F(DesktopServicesTest, WithoutTheServicesTheSessionStaysUnlockedAndPowerKeepsItsTwin) {
  DesktopSession session(client, client, QStringLiteral("c7"));
  auto twin = std::make_shared<SimulatedPowerManagement>();
  // 55 percent on battery serves as a mark: the same reading coming out of the service below shows
  // that it was passed through from the twin.
  twin->setBattery(55, false, false);
  DesktopPowerManagement power(client, client, twin);
  // Every call is answered with an error at once; let them come back.
  test::waitUntil([] { return false; }, 300);
  // With no lock state known the dictionary is empty; it does not hold the key with a false value.
  EXPECT_EQ(session.currentSessionDictionary(), QVariantMap());
  EXPECT_TRUE(session.sessionPath().isEmpty());
  EXPECT_FALSE(power.followsUPower());
  EXPECT_EQ(power.powerSourceDescriptions(), QVariantList{SimulatedPowerManagement::internalBattery(55, 100, false, false)});
  EXPECT_FALSE(power.isLowPowerModeEnabled());
  const auto id = power.createAssertion(QStringLiteral("PreventUserIdleDisplaySleep"), 255, QStringLiteral("Zazur"));
  EXPECT_TRUE(id.has_value()) << "the assertion is still held in the twin";
}

TEST_F(DesktopServicesTest, PowerFromUPowerProfilesLogindAndTheScreenSaver) {
  test::MockDBusService mock(bus.address(), QStringLiteral("mock-power"),
                             {QStringLiteral("org.freedesktop.UPower"), QStringLiteral("net.hadess.PowerProfiles"),
                              QStringLiteral("org.freedesktop.login1"), kScreenSaver});
  ASSERT_TRUE(mock.isRegistered());
  // These values are in place before the service is built, so they test its first read and not its
  // handling of change signals.
  mock.setProperty(QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("org.freedesktop.UPower"),
                   QStringLiteral("OnBattery"), true);
  // The variants carry the types UPower uses on the bus: unsigned integers for Type and State, a
  // double for Percentage.
  for (auto [k, v] : std::initializer_list<std::pair<const char*, QVariant>>{
           {"Type", 2u}, {"IsPresent", true}, {"Percentage", 63.6}, {"State", 2u}})
    mock.setProperty(kDisplayDevice, kDevice, QString::fromLatin1(k), v);
  mock.setProperty(QStringLiteral("/net/hadess/PowerProfiles"), QStringLiteral("net.hadess.PowerProfiles"),
                   QStringLiteral("ActiveProfile"), QStringLiteral("power-saver"));
  // The mutex and the atomic let the handlers run on another thread than the test. Cookies count
  // up from 40, so each inhibition can be matched to its release.
  std::atomic<std::uint32_t> nextCookie = 40;
  QStringList inhibited;
  std::mutex m;
  mock.handle(QStringLiteral("/org/freedesktop/ScreenSaver"), kScreenSaver, QStringLiteral("Inhibit"),
              [&](const QVariantList& args) {
                std::lock_guard lock(m);
                // An inhibition is logged as "application/reason" and a release as "-cookie",
                // which puts both calls and their order into one list.
                inhibited << args.value(0).toString() + QLatin1Char('/') + args.value(1).toString();
                return QVariantList{std::uint32_t(nextCookie++)};
              });
  mock.handle(QStringLiteral("/org/freedesktop/ScreenSaver"), kScreenSaver, QStringLiteral("UnInhibit"),
              [&](const QVariantList& args) {
                std::lock_guard lock(m);
                inhibited << QStringLiteral("-%1").arg(args.value(0).toUInt());
                return QVariantList{};
              });

  auto twin = std::make_shared<SimulatedPowerManagement>();
  DesktopPowerManagement power(client, client, twin);
  int sourceChanges = 0, stateChanges = 0, wakes = 0;
  auto t1 = power.observePowerSources([&] { ++sourceChanges; });
  auto t2 = power.observePowerState([&] { ++stateChanges; });
  auto t3 = power.observeDidWake([&] { ++wakes; });
  // Two services answer independently, so both conditions must hold before the first values are
  // checked.
  ASSERT_TRUE(test::waitUntil([&] { return power.followsUPower() && power.isLowPowerModeEnabled(); }));
  // 63.6 is rounded to 64; cutting off the fraction would give 63.
  EXPECT_EQ(power.powerSourceDescriptions(), QVariantList{SimulatedPowerManagement::internalBattery(64, 100, false, false)});

  // Plugged in and charging: several properties, one new reading.
  mock.setProperty(QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("org.freedesktop.UPower"),
                   QStringLiteral("OnBattery"), false);
  // OnBattery is already false in the mock before this first signal goes out. Whichever signal
  // makes the client read again, it finds the mains state and not a mix of old and new.
  mock.change(kDisplayDevice, kDevice, {{QStringLiteral("State"), 1u}, {QStringLiteral("Percentage"), 65.0}});
  mock.change(QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("org.freedesktop.UPower"),
              {{QStringLiteral("OnBattery"), false}});
  ASSERT_TRUE(test::waitUntil([&] {
    return power.powerSourceDescriptions() == QVariantList{SimulatedPowerManagement::internalBattery(65, 100, true, true)};
  }));
  const int afterPlug = sourceChanges;
  // The count began before the first reading arrived, so the bound covers that one and the two
  // change signals. State and Percentage travel in one signal and must not count separately.
  EXPECT_LE(afterPlug, 3);

  mock.change(QStringLiteral("/net/hadess/PowerProfiles"), QStringLiteral("net.hadess.PowerProfiles"),
              {{QStringLiteral("ActiveProfile"), QStringLiteral("balanced")}});
  ASSERT_TRUE(test::waitUntil([&] { return !power.isLowPowerModeEnabled(); }));
  // Once when "power-saver" was first read and once on the switch to "balanced".
  EXPECT_EQ(stateChanges, 2);

  // logind sends PrepareForSleep with true before sleeping and with false after waking. Only the
  // second is a wake.
  mock.emitSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                  QStringLiteral("PrepareForSleep"), {true});
  mock.emitSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                  QStringLiteral("PrepareForSleep"), {false});
  ASSERT_TRUE(test::waitUntil([&] { return wakes == 1; }));

  // Keep-awake: an inhibition per assertion, its cookie given back on release.
  const auto id = power.createAssertion(QStringLiteral("PreventUserIdleDisplaySleep"), 255, QStringLiteral("Tela ativa"));
  ASSERT_TRUE(id.has_value());
  // The cookie arrives in a later reply. Waiting for it makes the release below take the ordinary
  // path, with the cookie already stored.
  ASSERT_TRUE(test::waitUntil([&] { return power.inhibitCookies().count(*id) == 1; }));
  // Read before the release, which gives the cookie back.
  const auto cookie = power.inhibitCookies().at(*id);
  power.releaseAssertion(*id);
  // Released before the answer came: the cookie is still given back.
  const auto quick = power.createAssertion(QStringLiteral("PreventUserIdleDisplaySleep"), 255, QStringLiteral("Breve"));
  // No event loop runs between the two calls, so the Inhibit reply cannot have been handled yet.
  // The release has to be remembered and carried out when the cookie comes.
  power.releaseAssertion(*quick);
  ASSERT_TRUE(test::waitUntil([&] {
    // The lock lasts for one poll only, so the handlers can add to the list between polls.
    std::lock_guard lock(m);
    return inhibited.size() == 4;
  }));
  std::lock_guard lock(m);
  // With the first cookie at 40 the list reads "Zazur/Tela ativa", "-40", "Zazur/Breve", "-41".
  // The second cookie is never seen by the test and is derived as the next number.
  EXPECT_EQ(inhibited, (QStringList{"Zazur/Tela ativa", QStringLiteral("-%1").arg(cookie), "Zazur/Breve",
                                    QStringLiteral("-%1").arg(cookie + 1)}));
  // Assertions are held in the twin as well as on the bus, so a release must clear both.
  EXPECT_TRUE(twin->heldAssertions().empty());
}

TEST(DesktopSystemSounds, NamesFindTheirThemeFilesWithTheFreedesktopThemeAsFallback) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  // Creates an empty file with its parent folders; the lookup depends on paths alone.
  auto put = [&](const QString& relative) {
    QDir().mkpath(QFileInfo(data.filePath(relative)).path());
    QFile f(data.filePath(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  put("sounds/freedesktop/stereo/service-logout.oga");
  put("sounds/freedesktop/stereo/service-login.oga");
  put("sounds/ocean/stereo/service-login.ogg");
  DesktopSystemSounds sounds({data.path()}, QStringLiteral("ocean"));
  // Both themes have a service-login file, one as .ogg and one as .oga, so this checks the order
  // of themes and that either ending is found.
  EXPECT_EQ(sounds.fileFor("Glass"), data.filePath("sounds/ocean/stereo/service-login.ogg")) << "the chosen theme first";
  // "ocean" has no service-logout file, so the search moves on to the freedesktop theme.
  EXPECT_EQ(sounds.fileFor("Pop"), data.filePath("sounds/freedesktop/stereo/service-logout.oga"));
  EXPECT_FALSE(sounds.fileFor("Basso")) << "no file for its event";
  EXPECT_FALSE(sounds.fileFor("Sem nome")) << "no event for the name";
  EXPECT_FALSE(sounds.play("Sem nome", 1.0f));
}

namespace {
using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;
}  // namespace

TEST_F(DesktopServicesTest, HeadsetsFromBluez) {
  // QtDBus must know both the inner and the outer map type before the mock can send its nested
  // reply and the client can read it.
  qDBusRegisterMetaType<Interfaces>();
  qDBusRegisterMetaType<ManagedObjects>();
  test::MockDBusService mock(bus.address(), QStringLiteral("mock-bluez"), {QStringLiteral("org.bluez")});
  ASSERT_TRUE(mock.isRegistered());
  const QString headset = QStringLiteral("/org/bluez/hci0/dev_AA_BB");
  const QString stranger = QStringLiteral("/org/bluez/hci0/dev_CC_DD");
  ManagedObjects objects;
  // The headset is paired but not connected, and its battery level sits on a separate interface of
  // the same object path. The client has to merge the two into one device.
  objects[QDBusObjectPath(headset)] = Interfaces{
      {QStringLiteral("org.bluez.Device1"),
       QVariantMap{{"Alias", "Fones"}, {"Address", "AA:BB"}, {"Class", 0x240404u}, {"Paired", true}, {"Connected", false}}},
      {QStringLiteral("org.bluez.Battery1"), QVariantMap{{"Percentage", QVariant::fromValue(uchar(80))}}}};
  objects[QDBusObjectPath(stranger)] =
      Interfaces{{QStringLiteral("org.bluez.Device1"), QVariantMap{{"Alias", "Vizinho"}, {"Paired", false}}}};
  // The reply holds a copy of the objects as they are now. Later states reach the client through
  // signals.
  mock.handle(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"),
              [objects](const QVariantList&) { return QVariantList{QVariant::fromValue(objects)}; });

  BluezBluetooth bluetooth(client);
  // The bus has two devices, but the stranger is not paired and must stay off the list.
  ASSERT_TRUE(test::waitUntil([&] { return bluetooth.pairedDevices()->size() == 1; }));
  const auto device = bluetooth.pairedDevices()->front();
  EXPECT_EQ(device->name(), QStringLiteral("Fones"));
  EXPECT_EQ(device->addressString(), QStringLiteral("AA:BB"));
  // The major class is in bits 8 to 12 of the class value: 0x240404 >> 8 is 0x2404, and its low
  // five bits are 4.
  EXPECT_EQ(device->deviceClassMajor(), Bluetooth::audioVideoMajorClass);
  EXPECT_EQ(device->value("batteryPercentSingle").toInt(), 80);
  EXPECT_FALSE(device->isConnected());

  std::vector<BluetoothDevicePtr> connected;
  int disconnects = 0;
  auto onConnect = bluetooth.registerForConnectNotifications([&](BluetoothDevicePtr d) { connected.push_back(d); });
  auto onDisconnect = device->registerForDisconnectNotification([&](BluetoothDevicePtr) { ++disconnects; });
  mock.change(headset, QStringLiteral("org.bluez.Device1"), {{"Connected", true}});
  // Sent after the connection change on purpose. Signals arrive in order, so once 55 percent is
  // seen the connection has been handled too, and the checks below need no wait of their own.
  mock.change(headset, QStringLiteral("org.bluez.Battery1"), {{"Percentage", QVariant::fromValue(uchar(55))}});
  ASSERT_TRUE(test::waitUntil([&] { return device->value("batteryPercentSingle").toInt() == 55; }));
  ASSERT_EQ(connected.size(), 1u);
  // The callback must receive the same object that the list gave out, so that handles held by
  // callers stay current.
  EXPECT_EQ(connected[0], device);
  EXPECT_TRUE(device->isConnected());
  mock.change(headset, QStringLiteral("org.bluez.Device1"), {{"Connected", false}});
  ASSERT_TRUE(test::waitUntil([&] { return disconnects == 1; }));

  // Pairing the other one lists it; removing the headset unlists it.
  mock.change(stranger, QStringLiteral("org.bluez.Device1"), {{"Paired", true}});
  // The signal carries only Paired. The client must therefore have kept the unpaired device from
  // the first reply to be able to list it now.
  ASSERT_TRUE(test::waitUntil([&] { return bluetooth.pairedDevices()->size() == 2; }));
  // The signal names the object path and the interfaces it loses; here both go, and the device
  // with them.
  mock.emitSignal(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("InterfacesRemoved"),
                  {QVariant::fromValue(QDBusObjectPath(headset)),
                   QStringList{QStringLiteral("org.bluez.Device1"), QStringLiteral("org.bluez.Battery1")}});
  ASSERT_TRUE(test::waitUntil([&] { return bluetooth.pairedDevices()->size() == 1; }));
  EXPECT_EQ(bluetooth.pairedDevices()->front()->name(), QStringLiteral("Vizinho"));
}

TEST_F(DesktopServicesTest, MiceAndKeyboardsFromUPower) {
  // The EnumerateDevices reply is a list of object paths, a type QtDBus cannot marshal until it is
  // registered.
  qDBusRegisterMetaType<QList<QDBusObjectPath>>();
  test::MockDBusService mock(bus.address(), QStringLiteral("mock-upower-devices"), {QStringLiteral("org.freedesktop.UPower")});
  ASSERT_TRUE(mock.isRegistered());
  const QString mouse = QStringLiteral("/org/freedesktop/UPower/devices/mouse_dev_11");
  const QString battery = QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT0");
  for (auto [k, v] : std::initializer_list<std::pair<const char*, QVariant>>{
           {"Type", 5u}, {"Model", "Wireless Mouse"}, {"Percentage", 42.0}, {"Serial", "11:22"}})
    mock.setProperty(mouse, kDevice, QString::fromLatin1(k), v);
  // The laptop battery is listed by UPower alongside the mouse. Its different Type is what must
  // keep it out of the peripherals.
  mock.setProperty(battery, kDevice, QStringLiteral("Type"), 2u);
  mock.setProperty(battery, kDevice, QStringLiteral("Model"), QStringLiteral("BAT0"));
  mock.handle(QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("org.freedesktop.UPower"),
              QStringLiteral("EnumerateDevices"), [&](const QVariantList&) {
                return QVariantList{QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(mouse), QDBusObjectPath(battery)})};
              });
  UPowerPeripherals peripherals(client);
  const QString hid = SimulatedPeripheralRegistry::hidEventServiceClass;
  ASSERT_TRUE(test::waitUntil([&] { return peripherals.matchingServices(hid)->size() == 1; }));
  const auto service = peripherals.matchingServices(hid)->front();
  EXPECT_EQ(service->property("Product").toString(), QStringLiteral("Wireless Mouse"));
  // Percentage is a double on the bus and is read here as a whole number; Serial becomes
  // DeviceAddress.
  EXPECT_EQ(service->property("BatteryPercent").toInt(), 42);
  EXPECT_EQ(service->property("DeviceAddress").toString(), QStringLiteral("11:22"));
  mock.change(mouse, kDevice, {{"Percentage", 9.0}});
  // The service fetched earlier is updated in place, so a caller need not look it up again to see
  // 9 percent.
  ASSERT_TRUE(test::waitUntil([&] { return service->property("BatteryPercent").toInt() == 9; }));
  mock.emitSignal(QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("org.freedesktop.UPower"),
                  QStringLiteral("DeviceRemoved"), {QVariant::fromValue(QDBusObjectPath(mouse))});
  ASSERT_TRUE(test::waitUntil([&] { return peripherals.matchingServices(hid)->empty(); }));
}
