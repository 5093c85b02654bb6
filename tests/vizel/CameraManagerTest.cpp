// Camera capture: the catalog's choice, access texts, frame numbering and
// scaling, the session's input and format, and the face crop.

#include "VizelFaceID/camera/CameraManager.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "platform/QtCameraCapture.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace vizel {
namespace {

using zazur::platform::CameraAuthorizationStatus;
using zazur::platform::CameraDescriptor;
using zazur::platform::SyntheticCameraSystem;
using zazur::test::waitUntil;

// The ending expected of each access text except the one for restricted access.
const QString defaultHint = QStringLiteral(
    "Confira se o seu usuário pode usar a câmera (em geral, pelo grupo `video`) e se nenhum outro app está com ela "
    "aberta; depois, feche o Zazur e abra de novo para ele pedir o acesso outra vez.");

// A manager on a synthetic camera, with helpers that run the event loop until an asynchronous step
// has shown its result. system is declared before manager because the manager's initialiser uses
// it.
struct Fixture {
  std::shared_ptr<SyntheticCameraSystem> system = std::make_shared<SyntheticCameraSystem>();
  CameraManager manager{system, [s = system] { return s->defaultDevice(); }};

  QImage frame(int w, int h, QColor c = Qt::darkCyan) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
  }
  // Hands one buffer over and waits until it is published.
  std::optional<CameraFrame> publish(const QImage& img) {
    // Published frames are numbered from 1, so 0 can stand for "no frame yet" and never equals a
    // new id.
    const auto before = manager.currentFrame().value() ? manager.currentFrame().value()->id : 0;
    // deliver() is repeated until it accepts the picture, and nullopt means it never did within
    // the 30 s default of waitUntil.
    if (!waitUntil([&] { return system->deliver(img); })) return std::nullopt;
    // The result of this wait is not checked: after a timeout the value returned may be the
    // earlier frame or none, so callers compare the id or the size.
    waitUntil([&] { return manager.currentFrame().value() && manager.currentFrame().value()->id != before; });
    return manager.currentFrame().value();
  }
  void startAndWait() {
    bool done = false;
    // The callback runs from start() or from the event loop that waitUntil turns; either way the
    // helper sees done on its next check.
    manager.start([&] { done = true; });
    waitUntil([&] { return done; });
  }
};

TEST(CameraManager, FramesAreNumberedFromOneAcrossStopAndStart) {
  Fixture f;
  f.startAndWait();
  EXPECT_EQ(f.manager.permission().value(), CameraPermission::granted);
  EXPECT_TRUE(f.manager.isRunning().value());
  EXPECT_EQ(f.manager.errorMessage().value(), std::nullopt);

  // The longer side is brought down to 640, so 1920 x 1080 shrinks by 3 to 640 x 360, while source
  // and sourceSize keep the camera's own size.
  auto first = f.publish(f.frame(1920, 1080));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(first->image.size(), QSize(640, 360));
  EXPECT_EQ(first->sourceSize, QSizeF(1920, 1080));
  EXPECT_EQ(first->source.size(), QSize(1920, 1080));
  EXPECT_EQ(first->image.pixelColor(320, 180), QColor(Qt::darkCyan));

  auto second = f.publish(f.frame(640, 480));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, 2u);
  EXPECT_EQ(second->image.size(), QSize(640, 480));  // published unscaled
  // The longer side is the height here: 640 / 1000 = 0.64, and 480 x 0.64 = 307.2 gives 307. This
  // publish also uses up number 3.
  EXPECT_EQ(f.publish(f.frame(480, 1000))->image.size(), QSize(307, 640));

  f.manager.stop();
  EXPECT_FALSE(f.manager.isRunning().value());
  // Stopping takes the last frame away, so no stale picture remains for readers.
  EXPECT_FALSE(f.manager.currentFrame().value());
  f.startAndWait();
  // Three frames came before the stop, so this one is 4: the count belongs to the manager and not
  // to one run.
  EXPECT_EQ(f.publish(f.frame(800, 600))->id, 4u);
  // The session was configured and the camera attached once.
  EXPECT_EQ(f.system->record(0)->attaches, 1);
  EXPECT_EQ(f.system->record(0)->starts, 2);
}

