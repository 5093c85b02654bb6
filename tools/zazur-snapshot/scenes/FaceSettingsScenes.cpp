// Scenes of the face-unlock settings window: every tab in light and dark,
// with the session open or locked, faces enrolled, and the Face Lab tab
// revealed.

#include "SceneRegistry.h"

#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/credentials/SecureFaceStore.h"
#include "VizelFaceID/lab/FaceLabPage.h"
#include "VizelFaceID/settings/FaceSettingsWindow.h"
#include "VizelFaceID/settings/SimulatedFaceServices.h"
#include "Zazur/shell/FaceSettingsSymbols.h"

#include "platform/CameraCapture.h"
#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

using namespace vizel;
using zazur::snapshot::SceneContext;

// Builds the face-unlock settings window over simulated credentials, faces and preferences chosen
// by the scene's options. The constructor puts that state in place first, then creates the window
// on env, selects the tab and runs the event loop briefly so the pages catch up. host() supplies
// fixed answers about the system and a factory for the Face Lab page, which has credentials, a
// store and a camera of its own. All scenes go through makeScene: the general one passes the
// options as given, the fixed ones first write their tab and appearance into them.
class FaceSettingsScene final : public QWidget {
 public:
  // host() is called while env is being initialised. That works because env is declared after the
  // members that host() reaches through this, and its functions touch them only when called.
  FaceSettingsScene(const zazur::snapshot::SceneOptions& o, zazur::Clock& clock)
      : settings(defaults), roster(&credentials), env(settings, credentials, roster, host()) {
    zazur::installFaceSettingsSymbols();
    setFixedSize(FaceSettingsWindow::windowWidth, FaceSettingsWindow::windowHeight);
    settings.setHasCompletedOnboarding(true);
    // The flags are negative, so with no options the session is unlocked and a password is stored.
    credentials.unlocked = !o.flag(QStringLiteral("locked"));
    credentials.storedPassword = !o.flag(QStringLiteral("nopassword"));
    settings.setUnlockTriggers({UnlockTrigger::onWake, UnlockTrigger::onLock, UnlockTrigger::onSpace});
    if (o.flag(QStringLiteral("unreadable"))) roster.failure = QStringLiteral("Os dados dos rostos estão corrompidos.");
    // faces=0 leaves the roster empty, 1 adds the first face and 2 adds both; a larger number adds
    // no more.
    const int faces = int(o.number(QStringLiteral("faces"), 2));
    if (faces >= 1)
      roster.faces.push_back(SimulatedFaceRoster::face(
          QStringLiteral("Ana Souza"),
          {0.62f, 0.71f, 0.55f, 0.35f, 0.66f, 0.7f, 0.45f, 0.8f, 0.74f, 0.69f, 0.58f, 0.61f, 0.38f, 0.77f, 0.65f,
           0.7f, 0.52f, 0.6f}));
    // This face has four entries without a value and a model identifier other than the one host()
    // reports, so the roster also holds a face from another embedder.
    if (faces >= 2)
      roster.faces.push_back(SimulatedFaceRoster::face(QStringLiteral("Ana de óculos"),
                                                       {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                                       QStringLiteral("feature-print-hog-dct-v1"), false));
    // Done before the window is built, so the Face Lab tab is already revealed when tab= asks for
    // it.
    if (o.flag(QStringLiteral("revealed"))) env.revealDebugSection();
    const auto tab = settingsTabFromRaw(o.string(QStringLiteral("tab"), QStringLiteral("general")));
    window = new FaceSettingsWindow(env, o.flag(QStringLiteral("dark")), clock, this);
    window->move(0, 0);
    // from=: the change from that tab, drawn at t= seconds into it.
    if (const auto from = settingsTabFromRaw(o.string(QStringLiteral("from"), {}))) {
      // Settling the bar brings the from tab to rest, so the select that follows is the only
      // change in progress.
      window->select(*from);
      window->tabBar()->settle();
    }
    // An absent or unknown tab name ends up at general.
    window->select(tab.value_or(SettingsTab::general));
    // Let the pages settle (their changes arrive on the next turn).
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  // The window is built on env, a member that is destroyed before QWidget deletes its children, so
  // the window must be deleted here first.
  ~FaceSettingsScene() override { delete window; }

  // The functions for model, access, screens and cameras return constants, so the pages look the
  // same on every machine; the Face Lab factory alone uses members of the scene.
  FaceUnlockHost host() {
    FaceUnlockHost h;
    h.embedderModelIdentifier = [] { return QStringLiteral("arcface-fr_feature-v1"); };
    h.inputMonitoringAccess = [] { return InputMonitoringAccess::denied; };
    h.screens = [] {
      zazur::platform::Screen builtIn, lg;
      builtIn.displayID = 1;
      builtIn.name = QStringLiteral("Tela embutida");
      builtIn.isBuiltIn = true;
      lg.displayID = 2;
      lg.name = QStringLiteral("Monitor LG");
      return std::vector<zazur::platform::Screen>{builtIn, lg};
    };
    h.cameras = [] {
      return std::vector<CameraDevice>{{QStringLiteral("cam0"), QStringLiteral("Câmera HD integrada")}};
    };
    // The lab itself, over a sealed store of its own and a camera that shows
    // nothing until started.
    h.faceLabPage = [this](QWidget* parent) -> QWidget* {
      // The page gets a function instead of finished dependencies. Each call makes a new
      // CameraManager, which can have only one owner, over the shared camera system.
      return new FaceLabPage(
          [this] {
            FaceLabController::Dependencies deps;
            deps.camera = std::make_unique<CameraManager>(labCamera, [c = labCamera] { return c->defaultDevice(); });
            // Plain pointers, so the scene's store and credentials must outlive the controller
            // that receives them.
            deps.store = labStore.get();
            deps.credentials = labCredentials.get();
            deps.ownerAuthentication = labOwner;
            return deps;
          },
          FaceLabView::Options{}, parent);
    };
    return h;
  }

  QTemporaryDir labDir;
  // Both the credentials and the face file below are given this path. It is taken from labDir,
  // which therefore has to be declared first.
  QString labFile = labDir.filePath(QStringLiteral("FaceID/face-identities.enc"));
  std::shared_ptr<zazur::platform::ScriptedOwnerAuthentication> labOwner =
      std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
  std::unique_ptr<SecureCredentialManager> labCredentials = std::make_unique<SecureCredentialManager>(
      std::make_shared<zazur::platform::InMemoryKeychain>(), labOwner, labFile);
  std::unique_ptr<SecureFaceStore> labFaceFile = std::make_unique<SecureFaceStore>(*labCredentials, labFile);
  std::unique_ptr<FaceEnrollmentStore> labStore = std::make_unique<FaceEnrollmentStore>(*labFaceFile);
  std::shared_ptr<zazur::platform::SyntheticCameraSystem> labCamera =
      std::make_shared<zazur::platform::SyntheticCameraSystem>();

  // The order matters from here on too: settings wraps defaults, roster is given the address of
  // credentials, and env takes settings, credentials and roster.
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings;
  SimulatedFaceCredentials credentials;
  SimulatedFaceRoster roster;
  FaceSettingsEnvironment env;
  FaceSettingsWindow* window = nullptr;
};

std::unique_ptr<QWidget> makeScene(SceneContext& ctx) {
  ctx.backdrop = QStringLiteral("none");
  return std::make_unique<FaceSettingsScene>(ctx.options, ctx.clock);
}

const QStringList help{QStringLiteral("tab=general|yourFace|password|camera|recognition|about|debugFaceLab"),
                       QStringLiteral("dark=1 (dark appearance)"), QStringLiteral("locked=1 (session locked)"),
                       QStringLiteral("nopassword=1 (no stored password)"), QStringLiteral("faces=N (0–2)"),
                       QStringLiteral("unreadable=1 (faces file unreadable)"),
                       QStringLiteral("revealed=1 (Face Lab tab shown)"),
                       QStringLiteral("from=TAB (the change from that tab: the title reveal, at t= seconds)")};

const zazur::snapshot::SceneRegistration window{"faceid.settings", "The face-unlock settings window", help, makeScene};

// One scene per tab and appearance, so --all draws every page in both.
#define FACE_SCENE(NAME, OPTIONS)                                                                         \
  const zazur::snapshot::SceneRegistration NAME{"faceid.settings." #NAME, "Face-unlock settings: " #NAME, \
                                               {},                                                       \
                                               [](SceneContext& ctx) {                                   \
                                                 for (const auto& kv : QStringLiteral(OPTIONS).split(' ')) \
                                                   ctx.options = zazur::snapshot::SceneOptions([&] {       \
                                                     auto m = ctx.options.values();                        \
                                                     auto parts = kv.split('=');                           \
                                                     m.insert(parts[0], parts.value(1));                   \
                                                     return m;                                             \
                                                   }());                                                   \
                                                 return makeScene(ctx);                                    \
                                               }};

// The macro splits the string at spaces and writes each pair over the options already there: this
// one sets tab to general and dark to 0 before makeScene runs. Options it does not name, such as
// faces, keep the caller's value.
FACE_SCENE(general_light, "tab=general dark=0")
FACE_SCENE(general_dark, "tab=general dark=1")
FACE_SCENE(yourFace_light, "tab=yourFace dark=0")
FACE_SCENE(yourFace_dark, "tab=yourFace dark=1")
FACE_SCENE(password_light, "tab=password dark=0")
FACE_SCENE(password_dark, "tab=password dark=1")
FACE_SCENE(camera_light, "tab=camera dark=0")
FACE_SCENE(camera_dark, "tab=camera dark=1")
FACE_SCENE(recognition_light, "tab=recognition dark=0")
FACE_SCENE(recognition_dark, "tab=recognition dark=1")
FACE_SCENE(about_light, "tab=about dark=0 revealed=1")
FACE_SCENE(about_dark, "tab=about dark=1 revealed=1")
FACE_SCENE(locked_light, "tab=recognition dark=0 locked=1")
FACE_SCENE(locked_dark, "tab=recognition dark=1 locked=1")

}  // namespace
