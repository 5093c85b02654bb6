// Scenes of the launch windows: the onboarding steps and the release notes.

#include "SceneRegistry.h"

#include "Zazur/launch/OnboardingView.h"
#include "Zazur/launch/WhatsNewView.h"

#include <QPointer>

namespace {

using namespace zazur;
using snapshot::SceneContext;

// Keeps the stand-ins the view reads alive as long as the view.
class OnboardingHost final : public QWidget {
 public:
  OnboardingHost(int step, bool accessibilityGranted, bool locationGranted) {
    trust.trusted = accessibilityGranted;
    if (locationGranted) location.setStatus(platform::LocationAuthorization::authorizedAlways);
    accessibility = std::make_unique<AccessibilityPermission>(trust, clock);
    view = new OnboardingView(*accessibility, location, [] {}, this);
    view->move(step);
    setFixedSize(OnboardingView::fixedSize);
    setAutoFillBackground(true);
  }
  ManualClock clock;
  platform::SimulatedAccessibilityTrust trust;
  platform::SimulatedLocationManager location;
  // Built in the constructor body, once trust has its answer, and declared after the clock and
  // trust it is made from, so it is destroyed before them.
  std::unique_ptr<AccessibilityPermission> accessibility;
  OnboardingView* view = nullptr;
};

const snapshot::SceneRegistration onboarding{
    "launch.onboarding", "The onboarding window's content",
    {"step=0|1|2|3 (intro, permissions, gestures, done)", "accessibility=1 (trusted)", "location=1 (granted)"},
    [](SceneContext& ctx) -> std::unique_ptr<QWidget> {
      // The host fills its own background, so it needs nothing drawn behind it.
      ctx.backdrop = QStringLiteral("none");
      // Without options this is step 0 with both permissions missing. The step is cut to an
      // integer and passed on without a range check.
      return std::make_unique<OnboardingHost>(int(ctx.options.number(QStringLiteral("step"), 0)),
                                              ctx.options.flag(QStringLiteral("accessibility")),
                                              ctx.options.flag(QStringLiteral("location")));
    }};

const snapshot::SceneRegistration whatsNew{
    "launch.whatsnew", "The release notes window's content", {"count=N (entries, default 2)"},
    [](SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      std::vector<ChangelogEntry> entries;
      const int count = int(ctx.options.number(QStringLiteral("count"), 2));
      // Versions and days both count down, so the newest entry comes first: the default of 2 gives
      // 1.2 on the 20th, then 1.1 on the 19th. A count of 0 or less leaves the list empty.
      for (int i = 0; i < count; ++i)
        entries.push_back({QStringLiteral("1.%1").arg(count - i), QStringLiteral("%1 de dezembro de 2026").arg(20 - i),
                           {QStringLiteral("Uma novidade com um texto longo o bastante para quebrar em mais de uma "
                                           "linha dentro da janela."),
                            QStringLiteral("Correções pequenas.")}});
      auto view = std::make_unique<WhatsNewView>(entries, [] {});
      view->setAutoFillBackground(true);
      return view;
    }};

}  // namespace