// Lets the camera produce large pictures at a high rate and checks that numbering follows what is
// published, not what is generated.
TEST(CameraManager, LateBuffersAreDroppedNotQueued) {
  Fixture f;
  std::atomic<int> generated{0};
  f.system->setGenerator([&](std::uint64_t n) {
    ++generated;
    QImage img(1920, 1080, QImage::Format_RGB32);
    // The hue moves by 7 degrees a frame and wraps at 360, so neighbouring pictures differ: n = 51
    // gives 357 and n = 52 gives 4.
    img.fill(QColor::fromHsv(int(n * 7 % 360), 200, 200));
    return img;
  });
  f.system->setFrameRate(240);
  std::vector<std::uint64_t> ids;
  auto sub = f.manager.currentFrame().subscribe([&](const std::optional<CameraFrame>& fr) {
    // Stopping publishes an empty value, which has no id to collect.
    if (fr) ids.push_back(fr->id);
  });
  f.startAndWait();
  ASSERT_TRUE(waitUntil([&] { return ids.size() >= 10; }, 20000));
  f.manager.stop();
  // Every published frame carries the next number, with none skipped.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i + 1);
  // Equality is allowed, since a fast machine may drop nothing; more published than generated
  // would mean a picture was used twice.
  EXPECT_LE(ids.size(), std::size_t(generated.load()));
}

// Runs each refusal through a new fixture and checks the status word, the closing hint and the
// resulting permission, then the case where asking succeeds.
TEST(CameraManager, AccessTexts) {
  struct Case {
    CameraAuthorizationStatus status;
    bool answer;
    QString word;
    bool restrictedHint;
    CameraPermission permission;
  };
  const Case cases[] = {
      {CameraAuthorizationStatus::denied, true, "negado", false, CameraPermission::denied},
      {CameraAuthorizationStatus::restricted, true, "restrito", true, CameraPermission::denied},
      {CameraAuthorizationStatus::notDetermined, false, "ainda não pedido", false, CameraPermission::denied},
      {CameraAuthorizationStatus(7), true, "desconhecido(7)", false, CameraPermission::notDetermined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word.toStdString());
    Fixture f;
    f.system->setAuthorizationStatus(c.status);
    f.system->setAccessAnswer(c.answer);
    f.startAndWait();
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(f.manager.errorMessage().value());
    const QString text = *f.manager.errorMessage().value();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Sem acesso à câmera (status: ") + c.word + QStringLiteral("). ")))
        << text.toStdString();
    if (c.restrictedHint)
      EXPECT_TRUE(text.endsWith(QStringLiteral("para remover essa restrição.")));
    else
      EXPECT_TRUE(text.endsWith(defaultHint));
    EXPECT_FALSE(f.manager.isRunning().value());
    EXPECT_EQ(f.manager.permission().value(), c.permission);
    // Without access the session is not configured at all, so the camera is never attached.
    EXPECT_EQ(f.system->record(0)->attaches, 0);
  }

  // Granted when asked: capture starts and the text is cleared.
  Fixture f;
  // The access answer is left at the synthetic system's default, which grants the request;
  // accessRequests() proves that the question was put once.
  f.system->setAuthorizationStatus(CameraAuthorizationStatus::notDetermined);
  f.startAndWait();
  EXPECT_EQ(f.system->accessRequests(), 1);
  EXPECT_EQ(f.manager.permission().value(), CameraPermission::granted);
  EXPECT_TRUE(f.manager.isRunning().value());
  EXPECT_FALSE(f.manager.errorMessage().value());
}

