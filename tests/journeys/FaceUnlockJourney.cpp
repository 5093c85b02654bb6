// Face unlock as its owner lives with it. The first run in the notch overlay,
// step by step, with a camera that sees the owner turn the head to each of
// the nine poses; the face's name and the account's password; Zazur started
// again; the session locks and the owner's face unlocks it, the overlay
// showing success; afterwards the overlay is back on the desktop and the
// status menu's "Face ID…" opens the settings window. Then a new capture of
// the face from that window, interrupted by a lock in which a stranger sits
// before the camera: the stranger is refused, no camera stays on, and after
// the password unlocks the capture is finished. Last, Zazur without its
// vision library: the lock's panel says face recognition is unavailable.
//
// The camera is the synthetic one, playing picture files the journey
// rewrites between scenes (it reads them at each start). The owner's turns
// are rendered here: one frontal photo laid on a rough head (an ellipsoid
// with a nose) and drawn turned, so the real detector, landmarks and pose
// fit see a turned head. A running camera shows as its player thread,
// "synthetic-cam", among the process's threads.

#include "FaceModels.h"
#include "LockScreenWindow.h"
#include "NotchOverlayFlow.h"
#include "PrivatePasswordTable.h"
#include "Rig.h"
#include "StatusMenu.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zazur::journey;

namespace {

const QString password = QStringLiteral("rosto 1234");
const QString faceName = QStringLiteral("Ana");
constexpr QSize frameSize{640, 480};

// ---- The owner and a stranger before the camera -----------------------------

// Photos of Debian's OpenCV documentation (opencv-doc): a woman's face in
// the first cell of the Yale illumination figure, and a man's portrait.
const QString photoFolder = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/");

struct Scene {
  QImage frame;
  QRectF face;  // where the photo's face lies in the frame
};

// The owner, frontal, in the middle of a dim room.
Scene owner() {
  const QImage all(photoFolder + QStringLiteral("lbp_yale.jpg"));
  if (all.isNull()) return {};
  const QImage cell = all.copy(0, 0, all.width() / 4, all.height() / 2);
  Scene s{QImage(frameSize, QImage::Format_RGB32), QRectF(QPointF(), QSizeF(cell.size()) * 1.6)};
  s.frame.fill(QColor(40, 40, 40));
  s.face.moveCenter(QPointF(frameSize.width() / 2.0, frameSize.height() / 2.0 + 10));
  QPainter p(&s.frame);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(s.face, cell);
  return s;
}

QImage stranger() {
  const QImage portrait(photoFolder + QStringLiteral("227943776_1.jpg"));
  if (portrait.isNull()) return {};
  QImage frame(frameSize, QImage::Format_RGB32);
  frame.fill(QColor(40, 40, 40));
  QPainter p(&frame);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF size = QSizeF(portrait.size()).scaled(QSizeF(frameSize), Qt::KeepAspectRatio);
  p.drawImage(QRectF(QPointF((frameSize.width() - size.width()) / 2, (frameSize.height() - size.height()) / 2), size),
              portrait);
  return frame;
}

// The scene's face laid on a rough head — an ellipsoid as deep as half the
// face is wide, with a bump for the nose — and drawn turned by `yaw` (the
// nose towards the picture's right: the owner's left) and `pitch` (the nose
// down), in radians. A grid of triangles over the face, depth-tested; the
// rest of the picture stays where it was.
QImage turned(const Scene& s, double yaw, double pitch) {
  QImage out = s.frame.copy();
  const QPointF centre = s.face.center();
  const double rx = s.face.width() / 2, ry = s.face.height() / 2, depth = 0.5 * s.face.width();
  const QPointF nose(centre.x(), s.face.top() + 0.55 * s.face.height());
  const double noseHeight = 0.12 * s.face.width(), noseRadius = 0.12 * s.face.width();
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  struct Vertex {
    double x, y, z, u, v;
    bool on;
  };
  constexpr int step = 2;
  const int nx = int(s.face.width() / step) + 1, ny = int(s.face.height() / step) + 1;
  std::vector<Vertex> grid(std::size_t(nx * ny));
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      Vertex& v = grid[std::size_t(j * nx + i)];
      v.u = s.face.left() + i * step, v.v = s.face.top() + j * step;
      const double ex = (v.u - centre.x()) / rx, ey = (v.v - centre.y()) / ry, e = 1 - ex * ex - ey * ey;
      v.on = e > 0;
      if (!v.on) continue;
      const double d2 = std::pow(v.u - nose.x(), 2) + std::pow(v.v - nose.y(), 2);
      const double h = depth * std::sqrt(e) + noseHeight * std::exp(-d2 / (2 * noseRadius * noseRadius));
      const double x = v.u - centre.x(), y = v.v - centre.y();
      const double x1 = x * cy + h * sy, h1 = -x * sy + h * cy;
      v.x = centre.x() + x1, v.y = centre.y() + y * cp + h1 * sp, v.z = -y * sp + h1 * cp;
    }
  std::vector<double> nearest(std::size_t(out.width() * out.height()), -1e18);
  auto colourAt = [&](double u, double v) {
    const int x = std::clamp(int(u), 0, s.frame.width() - 2), y = std::clamp(int(v), 0, s.frame.height() - 2);
    const double fx = std::clamp(u - x, 0.0, 1.0), fy = std::clamp(v - y, 0.0, 1.0);
    const QRgb a = s.frame.pixel(x, y), b = s.frame.pixel(x + 1, y), c = s.frame.pixel(x, y + 1),
               d = s.frame.pixel(x + 1, y + 1);
    auto mix = [&](int (*channel)(QRgb)) {
      return int(std::lround((channel(a) * (1 - fx) + channel(b) * fx) * (1 - fy) +
                             (channel(c) * (1 - fx) + channel(d) * fx) * fy));
    };
    return qRgb(mix(qRed), mix(qGreen), mix(qBlue));
  };
  auto triangle = [&](const Vertex& a, const Vertex& b, const Vertex& c) {
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(area) < 1e-9) return;
    const int left = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int right = std::min(out.width() - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int top = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int bottom = std::min(out.height() - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double w0 = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
        const double w1 = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
        const double w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const double z = w0 * a.z + w1 * b.z + w2 * c.z;
        double& n = nearest[std::size_t(y * out.width() + x)];
        if (z <= n) continue;
        n = z;
        out.setPixel(x, y, colourAt(w0 * a.u + w1 * b.u + w2 * c.u, w0 * a.v + w1 * b.v + w2 * c.v));
      }
  };
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      const Vertex &a = grid[std::size_t(j * nx + i)], &b = grid[std::size_t(j * nx + i + 1)],
                   &c = grid[std::size_t((j + 1) * nx + i)], &d = grid[std::size_t((j + 1) * nx + i + 1)];
      if (a.on && b.on && c.on) triangle(a, b, c);
      if (b.on && d.on && c.on) triangle(b, d, c);
    }
  return out;
}

