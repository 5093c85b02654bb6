// The onboarding's capsule controls: their sizes, the disabled and granted
// states, the camera label's middle cut and the field's autofocus.

#include "VizelFaceID/onboarding/OnboardingControls.h"

#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vizel;

namespace {
// A widget with no effect, or an effect of another kind, reads as 1, so an expected 1 also covers
// a control that drops its effect when enabled.
double opacityOf(QWidget* w) {
  auto* e = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  return e ? e->opacity() : 1.0;
}
}  // namespace

TEST(OnboardingControls, SizesAndStates) {
  int clicks = 0;
  PillButton button(QStringLiteral("Continuar"), PillButton::Style::primary, 160, true, [&] { ++clicks; });
  EXPECT_EQ(button.size(), QSize(160, 38));
  EXPECT_EQ(opacityOf(&button), 1);
  button.setEnabled(false);
  EXPECT_NEAR(opacityOf(&button), 0.4, 1e-9);
  // QAbstractButton::click() does nothing on a disabled button, so the callback must not run and
  // the count stays 0.
  button.click();
  EXPECT_EQ(clicks, 0);
  button.setEnabled(true);
  EXPECT_EQ(opacityOf(&button), 1);

  // `granted` is the only input; the other fields are what the row's button must show for it, so
  // granted gives "Permitido", disabled, at 0.6.
  struct Row {
    bool granted;
    const char* title;
    bool enabled;
    double opacity;
  };
  for (const Row& r : {Row{false, "Permitir", true, 1}, Row{true, "Permitido", false, 0.6}}) {
    SCOPED_TRACE(r.title);
    PermissionRow row(QStringLiteral("Câmera"), QStringLiteral("Para reconhecer o seu rosto"), r.granted, [] {});
    EXPECT_EQ(row.height(), 44);
    // Found by object name, so renaming "grant" in the row stops the test at the assertion below.
    auto* grant = row.findChild<QPushButton*>(QStringLiteral("grant"));
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->size(), QSize(60, 26));
    EXPECT_EQ(grant->text(), QString::fromUtf8(r.title));
    EXPECT_EQ(grant->isEnabled(), r.enabled);
    EXPECT_NEAR(opacityOf(grant), r.opacity, 1e-9);
  }

  // Starts with a value so that the empty optional expected at the end can only come from the
  // callback.
  std::optional<QString> chosen = QStringLiteral("unset");
  const QString longName = QStringLiteral("Câmera USB de conferência com um nome muito comprido (modelo 4K)");
  // With no cameras listed, the menu holds just the system default entry.
  CameraSelectionPill pill(longName, {}, [&](std::optional<QString> id) { chosen = id; });
  EXPECT_EQ(pill.height(), 44);
  const QString shown = pill.shownLabel();
  EXPECT_NE(shown, longName);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Câmera"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("4K)"))) << shown.toStdString();  // cut in the middle
  ASSERT_TRUE(pill.menu());
  ASSERT_EQ(pill.menu()->actions().size(), 1);
  EXPECT_EQ(pill.menu()->actions()[0]->text(), QStringLiteral("Padrão do sistema"));
  pill.menu()->actions()[0]->trigger();
  EXPECT_FALSE(chosen);
}

// With autofocus the field takes the focus about half a second after it is
// shown, once; without it never does by itself.
TEST(OnboardingControls, FieldAutofocusAfterAboutHalfASecond) {
  // The window owns the layout and, through addWidget, both fields, so nothing is deleted by hand.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* plain = new PillTextField(QStringLiteral("Nome"), false, false, [] {});
  auto* focused = new PillTextField(QStringLiteral("Senha"), true, true, [] {});
  layout->addWidget(plain);
  layout->addWidget(focused);
  EXPECT_EQ(focused->height(), 40);
  window.show();
  QElapsedTimer shown;
  // Started after show(), so the measured time may fall a little short of the real delay; the 400
  // ms bound leaves room for that.
  shown.start();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return focused->autofocused(); }, 10000));
  EXPECT_GE(shown.elapsed(), 400);
  // Checked once the other field has taken its focus, so this one has had the same time to do so.
  EXPECT_FALSE(plain->autofocused());
}