// Checks which text each camera fault leaves and that the manager still counts as running. The
// results are read straight after start() without turning the event loop, so they must be in place
// when it returns.
TEST(CameraManager, CameraProblems) {
  // No camera: the text, yet running.
  {
    auto system = std::make_shared<SyntheticCameraSystem>();
    system->setDevices({});
    CameraManager m(system, [system] { return system->defaultDevice(); });
    m.start();
    EXPECT_EQ(m.errorMessage().value(), QStringLiteral("Nenhuma câmera encontrada."));
    EXPECT_TRUE(m.isRunning().value());
  }
  // A camera that will not open.
  {
    auto system = std::make_shared<SyntheticCameraSystem>();
    // The device is listed but cannot be opened, and the user sees the same text as with no device
    // at all.
    system->setDevices({{.descriptor = {"cam", "Câmera"}, .opens = false}});
    CameraManager m(system, [system] { return system->defaultDevice(); });
    m.start();
    EXPECT_EQ(m.errorMessage().value(), QStringLiteral("Nenhuma câmera encontrada."));
    EXPECT_TRUE(m.isRunning().value());
  }
  // Highest resolution (first of equal size) and a refused format.
  {
    auto system = std::make_shared<SyntheticCameraSystem>();
    system->setDevices({{.descriptor = {"cam", "Câmera"},
                         .formats = {QSize(640, 480), QSize(1920, 1080), QSize(1080, 1920), QSize(1280, 720)}}});
    CameraManager m(system, [system] { return system->defaultDevice(); });
    m.start();
    // 1920 x 1080 and 1080 x 1920 both have 2073600 pixels, more than the other two formats. The
    // earlier one wins the tie, hence index 1.
    EXPECT_EQ(system->record(0)->activeFormat, 1u);
    EXPECT_FALSE(m.errorMessage().value());

    auto refusing = std::make_shared<SyntheticCameraSystem>();
    refusing->setDevices({{.descriptor = {"cam", "Câmera"}, .formatError = QStringLiteral("dispositivo ocupado")}});
    CameraManager r(refusing, [refusing] { return refusing->defaultDevice(); });
    r.start();
    // The system's own reason is appended to the text. The refusal concerns only the format, so
    // capture goes on.
    EXPECT_EQ(r.errorMessage().value(), QStringLiteral("Não foi possível usar a maior resolução da câmera: dispositivo ocupado"));
    EXPECT_TRUE(r.isRunning().value());
  }
}

// The resolver reads chosen by reference, so the test can change the user's choice under a manager
// that already exists.
TEST(CameraManager, ChangedChoiceSwapsTheInputAtTheNextStart) {
  auto system = std::make_shared<SyntheticCameraSystem>();
  system->setDevices({{.descriptor = {"a", "A"}}, {.descriptor = {"b", "B"}}});
  QString chosen = "a";
  CameraManager m(system, [&]() -> std::optional<CameraDescriptor> {
    for (const auto& d : system->devices())
      if (d.id == chosen) return d;
    return std::nullopt;
  });
  m.start();
  m.start();  // running: nothing restarted or re-attached
  EXPECT_EQ(system->record(0)->attaches, 1);
  // The start is counted some time after start() returns, so the test waits for it before
  // stopping. The count of 1 also shows that the second start() did nothing.
  ASSERT_TRUE(waitUntil([&] { return system->record(0)->starts == 1; }));
  chosen = "b";
  m.stop();
  m.start();
  // Unlike a plain stop and start, which keeps the attached input, a different device id makes the
  // manager attach again.
  EXPECT_EQ(system->record(0)->attaches, 2);
  EXPECT_EQ(system->record(0)->device, QStringLiteral("b"));
}