// The enrolment's nine poses in its order, as (yaw, pitch) of the rendered
// head. The pose fit reads them (measured) as about: centre (0.01, -0.03),
// left (0.36, -0.01), up-left (0.34, -0.24), up (0.01, -0.29), up-right
// (-0.43, -0.22), right (-0.37, -0.02), down-right (-0.30, 0.28), down
// (0.05, 0.27), down-left (0.37, 0.25): inside each pose's bands.
constexpr double turn = 0.3, tilt = 0.35;
const std::vector<std::pair<double, double>> poses = {
    {0, 0},     {turn, 0},     {turn, -tilt}, {0, -tilt},    {-turn, -tilt},
    {-turn, 0}, {-turn, tilt}, {0, tilt},     {turn, tilt}};

// What the synthetic camera sees: one file per pose, each named for as many
// frames as a pose is held (about 2.5 s at 30 frames a second).
class Camera {
 public:
  explicit Camera(const Rig& rig) : folder_(rig.home() + QStringLiteral("/camera")) { QDir().mkpath(folder_); }

  QString files() const {
    QStringList list;
    for (std::size_t pose = 0; pose < poses.size(); ++pose)
      for (int frame = 0; frame < framesPerPose; ++frame) list << file(pose);
    return list.join(QLatin1Char(':'));
  }
  // The owner turning the head through the nine poses, again and again.
  bool showTurningOwner() {
    const Scene s = owner();
    if (s.frame.isNull()) return false;
    for (std::size_t pose = 0; pose < poses.size(); ++pose)
      if (!save(turned(s, poses[pose].first, poses[pose].second), pose)) return false;
    return true;
  }
  bool showStill(const QImage& frame) {
    if (frame.isNull()) return false;
    for (std::size_t pose = 0; pose < poses.size(); ++pose)
      if (!save(frame, pose)) return false;
    return true;
  }

