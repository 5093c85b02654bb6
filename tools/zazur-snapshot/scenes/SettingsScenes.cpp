// Scenes of the settings window: the whole window content on any pane, with
// a search query, known phones, an equalizer status and a face-unlock state.

#include "SceneRegistry.h"

#include "Zazur/portal/PortalEffectPicker.h"

#include "Zazur/aiusage/AIUsagePane.h"
#include "Zazur/phonelink/CatchPairingView.h"
#include "Zazur/settings/PaneFormView.h"
#include "Zazur/settings/SettingsView.h"
#include "Zazur/shell/StatusItemController.h"
#include "tests/app/settings/SettingsFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using namespace zazur;
using snapshot::SceneContext;

// Holds a settings window built on a test fixture. The constructor turns the options into fixture
// state and services and then builds the view; showEvent does what needs a built pane: waiting,
// the appearance switch and scrolling.
class SettingsHost final : public QWidget {
 public:
  explicit SettingsHost(const snapshot::SceneOptions& o) {
    setFixedSize(860, 640);
    setAutoFillBackground(true);
    // "dark-light": built dark, then switched to light while open, as a
    // user going back and forth does.
    const QString appearance = o.string(QStringLiteral("appearance"), QStringLiteral("system"));
    if (appearance == QLatin1String("dark-light")) switchTo = SettingsAppearance::light;
    // The prefix test covers both "dark" and "dark-light", so the latter starts dark and switchTo
    // does the rest on showing. Unknown text means the system's appearance.
    applyAppearance(*this, appearance == QLatin1String("light")                                   ? SettingsAppearance::light
                           : appearance.startsWith(QLatin1String("dark")) ? SettingsAppearance::dark
                                                                          : SettingsAppearance::system);
    if (o.flag(QStringLiteral("devices"))) {
      // The times count back from the fixture's own clock, five minutes and one day, so the ages
      // shown do not depend on when the scene is drawn.
      const QDateTime now = fixture.clock.now();
      fixture.receiver->devices = {
          CatchDevice{QStringLiteral("a"), QStringLiteral("iPhone da Ana"), now.addSecs(-300), false},
          CatchDevice{QStringLiteral("b"), QStringLiteral("iPhone antigo"), now.addDays(-1), true}};
    }
    fixture.cameraAvailable = o.flag(QStringLiteral("camera"));
    fixture.info.insert(QStringLiteral("ZazurIPhoneAppURL"), o.string(QStringLiteral("link"), QStringLiteral("https://apps.apple.com/app/zazur/id0000000000")));
    fixture.settings.catchEnabled = o.flag(QStringLiteral("receiving"));
    fixture.settings.keepDisplayAwake = o.flag(QStringLiteral("awake"));
    fixture.settings.eqEnabled = o.flag(QStringLiteral("eq"), true);
    fixture.settings.notchWidthAdjustment = o.number(QStringLiteral("width"), 0);
    if (o.string(QStringLiteral("layout")) == QLatin1String("island"))
      fixture.settings.lockScreenLayout = LockScreenLayout::island;
    // A local set of services, whose entries are replaced one by one below; all replacements must
    // come before the view is constructed from it.
    SettingsServices services = fixture.services();
    const QString eq = o.string(QStringLiteral("eqstatus"), QStringLiteral("active"));
    // The function is called after the constructor's locals are gone, so it holds its own copy of
    // the text. "off" answers with no status at all, and unknown text counts as active.
    services.equalizerStatus.status = [eq](MediaPlayer) -> std::optional<EqualizerStatus> {
      if (eq == QLatin1String("unavailable"))
        return EqualizerStatus{EqualizerStatus::Kind::unavailable,
                               QStringLiteral("O servidor de som não aceita o desvio do áudio deste app.")};
      if (eq == QLatin1String("waiting")) return EqualizerStatus{EqualizerStatus::Kind::waiting, {}};
      if (eq == QLatin1String("off")) return std::nullopt;
      return EqualizerStatus{EqualizerStatus::Kind::active, {}};
    };
    // The pane factories capture this pointer and not the local services. The store belongs to the
    // fixture, which stays alive until after the view is deleted.
    SettingsStore* store = &fixture.settings;
    services.aiUsagePane = [store](QWidget* parent) -> QWidget* { return new AIUsagePane(*store, nullptr, parent); };
    pairing.setCode(QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC"));
    services.pairingView = catchPairingViewFactory(pairing);
    services.portalEffectPicker = [store](QWidget* parent) -> QWidget* {
      auto* picker = new PortalEffectPicker(*store, {}, parent);
      // Pins the showcase animation to one instant, so that repeated runs draw the same picture.
      picker->showcase()->setFixedTime(1.9);
      return picker;
    };
    const QString face = o.string(QStringLiteral("face"), QStringLiteral("none"));
    // With "none" the fixture's own answers stay in place. "off" means set up but neither enabled
    // nor unlocked; "on" makes all three true.
    if (face != QLatin1String("none")) {
      services.faceID.isSetUp = [] { return true; };
      services.faceID.isEnabled = [face] { return face == QLatin1String("on"); };
      services.faceID.isSessionUnlocked = [face] { return face == QLatin1String("on"); };
    }
    // Chosen before the view is built on the navigation. A name that matches no pane leaves the
    // selection as it was.
    if (auto pane = SettingsPanes::fromRawValue(o.string(QStringLiteral("pane"), QStringLiteral("general"))))
      navigation.selection = *pane;
    view = new SettingsView(services, navigation, this);
    view->setGeometry(rect());
    view->setQuery(o.string(QStringLiteral("query")));
    // Only remembered here: the pane's content is not complete yet, so showEvent applies it.
    if (o.has(QStringLiteral("scroll"))) scrollTo = int(o.number(QStringLiteral("scroll"), 0));
  }

  // The view goes before the services it reads (a pane that goes away
  // writes the store).
  ~SettingsHost() override { delete view; }

  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    // Let the pane read its state on appearing and build every section,
    // then scroll.
    QCoreApplication::processEvents();
    QElapsedTimer waited;
    waited.start();
    // Only a PaneFormView can report that it is complete; for another kind of pane the cast gives
    // null and the wait is skipped.
    auto* form = dynamic_cast<PaneFormView*>(view->paneView());
    // The sections are built from the event loop, so it is run in short turns until the form is
    // complete. After two seconds the scene goes on with what is there, so a form that never
    // completes cannot hang the tool.
    while (form && !form->isComplete() && waited.elapsed() < 2000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    // Switched only after the pane was built in the first appearance, so that existing widgets
    // have to change; doing it earlier would just build them light.
    if (switchTo) {
      applyAppearance(*this, *switchTo);
      QCoreApplication::processEvents();
    }
    // Comes last because the scroll range depends on the finished content. The bar limits the
    // value to its range, so too large a number stops at the bottom; 0 or less does not scroll.
    if (scrollTo > 0)
      if (auto* area = qobject_cast<QAbstractScrollArea*>(view->paneView()))
        area->verticalScrollBar()->setValue(scrollTo);
  }

  test::SettingsFixture fixture;
  CatchPairingCode pairing{std::make_shared<platform::InMemoryKeychain>()};
  SettingsNavigation navigation;
  // A child of this widget that the destructor nevertheless deletes itself: QWidget deletes its
  // children only after the members here are gone, and the view still reads them.
  SettingsView* view = nullptr;
  int scrollTo = 0;
  std::optional<SettingsAppearance> switchTo;
};

const snapshot::SceneRegistration settingsWindow{
    "settings.window", "The settings window's content on one pane",
    {"pane=general|media|equalizer|iPhone|sensory|battery|focus|weather|aiUsage|lockScreen|accessories|faceID|updates",
     "query=text (the sidebar search)", "scroll=N (pixels down the pane)", "devices=1 (two known phones)",
     "camera=1 (Face ID listed)", "face=none|off|on", "eqstatus=active|waiting|off|unavailable", "eq=0 (equalizer off)",
     "receiving=1", "awake=1", "width=N (notch width adjustment)", "layout=island", "link=URL (phone app link)",
     "appearance=system|light|dark|dark-light (dark, then light while open)"},
    [](SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      return std::make_unique<SettingsHost>(ctx.options);
    }};

// One scene per pane ("settings.general", "settings.iPhone"…), so that
// --all draws every pane; the iPhone pane with two known phones.
const bool paneScenes = [] {
  static std::vector<QByteArray> names, descriptions;
  static std::vector<std::unique_ptr<snapshot::SceneRegistration>> registrations;
  for (SettingsPane pane : SettingsPanes::all()) {
    const QString raw = SettingsPanes::rawValue(pane);
    names.push_back(QStringLiteral("settings.%1").arg(raw).toUtf8());
    descriptions.push_back(QStringLiteral("The settings window on the pane \"%1\"").arg(SettingsPanes::title(pane)).toUtf8());
  }
  // Pointers to the texts are taken only in this second pass, when the vectors no longer grow. The
  // index ties names[i] to the pane at i, so both loops must see the panes in the same order.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const QString raw = SettingsPanes::rawValue(SettingsPanes::all()[i]);
    registrations.push_back(std::make_unique<snapshot::SceneRegistration>(
        names[i].constData(), descriptions[i].constData(), QStringList{"the options of settings.window"},
        [raw](SceneContext& ctx) -> std::unique_ptr<QWidget> {
          ctx.backdrop = QStringLiteral("none");
          // Works on a copy of the options. The pane is always overwritten, so a pane option has
          // no effect here, while devices and camera are filled in only when absent and can still
          // be set by the caller.
          QMap<QString, QString> values = ctx.options.values();
          values.insert(QStringLiteral("pane"), raw);
          if (!values.contains(QStringLiteral("devices"))) values.insert(QStringLiteral("devices"), QStringLiteral("1"));
          if (!values.contains(QStringLiteral("camera"))) values.insert(QStringLiteral("camera"), QStringLiteral("1"));
          return std::make_unique<SettingsHost>(snapshot::SceneOptions(values));
        }));
  }
  return true;
}();

}  // namespace