// Walks down the order of preference: the choice for the display in use, the general choice, the
// front built-in camera, then the system's default. The settings build up from step to step, so
// the order of the checks matters.
TEST(CameraDeviceCatalog, ResolvesThePerDisplayChoice) {
  using zazur::platform::Screen;
  auto system = std::make_shared<SyntheticCameraSystem>();
  system->setDevices({{.descriptor = {"usb", "USB", false, false}}, {.descriptor = {"front", "Frontal", true, true}}});
  system->setDefaultDeviceId("usb");
  zazur::platform::InMemoryUserDefaults d;
  VizelSettings settings(d);

  const std::vector<Screen> builtIn{Screen::builtInNotchDisplay()};
  // The external screen comes first and so counts as the main one; the built-in screen behind it
  // does not change the answer.
  const std::vector<Screen> external{Screen::externalDisplay(2, QRectF(0, 0, 1920, 1080)), Screen::builtInNotchDisplay()};
  EXPECT_TRUE(CameraDeviceCatalog::isUsingBuiltInDisplay(builtIn));
  EXPECT_FALSE(CameraDeviceCatalog::isUsingBuiltInDisplay(external));
  EXPECT_TRUE(CameraDeviceCatalog::isUsingBuiltInDisplay({}));  // no main screen
  Screen numberless = Screen::externalDisplay(2, QRectF(0, 0, 800, 600));
  // A main screen without a display number is treated as built in, the same as no screen.
  numberless.displayID.reset();
  EXPECT_TRUE(CameraDeviceCatalog::isUsingBuiltInDisplay({numberless}));

  // Nothing chosen: the front built-in camera.
  EXPECT_EQ(CameraDeviceCatalog::resolvedDevice(*system, settings, true)->id, "front");
  settings.setDefaultCameraID(QStringLiteral("usb"));
  EXPECT_EQ(CameraDeviceCatalog::resolvedDevice(*system, settings, true)->id, "usb");
  // A per-display choice naming a missing camera does not fall back to the
  // default choice.
  settings.setBuiltInDisplayCameraID(QStringLiteral("gone"));
  // The missing "gone" leads to the front camera, although the general choice "usb" is present.
  EXPECT_EQ(CameraDeviceCatalog::resolvedDevice(*system, settings, true)->id, "front");
  // No choice has been made for an external display yet, so the general one applies.
  EXPECT_EQ(CameraDeviceCatalog::resolvedDevice(*system, settings, false)->id, "usb");
  settings.setExternalDisplayCameraID(QStringLiteral("front"));
  EXPECT_EQ(CameraDeviceCatalog::resolvedDevice(*system, settings, false)->id, "front");
  // No front camera: the system's default.
  system->setDevices({{.descriptor = {"usb", "USB"}}, {.descriptor = {"usb2", "USB 2"}}});
  // The choice "gone" is still set and neither device is a front camera now, which leaves the
  // system's default, "usb".
  EXPECT_EQ(CameraDeviceCatalog::resolvedDevice(*system, settings, true)->id, "usb");
  // The manager's usual resolver follows the main screen.
  zazur::platform::SimulatedScreens screens(external);
  // The main screen is external, and its choice "front" is no longer in the device list, so the
  // resolver also ends at the system's default.
  EXPECT_EQ(CameraManager::resolverFromSettings(system, settings, screens)()->id, "usb");
  EXPECT_EQ(CameraDeviceCatalog::availableDevices(*system),
            (std::vector<CameraDevice>{{"usb", "USB"}, {"usb2", "USB 2"}}));
}

// Checks the mapping from a face box in the published picture to a crop of the full-size source,
// with its margin, size limit and clipping.
TEST(CameraManager, FaceCrop) {
  CameraFrame frame;
  frame.source = QImage(1920, 1080, QImage::Format_RGB32);
  frame.source.fill(Qt::black);
  // Mark the source pixels the crop must start at.
  for (int y = 105; y < 115; ++y)
    for (int x = 105; x < 115; ++x) frame.source.setPixelColor(x, y, Qt::red);
  frame.sourceSize = QSizeF(1920, 1080);
  // The published picture is 640 x 360, which gives the factor 1920 / 640 = 3 used in the numbers
  // below.
  frame.image = CameraManager::scaledForPublishing(frame.source);

  // 100 x 100 at (50, 50) grown by 15 % each side and scaled by 3: x 105,
  // width 390, height 390; y 585 measured from the bottom is 105 from the top.
  const auto rect = CameraManager::faceCropRect(frame, QRectF(50, 50, 100, 100));
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, QRectF(105, 1080 - 585 - 390, 390, 390));
  const auto crop = CameraManager::faceCrop(frame, QRectF(50, 50, 100, 100));
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->size(), QSize(390, 390));
  EXPECT_EQ(crop->pixelColor(0, 0), QColor(Qt::red));
  // Crop pixel (12, 12) is source pixel (117, 117), just past the red block that ends at 114.
  // Together with the red corner, this pins the crop's origin.
  EXPECT_EQ(crop->pixelColor(12, 12), QColor(Qt::black));

  const auto big = CameraManager::faceCrop(frame, QRectF(100, 50, 300, 200));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width(), 448);
  // A crop wider than 448 is scaled down to that width with its shape kept. 690 / 1035 is two
  // thirds, like the box's 200 / 300, so the height is 298.67, rounded to 299.
  EXPECT_EQ(big->height(), int(std::lround(448.0 * 690 / 1035)));
  // Clipped at the edge; wholly outside gives nothing.
  EXPECT_EQ(*CameraManager::faceCropRect(frame, QRectF(600, 300, 100, 100)), QRectF(1755, 855, 165, 225));
  EXPECT_FALSE(CameraManager::faceCrop(frame, QRectF(700, 400, 50, 50)));
  EXPECT_FALSE(CameraManager::faceCrop(CameraFrame{}, QRectF(0, 0, 10, 10)));
}