 private:
  static constexpr int framesPerPose = 75;
  QString file(std::size_t pose) const { return folder_ + QStringLiteral("/pose-%1.png").arg(pose); }
  // Written beside and renamed: a start never reads half a picture.
  bool save(const QImage& frame, std::size_t pose) const {
    const QString part = file(pose) + QStringLiteral(".part.png");
    return frame.save(part) && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(file(pose)).constData()) == 0;
  }
  QString folder_;
};

// The owner's password dialog: the password typed, the dialog gone.
bool confirmOwner(Rig& rig, const QString& shot) {
  const QString title = QStringLiteral("Confirme que é você");
  if (!rig.waitForWindow(title, 60000)) return false;
  rig.screenshot(shot);
  type(rig, password);
  rig.display().key(returnKey);
  return rig.waitFor([&] { return !rig.display().window(title); }, QStringLiteral("the password was taken"));
}

}  // namespace

TEST(FaceUnlock, FirstRunRestartUnlockAndARecaptureThroughALock) {
  const QString models = faceModelsFolder();
  ASSERT_FALSE(models.isEmpty()) << "face models missing: run scripts/fetch-face-models";
  qputenv("ZAZUR_FACE_MODELS_DIR", models.toUtf8());
  Rig rig({.windowManager = true, .compositor = true, .keyring = Keyring::unlocked, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  ASSERT_TRUE(usePrivatePasswordTable(rig, password)) << "PAM's test wrapper (libpam-wrapper) is missing";
  Camera camera(rig);
  ASSERT_TRUE(camera.showTurningOwner()) << "the opencv-doc photos are missing";
  qputenv("ZAZUR_SYNTHETIC_CAMERA", camera.files().toUtf8());
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());

  // ---- The first run, in the overlay.
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Configurar Face ID"))) << "no \"Configurar Face ID…\" in the menu";
  Flow flow(rig);
  ASSERT_TRUE(flow.press(QStringLiteral("intro"), tallerBy(40)));
  ASSERT_TRUE(flow.press(QStringLiteral("permissions"), tallerBy(8))) << "the permissions did not read as granted";
  ASSERT_TRUE(flow.press(QStringLiteral("security-notice"), shorterBy(25)));
  ASSERT_TRUE(flow.press(QStringLiteral("before-the-capture"),
                         [](const QImage&, const QImage& now) { return textField(now).has_value(); }));
  ASSERT_TRUE(flow.press(QStringLiteral("camera"), [](const QImage&, const QImage& now) { return panelHeight(now) > 300; }));
  const QRect panel = flow.area();

  // The nine poses, as the owner turns the head; then the name.
  int shots = 0;
  ASSERT_TRUE(flow.waitFor(
      {},
      [&](const QImage&, const QImage& now) {
        if (++shots % 40 == 0) rig.screenshot(QStringLiteral("enrolling"), panel);
        return panelHeight(now) < 300 && textField(now) && primaryButton(now);
      },
      QStringLiteral("the nine poses are taken and the name step shows"), 150000))
      << "the enrolment did not finish";
  rig.screenshot(QStringLiteral("name"), panel);
  const auto nameField = textField(rig.display().screenshot(panel));
  ASSERT_TRUE(nameField) << "no name field";
  ASSERT_TRUE(clickInOverlay(rig, *nameField + panel.topLeft(), QStringLiteral("the name field")));
  // The field starts with the account's name.
  rig.display().key(0xff57);  // End
  for (int i = 0; i < 24; ++i) rig.display().key(0xff08);  // BackSpace
  type(rig, faceName);
  const QImage named = steady(rig, panel);
  rig.screenshot(QStringLiteral("named"), panel);
  rig.display().key(returnKey);
  ASSERT_TRUE(flow.waitFor(named, tallerBy(20), QStringLiteral("the password step rests")));
  rig.screenshot(QStringLiteral("password"), panel);
  const auto passwordField = textField(rig.display().screenshot(panel));
  ASSERT_TRUE(passwordField) << "no password field";
  ASSERT_TRUE(clickInOverlay(rig, *passwordField + panel.topLeft(), QStringLiteral("the password field")));
  type(rig, password);
  rig.display().key(returnKey);
  // Checked with PAM; the owner confirms once more before the password is
  // sealed in the keyring; the flow ends and the settings window opens.
  ASSERT_TRUE(confirmOwner(rig, QStringLiteral("confirm-at-setup"))) << "the setup did not ask for the owner";
  const auto settings = rig.waitForWindow(QStringLiteral("Face ID"), 60000);
  ASSERT_TRUE(settings) << "the first run did not end in the settings window";
  rig.screenshot(QStringLiteral("first-run-done"));
  EXPECT_EQ(rig.storedDefaults().value(QStringLiteral("VizelSettings.hasCompletedOnboarding")), true)
      << "the setup is not in the settings file";
  EXPECT_TRUE(QFile::exists(rig.dataHome() + QStringLiteral("/Zazur/FaceID/face-identities.enc")));

  // ---- Zazur quit and started again, the owner before the camera.
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Sair do Zazur")));
  ASSERT_EQ(rig.zazur(0).waitForExit(patience), 0) << "Zazur did not quit cleanly";
  ASSERT_TRUE(camera.showStill(owner().frame));
  rig.startZazur();
  // The stored password is taken into memory once its owner confirms it.
  ASSERT_TRUE(confirmOwner(rig, QStringLiteral("confirm-at-start"))) << "no password asked at the start";

  // ---- The session locks; the owner's face opens it.
  Child& lock = rig.startZazur({QStringLiteral("--lock-screen")});
  ASSERT_TRUE(lock.waitForExit(patience).has_value());
  ASSERT_TRUE(rig.waitFor([&] { return lockScreenShows(rig); }, QStringLiteral("the lock screen is up")));
  int green = 0;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        green = std::max(green, pixelsOf(rig.display().screenshot(panel), successGreen));
        return !lockScreenShows(rig);
      },
      QStringLiteral("the owner's face unlocked"), 60000))
      << "the owner's face did not unlock";
  rig.screenshot(QStringLiteral("unlocked"));
  // The overlay shows success, under the lock screen's check or once the
  // desktop is back.
  EXPECT_TRUE(rig.waitFor(
      [&] { return (green = std::max(green, pixelsOf(rig.display().screenshot(panel), successGreen))) > 20; },
      QStringLiteral("the overlay showed success"), 3000))
      << "no success shown";

  // Back on the desktop: the status menu's "Face ID…" opens the settings.
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill did not come back";
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Face ID")));
  const auto window = rig.waitForWindow(QStringLiteral("Face ID"));
  EXPECT_TRUE(window) << "\"Face ID…\" did not show the settings window";
  rig.screenshot(QStringLiteral("face-id-settings"));

  // ---- A new capture of the face from the settings window ("Rosto",
  // "Cadastrar de novo"): its panel shows on the desktop, the camera on.
  ASSERT_TRUE(window);
  // The window is 500 × 620: the tab bar's "Rosto" at (212, 582), the one
  // face's "Cadastrar de novo" on that page at (366, 282).
  const QPoint origin = window->geometry.topLeft();
  rig.display().click(origin + QPoint(212, 582));
  steady(rig, window->geometry);
  rig.screenshot(QStringLiteral("your-face"), window->geometry);
  ASSERT_TRUE(camera.showTurningOwner());
  const qint64 pid = rig.zazur(1).pid();
  // The owner confirms first.
  int turns = 0;
  ASSERT_TRUE(rig.waitFor(
      [&] {
        if (turns++ % 100 == 0) rig.display().click(origin + QPoint(366, 282));
        return rig.display().window(QStringLiteral("Confirme que é você")).has_value();
      },
      QStringLiteral("\"Cadastrar de novo\" asks for the owner")));
  ASSERT_TRUE(confirmOwner(rig, QStringLiteral("confirm-recapture")));
  ASSERT_TRUE(rig.waitFor([&] { return camerasOn(pid) == 1; }, QStringLiteral("the capture's camera is on")));
  ASSERT_TRUE(flow.waitFor({}, [](const QImage&, const QImage& now) { return panelHeight(now) > 300; },
                           QStringLiteral("the capture's panel shows on the desktop")));
  rig.screenshot(QStringLiteral("recapture"), panel);

  // ---- The session locks meanwhile, a stranger before the camera: the
  // capture's camera stops, the stranger is refused, and once the scan has
  // given up no camera is on.
  ASSERT_TRUE(camera.showStill(stranger()));
  Child& relock = rig.startZazur({QStringLiteral("--lock-screen")});
  ASSERT_TRUE(relock.waitForExit(patience).has_value());
  ASSERT_TRUE(rig.waitFor([&] { return lockScreenShows(rig); }, QStringLiteral("the lock screen is up again")));
  int red = 0, mostCameras = 0;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        mostCameras = std::max(mostCameras, camerasOn(pid));
        red = std::max(red, pixelsOf(rig.display().screenshot(panel), failureRed));
        return red > 20;
      },
      QStringLiteral("the stranger is refused"), 60000))
      << "the overlay never showed the stranger's refusal";
  rig.screenshot(QStringLiteral("stranger-refused"));
  EXPECT_LE(mostCameras, 1) << "the capture's camera ran on beside the scan's";
  EXPECT_TRUE(rig.waitFor([&] { return camerasOn(pid) == 0; }, QStringLiteral("no camera is on")))
      << camerasOn(pid) << " cameras still on after the scan";
  EXPECT_TRUE(lockScreenShows(rig)) << "a stranger opened the session";

  // ---- The owner types the password; the capture goes on and is finished.
  ASSERT_TRUE(camera.showTurningOwner());
  type(rig, password);
  rig.display().key(returnKey);
  ASSERT_TRUE(rig.waitFor([&] { return !lockScreenShows(rig); }, QStringLiteral("the password opened the session")));
  EXPECT_TRUE(rig.waitFor([&] { return camerasOn(pid) == 1; }, QStringLiteral("the capture's camera is on again")));
  const QString faces = rig.dataHome() + QStringLiteral("/Zazur/FaceID/face-identities.enc");
  const QDateTime savedBefore = QFileInfo(faces).lastModified();
  ASSERT_TRUE(flow.waitFor(
      {}, [](const QImage&, const QImage& now) { return panelHeight(now) < 300 && textField(now) && primaryButton(now); },
      QStringLiteral("the capture is finished and its name shows"), 150000))
      << "the capture did not go on after the lock";
  EXPECT_TRUE(flow.press(QStringLiteral("save"), shorterBy(100))) << "\"Salvar\" did not end the capture";
  EXPECT_TRUE(rig.waitFor([&] { return QFileInfo(faces).lastModified() > savedBefore; },
                          QStringLiteral("the new capture is stored")));
  EXPECT_TRUE(rig.waitFor([&] { return camerasOn(pid) == 0; }, QStringLiteral("no camera is on at the end")));
  rig.screenshot(QStringLiteral("done"));

  // ---- Zazur started again from a copy without its vision library: at the
  // next lock the panel says face recognition is unavailable and points to
  // the password, which opens the session.
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Sair do Zazur")));
  ASSERT_EQ(rig.zazur(1).waitForExit(patience), 0) << "Zazur did not quit cleanly";
  const QString withoutVision = appWithoutTheVisionLibrary(rig);
  ASSERT_FALSE(withoutVision.isEmpty());
  ASSERT_TRUE(camera.showStill(owner().frame));
  qputenv("ZAZUR_JOURNEY_APP", withoutVision.toUtf8());
  rig.startZazur();
  qunsetenv("ZAZUR_JOURNEY_APP");
  ASSERT_TRUE(confirmOwner(rig, QStringLiteral("confirm-without-vision")));
  Child& lockAgain = rig.startZazur({QStringLiteral("--lock-screen")});
  ASSERT_TRUE(lockAgain.waitForExit(patience).has_value());
  ASSERT_TRUE(rig.waitFor([&] { return lockScreenShows(rig); }, QStringLiteral("the lock screen is up once more")));
  // The message: the open panel's black, and on it the white and grey text
  // and struck glyph (the lock screen's clock is white too, but not on
  // black).
  auto messagePixels = [](const QImage& shown) {
    if (panelHeight(shown) < 150) return 0;
    int n = 0;
    for (int y = 40; y < 150; ++y)
      for (int x = 130; x < shown.width() - 130; ++x) {
        const QColor c = shown.pixelColor(x, y);
        if (c.hslSaturation() < 40 && c.lightness() > 110) ++n;
      }
    return n;
  };
  int greenSeen = 0;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        const QImage shown = rig.display().screenshot(panel);
        greenSeen = std::max(greenSeen, pixelsOf(shown, successGreen));
        return messagePixels(shown) > 400;
      },
      QStringLiteral("the panel says face recognition is unavailable"), 60000))
      << "no message in the panel without the vision library";
  steady(rig, panel, 3000);
  rig.screenshot(QStringLiteral("unavailable"), panel);
  EXPECT_EQ(greenSeen, 0);
  EXPECT_TRUE(lockScreenShows(rig)) << "the session opened without a face recognised";
  type(rig, password);
  rig.display().key(returnKey);
  EXPECT_TRUE(rig.waitFor([&] { return !lockScreenShows(rig); }, QStringLiteral("the password opened the session")));
}