// The threads of this process named as the synthetic camera's player.
int syntheticCameraThreads() {
  // Linux lists each thread of a process under /proc/self/task, with its name in comm. The name
  // ends in a newline, hence trimmed(). A thread that ends between the listing and the open is
  // simply not counted.
  int n = 0;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "synthetic-cam") ++n;
  }
  return n;
}

// Checks the order and reuse of picture files, and that the player thread lives only while the
// camera runs.
TEST(SyntheticCameraSystem, PlaysPictureFilesAsTheyAreAtEachStart) {
  QTemporaryDir dir;
  QImage a(1280, 960, QImage::Format_RGB32), b(1280, 960, QImage::Format_RGB32);
  a.fill(Qt::red);
  b.fill(Qt::green);
  ASSERT_TRUE(a.save(dir.filePath("a.png")) && b.save(dir.filePath("b.png")));
  // b named twice: two frames of green for one of red.
  qputenv("ZAZUR_SYNTHETIC_CAMERA", (dir.filePath("a.png") + ":" + dir.filePath("missing.png") + ":" +
                                     dir.filePath("b.png") + ":" + dir.filePath("b.png")).toUtf8());
  // The variable is set only around this call, so the list of files must be taken here and not at
  // start().
  auto system = zazur::platform::makeCameraSystem();
  qunsetenv("ZAZUR_SYNTHETIC_CAMERA");
  CameraManager m(system, [system] { return system->defaultDevice(); });
  std::map<QRgb, int> seen;
  auto sub = m.currentFrame().subscribe([&](const std::optional<CameraFrame>& f) {
    // Frames are told apart by one pixel, which works because each picture has a single colour and
    // PNG keeps it exactly.
    if (f) ++seen[f->image.pixel(0, 0)];
  });
  EXPECT_EQ(syntheticCameraThreads(), 0);
  m.start();
  // The size is tested first, because seen[] would insert a colour that has not been seen and so
  // change the count. Exactly two colours also means that the missing file adds none.
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 2 && seen[qRgb(0, 255, 0)] >= 20; }, 20000));
  EXPECT_EQ(m.currentFrame().value()->image.size(), QSize(640, 480));
  EXPECT_GT(seen[qRgb(0, 255, 0)], seen[qRgb(255, 0, 0)]);
  EXPECT_EQ(syntheticCameraThreads(), 1) << "a running camera shows as its player thread";
  m.stop();
  // The thread may outlive stop() by a moment, so its end is awaited.
  EXPECT_TRUE(waitUntil([] { return syntheticCameraThreads() == 0; })) << "a stopped camera leaves no player thread";

  // What the camera sees changed while it was off: the next start shows it.
  b.fill(Qt::blue);
  // The file is replaced under the same name and the same camera system is started again, so blue
  // can appear only if the files are read anew at each start.
  ASSERT_TRUE(b.save(dir.filePath("b.png")));
  m.start();
  ASSERT_TRUE(waitUntil([&] { return seen.contains(qRgb(0, 0, 255)); }, 20000)) << "the camera shows the old picture";
  m.stop();
}

// Needs real hardware and is skipped where no camera is listed. It waits for a frame or an error,
// whichever comes first, so a refused camera fails with its text and not by a timeout.
TEST(QtCameraSystem, CapturesFromARealCamera) {
  auto system = std::make_shared<zazur::platform::QtCameraSystem>();
  if (system->devices().empty()) GTEST_SKIP() << "no camera on this machine";
  CameraManager m(system, [system] { return system->defaultDevice(); });
  m.start();
  ASSERT_TRUE(waitUntil([&] { return m.currentFrame().value().has_value() || m.errorMessage().value(); }, 15000));
  ASSERT_FALSE(m.errorMessage().value()) << m.errorMessage().value()->toStdString();
  EXPECT_EQ(m.currentFrame().value()->id, 1u);
  // The real camera's resolution is unknown, so only the limit on the longer side can be checked.
  EXPECT_LE(std::max(m.currentFrame().value()->image.width(), m.currentFrame().value()->image.height()), 640);
  m.stop();
}

}  // namespace
}  // namespace vizel
