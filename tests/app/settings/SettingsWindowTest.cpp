// The settings window's shell: the pane catalogue, the search rule, the
// sidebar, the selection and query across closing, and the renderer.

#include "Zazur/launch/SymbolLabel.h"
#include "Zazur/notch/design/Formatters.h"
#include "Zazur/settings/AccessoryStylePreview.h"
#include "Zazur/settings/AccountPicture.h"
#include "Zazur/settings/PaneFormView.h"
#include "Zazur/settings/PaneModels.h"
#include "Zazur/settings/SettingsView.h"
#include "Zazur/shell/StatusItemController.h"
#include "app/settings/OpenSettingsWindow.h"
#include "app/settings/SettingsFixture.h"
#include "support/TempHome.h"
#include "platform/StatusBar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QSlider>
#include <QWheelEvent>
#include <QLayout>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace zazur;

namespace {

QStringList panesOf(const std::vector<SettingsPaneGroup>& groups) {
  QStringList out;
  for (const auto& g : groups)
    for (SettingsPane p : g.panes) out << SettingsPanes::rawValue(p);
  return out;
}

}  // namespace

TEST(SettingsPaneTest, CatalogueAndGroups) {
  EXPECT_EQ(SettingsPanes::all().size(), 13u);
  for (SettingsPane p : SettingsPanes::all()) EXPECT_EQ(SettingsPanes::fromRawValue(SettingsPanes::rawValue(p)), p);
  EXPECT_EQ(SettingsPanes::fromRawValue("iPhone"), SettingsPane::iPhone);
  EXPECT_EQ(SettingsPanes::fromRawValue("iphone"), std::nullopt);
  EXPECT_EQ(SettingsPanes::keywords(SettingsPane::lockScreen).size(), 44);

  const auto groups = SettingsPanes::groups(false);
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0].title, std::nullopt);
  EXPECT_EQ(groups[1].title, QStringLiteral("Música"));
  EXPECT_EQ(panesOf(groups), (QStringList{"general", "media", "lockScreen", "equalizer", "sensory", "battery", "focus",
                                          "weather", "aiUsage", "accessories", "iPhone", "updates"}));
  EXPECT_EQ(SettingsPanes::groups(true)[3].panes, (std::vector{SettingsPane::iPhone, SettingsPane::faceID}));
}

TEST(SettingsPaneTest, SearchRule) {
  struct Case {
    QString query;
    bool camera;
    QStringList panes;
  };
  const QStringList all{"general", "media", "lockScreen", "equalizer", "sensory", "battery", "focus",
                        "weather", "aiUsage", "accessories", "iPhone", "updates"};
  const std::vector<Case> cases{
      {"", false, all},
      {" \t ", false, all},
      {"MUSICA", false, {"media", "weather"}},
      {"musica", false, {"media", "weather"}},
      {"Mídia", false, {"media"}},
      {"eq", false, {"equalizer"}},
      {"foco", false, {"lockScreen", "focus", "accessories"}},
      {"duração", false, {"sensory", "battery", "accessories"}},
      {"  duracao\t", false, {"sensory", "battery", "accessories"}},
      {"xyz", false, {}},
      {"rosto", false, {}},
      {"rosto", true, {"faceID"}},
      {"tela cheia", false, {"general"}},
      {"cheia tela", false, {}},
      {"eq\n", false, {}},  // line breaks are not trimmed
  };
  for (const auto& c : cases)
    EXPECT_EQ(panesOf(SettingsPanes::filteredGroups(c.query, c.camera)), c.panes) << c.query.toStdString();
}

TEST(SettingsPaneTest, OverlaySymbolsAndDurationRow) {
  for (OverlayKind kind : allCases<OverlayKind>()) EXPECT_FALSE(symbolName(kind).isEmpty());
  test::SettingsFixture f;
  double stored = 0;
  FormRow row = durationRow(2.0, [&](double v) { stored = v; });
  EXPECT_EQ(row.valueText, "2.0 s");
  EXPECT_EQ(row.minimum, 1);
  EXPECT_EQ(row.maximum, 6);
  for (auto [in, out] : std::vector<std::pair<double, double>>{{0.2, 1.0}, {9, 6.0}, {2.2, 2.0}, {2.3, 2.5}}) {
    row.onSlide(in);
    EXPECT_DOUBLE_EQ(stored, out) << in;
  }
}

TEST(SettingsPaneTest, NumbersNeverShowNegativeZero) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{"%+.0f pt", -0.0, "+0 pt"},
                                         {"%+.0f pt", -0.4, "+0 pt"},
                                         {"%+.0f pt", -3, "-3 pt"},
                                         {"%+.0f pt", 24, "+24 pt"},
                                         {"%+.1f s", -0.0, "+0.0 s"},
                                         {"%+.1f s", -0.04, "+0.0 s"},
                                         {"%+.1f s", -1.5, "-1.5 s"},
                                         {"%.1f s", -0.0, "0.0 s"},
                                         {"%+.0f dB", -2, "-2 dB"}})
    EXPECT_EQ(formatNumber(c.format, c.value), QString::fromUtf8(c.text)) << c.format << " " << c.value;
  EXPECT_EQ(Formatters::degrees(-0.4), QStringLiteral("0°"));
  EXPECT_EQ(Formatters::degrees(-0.0), QStringLiteral("0°"));
}

class SettingsViewTest : public ::testing::Test {
 protected:
  test::SettingsFixture f;
  SettingsNavigation navigation;
};

TEST_F(SettingsViewTest, SidebarFollowsTheQuery) {
  SettingsView view(f.services(), navigation);
  EXPECT_EQ(view.sidebarRows().first(), "Geral");
  EXPECT_TRUE(view.sidebarRows().contains("Música"));
  EXPECT_FALSE(view.sidebarRows().contains("Face ID"));

  view.setQuery(QStringLiteral("duração"));
  EXPECT_EQ(view.sidebarRows(), (QStringList{"Notch", "Volume e brilho", "Bateria", "Acessórios"}));
  view.setQuery(QStringLiteral("xyz"));
  EXPECT_EQ(view.sidebarRows(), QStringList{"Nenhum resultado"});
  // The detail stays on the selected pane whatever the search hides.
  EXPECT_EQ(view.shownPane(), SettingsPane::general);

  f.cameraAvailable = true;
  view.setQuery(QStringLiteral("rosto"));
  EXPECT_EQ(view.sidebarRows(), (QStringList{"Extras", "Face ID"}));
}

TEST_F(SettingsViewTest, SelectionAndQuerySurviveClosingTheWindow) {
  test::OpenSettingsWindow open(f);
  StatusItemController& controller = open.controller;
  SettingsView* view = open.view;
  ASSERT_NE(view, nullptr);
  view->setQuery(QStringLiteral("bateria"));
  view->select(SettingsPane::battery);
  EXPECT_EQ(view->shownPane(), SettingsPane::battery);
  controller.settingsWindow()->close();
  controller.showSettings();
  EXPECT_EQ(view->query(), "bateria");
  EXPECT_EQ(controller.settingsNavigation().selection(), SettingsPane::battery);
  EXPECT_EQ(view->shownPane(), SettingsPane::battery);
  EXPECT_EQ(view->sidebarRows(), (QStringList{"Notch", "Bateria"}));

  navigation.selection = std::nullopt;
  SettingsView fresh(f.services(), navigation);
  EXPECT_EQ(fresh.shownPane(), SettingsPane::general);
}

TEST_F(SettingsViewTest, AIUsagePaneIsHostedThroughItsFactory) {
  SettingsServices services = f.services();
  QWidget* made = nullptr;
  services.aiUsagePane = [&](QWidget* parent) { return made = new QWidget(parent); };
  SettingsView view(services, navigation);
  view.select(SettingsPane::aiUsage);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(view.paneView()->isAncestorOf(made));
  SettingsView empty(f.services(), navigation);
  EXPECT_NE(empty.paneView(), nullptr);  // an empty pane without a factory
}

TEST_F(SettingsViewTest, RendererUpdatesInPlaceAndRebuildsWhenRowsChange) {
  PaneFormView view(std::make_unique<MediaPaneModel>(f.settings));
  view.resize(600, 800);
  view.show();
  const int builds = view.rebuildCount();
  auto toggles = view.findChildren<SwitchButton*>();
  ASSERT_FALSE(toggles.isEmpty());
  f.settings.tintControls = true;  // a value: widgets updated in place
  QApplication::processEvents();
  EXPECT_EQ(view.rebuildCount(), builds);
  EXPECT_TRUE(view.form().row("Cor da capa nos controles")->isOn);

  f.settings.leftButton = PlayerLeftButton::shuffle;  // a row goes away
  QApplication::processEvents();
  EXPECT_EQ(view.rebuildCount(), builds + 1);
  EXPECT_EQ(view.form().row("Coração na cor da música"), nullptr);

  // A click on the drawn switch writes the store; the sections below the
  // first screenful follow the first frame and show the current values.
  PaneFormView lock(std::make_unique<LockScreenPaneModel>(f.services()));
  lock.show();
  EXPECT_FALSE(lock.isComplete());
  f.settings.lockSoundsEnabled = false;
  ASSERT_TRUE(test::waitUntil([&] { return lock.isComplete(); }, 30'000));
  SwitchButton* lockSound = nullptr;
  for (SwitchButton* b : lock.findChildren<SwitchButton*>())
    if (b->accessibleName() == QStringLiteral("Som ao bloquear")) lockSound = b;
  ASSERT_NE(lockSound, nullptr);
  EXPECT_FALSE(lockSound->isChecked());
  auto switches = lock.findChildren<SwitchButton*>();
  ASSERT_FALSE(switches.isEmpty());
  switches.first()->click();
  EXPECT_FALSE(f.settings.systemLockScreenWidgetsEnabled());
}

TEST_F(SettingsViewTest, AnActionThatRunsTheEventLoopSurvivesARebuild) {
  // The folder dialog is modal: while it runs, a change of the store rebuilds
  // the form whose button started it.
  SettingsServices services = f.services();
  services.chooseFolder = [this](const QString&) -> std::optional<QString> {
    f.settings.catchEnabled = true;  // adds the status row: a rebuild
    QApplication::processEvents();
    QApplication::processEvents();
    return QStringLiteral("/srv/recebidos");
  };
  PaneFormView view(std::make_unique<CatchPaneModel>(services));
  view.show();
  const int builds = view.rebuildCount();
  QPushButton* change = nullptr;
  for (QPushButton* b : view.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Alterar…")) change = b;
  ASSERT_NE(change, nullptr);
  change->click();
  EXPECT_EQ(f.settings.catchSaveFolder(), "/srv/recebidos");
  EXPECT_GT(view.rebuildCount(), builds);
}

// "Remover" on a phone far down the iPhone pane changes its row (a rebuild):
// the pane stays where the user had scrolled to.
TEST_F(SettingsViewTest, ARebuildKeepsWhereThePaneWasScrolledTo) {
  QList<CatchDevice> phones;
  for (int i = 0; i < 12; ++i)
    phones << CatchDevice{QString::number(i), QStringLiteral("iPhone %1").arg(i), f.clock.now().addDays(-1), false};
  f.receiver->devices = phones;
  PaneFormView view(std::make_unique<CatchPaneModel>(f.services()));
  view.resize(600, 400);
  view.show();
  ASSERT_TRUE(test::waitUntil([&] { return view.isComplete(); }, 30'000));
  QApplication::processEvents();
  QPushButton* remove = nullptr;
  for (QPushButton* b : view.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Remover")) remove = b;  // the last phone's
  ASSERT_NE(remove, nullptr);
  view.ensureWidgetVisible(remove);
  const int scrolled = view.verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  const int builds = view.rebuildCount();
  remove->click();
  QApplication::processEvents();
  EXPECT_TRUE(f.receiver->devices().last().isBlocked);
  EXPECT_GT(view.rebuildCount(), builds);
  EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
  QApplication::processEvents();
  EXPECT_EQ(view.verticalScrollBar()->value(), scrolled) << "and after the layout has run";
}

TEST(AccountPictureTest, HomePictureAndPasswdName) {
  EXPECT_EQ(AccountPicture::fullNameFromGecos("Ana Souza,Sala 3,,"), "Ana Souza");
  EXPECT_EQ(AccountPicture::fullNameFromGecos(""), "");
  QTemporaryDir home;
  EXPECT_TRUE(AccountPicture::fromHome(home.path()).picture.isNull());  // the placeholder then
  QFile(home.filePath(".face")).open(QIODevice::WriteOnly);             // not an image
  EXPECT_TRUE(AccountPicture::fromHome(home.path()).picture.isNull());
  QImage face(64, 64, QImage::Format_RGB32);
  face.fill(Qt::red);
  ASSERT_TRUE(face.save(home.filePath(".face"), "PNG"));
  const AccountInfo info = AccountPicture::fromHome(home.path());
  EXPECT_EQ(info.picture.size(), QSize(64, 64));
  EXPECT_FALSE(info.shortName.isEmpty());
  EXPECT_EQ(AccountInfo({}, "", "ana").displayName(), "ana");
}

// The general pane of the application reads the account off the GUI thread:
// the names at once, the picture (kept small) once the reading lands.
TEST(AccountPictureTest, ReadOffTheGUIThreadAndKeptSmall) {
  QTemporaryDir home;
  QImage face(900, 600, QImage::Format_RGB32);
  face.fill(Qt::blue);
  ASSERT_TRUE(face.save(home.filePath(".face"), "PNG"));
  const QByteArray was = qgetenv("HOME");
  qputenv("HOME", home.path().toUtf8());
  EXPECT_FALSE(AccountPicture::shared().value().shortName.isEmpty());
  AccountPicture::read();
  AccountPicture::read();  // one reading at a time
  const bool landed = test::waitUntil([] { return !AccountPicture::shared().value().picture.isNull(); }, 30'000);
  qputenv("HOME", was);
  ASSERT_TRUE(landed);
  const QImage picture = AccountPicture::shared().value().picture;
  EXPECT_EQ(std::min(picture.width(), picture.height()), AccountPicture::pictureSide);
  EXPECT_LE(std::max(picture.width(), picture.height()), 2 * AccountPicture::pictureSide);
}

namespace {

// The widget as a frame at twice the pixels draws it.
QImage drawn(QWidget& w) {
  QImage image(w.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  QPainter p(&image);
  w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

template <class W, class Set>
std::unique_ptr<W> shown(QSize size, Set set) {
  auto w = std::make_unique<W>();
  w->setAttribute(Qt::WA_DontShowOnScreen);
  w->resize(size);
  set(*w);
  w->show();
  return w;
}

}  // namespace

// Switches, scroll bars and sidebar rows keep what they drew: after a change
// of state each shows what a part drawn afresh in that state shows.
TEST_F(SettingsViewTest, DrawnPartsFollowTheirState) {
  auto off = shown<SwitchButton>({38, 22}, [](SwitchButton&) {});
  const QImage wasOff = drawn(*off);
  off->setChecked(true);
  EXPECT_NE(drawn(*off), wasOff);
  EXPECT_EQ(drawn(*off), drawn(*shown<SwitchButton>({38, 22}, [](SwitchButton& s) { s.setChecked(true); })));
  QPalette accent = off->palette();
  accent.setColor(QPalette::Highlight, QColor(200, 30, 90));
  const QImage before = drawn(*off);
  off->setPalette(accent);
  EXPECT_NE(drawn(*off), before);

  const auto bar = [](int value) {
    return shown<FormScrollBar>({14, 200}, [value](FormScrollBar& b) {
      b.setRange(0, 100);
      b.setPageStep(10);
      b.setValue(value);
    });
  };
  auto scrolled = bar(0);
  const QImage atTop = drawn(*scrolled);
  scrolled->setValue(60);
  EXPECT_NE(drawn(*scrolled), atTop);
  EXPECT_EQ(drawn(*scrolled), drawn(*bar(60)));
  // Bars share what they drew by state and colours: another palette draws
  // anew, and a bar in the first palette still finds its own.
  auto dark = bar(60);
  QPalette night = dark->palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
    night.setColor(role, QColor(30, 30, 34));
  dark->setPalette(night);
  const QImage darkBar = drawn(*dark);
  EXPECT_NE(darkBar, drawn(*scrolled));
  EXPECT_EQ(drawn(*bar(60)), drawn(*scrolled));

  auto symbol = std::make_unique<SymbolLabel>(QStringLiteral("gearshape.fill"), 13, Qt::black);
  symbol->setAttribute(Qt::WA_DontShowOnScreen);
  symbol->show();
  const QImage gear = drawn(*symbol);
  symbol->setSymbol(QStringLiteral("bolt.fill"), Qt::black);
  EXPECT_NE(drawn(*symbol), gear);
  symbol->setSymbol(QStringLiteral("gearshape.fill"), Qt::red);
  EXPECT_NE(drawn(*symbol), gear);

  const auto window = [this](SettingsPane pane) {
    auto nav = std::make_shared<SettingsNavigation>();
    nav->selection = pane;
    auto view = std::make_unique<SettingsView>(f.services(), *nav);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(860, 640);
    view->show();
    return std::pair(std::move(view), nav);
  };
  const auto sidebar = [](SettingsView& v) { return drawn(*v.findChild<QWidget*>(QStringLiteral("settingsSidebar"))); };
  auto [view, nav] = window(SettingsPane::general);
  const QImage onGeneral = sidebar(*view);
  view->select(SettingsPane::media);
  QApplication::processEvents();
  EXPECT_NE(sidebar(*view), onGeneral);
  auto [fresh, freshNav] = window(SettingsPane::media);
  EXPECT_EQ(sidebar(*view), sidebar(*fresh));
}

// A pane hidden while the appearance changes is built again in the new
// colours when it is shown, not while it is out of sight; a palette with the
// same colours builds nothing.
TEST_F(SettingsViewTest, HiddenPanesTakeANewPaletteAsTheyShow) {
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  auto* view = new PaneFormView(std::make_unique<MediaPaneModel>(f.settings), &window);
  window.resize(600, 600);
  window.show();
  view->hide();
  const int builds = view->rebuildCount();
  QPalette dark = window.palette();
  dark.setColor(QPalette::Window, QColor(30, 30, 34));
  dark.setColor(QPalette::Base, QColor(44, 44, 48));
  dark.setColor(QPalette::WindowText, Qt::white);
  window.setPalette(dark);
  QApplication::processEvents();
  EXPECT_EQ(view->rebuildCount(), builds);
  view->show();
  EXPECT_EQ(view->rebuildCount(), builds + 1);
  window.setPalette(dark);
  QPalette same = dark;
  same.setColor(QPalette::ToolTipBase, Qt::yellow);  // no colour the rows are built in
  window.setPalette(same);
  EXPECT_EQ(view->rebuildCount(), builds + 1);
}

// A card paints its whole place on the pane's content (which then leaves it
// alone): the pane looks just as when the content fills it and the card is
// drawn over, enabled and disabled, light and dark, at one and two pixels a
// point.
TEST_F(SettingsViewTest, CardsPaintTheirPlaceAsTheContentWouldUnderThem) {
  for (bool dark : {false, true}) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    if (dark) {
      QPalette night = window.palette();
      night.setColor(QPalette::Window, QColor(30, 30, 34));
      night.setColor(QPalette::Base, QColor(44, 44, 48));
      night.setColor(QPalette::WindowText, Qt::white);
      window.setPalette(night);
    }
    f.settings.eqEnabled = dark;  // its lower sections disabled in the light
    auto* view = new PaneFormView(std::make_unique<EqualizerPaneModel>(f.services()), &window);
    window.resize(620, 900);
    view->resize(620, 900);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return view->isComplete(); }));
    QApplication::processEvents();
    std::vector<QWidget*> cards;
    for (QWidget* w : view->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->testAttribute(Qt::WA_OpaquePaintEvent) && w->isVisible()) cards.push_back(w);
    ASSERT_GE(cards.size(), 3u);
    for (int ratio : {1, 2}) {
      const auto frame = [&] {
        QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        window.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
      };
      const QImage opaque = frame();
      for (QWidget* card : cards) card->setAttribute(Qt::WA_OpaquePaintEvent, false);
      const QImage over = frame();
      for (QWidget* card : cards) card->setAttribute(Qt::WA_OpaquePaintEvent, true);
      EXPECT_TRUE(opaque == over) << "dark " << dark << " at " << ratio;
    }
  }
}

// The window's first pane is built once, in the palette the window has as it
// is first shown (an appearance given before showing builds nothing twice).
TEST_F(SettingsViewTest, TheFirstPaneIsBuiltOnceInTheWindowsPalette) {
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  auto* view = new SettingsView(f.services(), navigation, &window);
  QPalette dark = window.palette();
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(44, 44, 48));
  window.setPalette(dark);
  window.resize(860, 640);
  view->resize(860, 640);
  window.show();
  auto* form = dynamic_cast<PaneFormView*>(view->paneView());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->rebuildCount(), 1);
}

// Tiles widened with the window narrow again with it.
TEST(AccessoryStyleTilesTest, NarrowAgainAfterWidening) {
  test::SettingsFixture f;
  AccessoryStyleTiles tiles(f.settings);
  tiles.setAttribute(Qt::WA_DontShowOnScreen);
  tiles.resize(700, 160);
  tiles.show();
  QApplication::processEvents();
  const int wide = tiles.preview(AccessoryAlertStyle::beside)->width();
  EXPECT_LT(tiles.minimumSizeHint().width(), 400);
  tiles.resize(420, 160);
  QApplication::processEvents();
  EXPECT_LT(tiles.preview(AccessoryAlertStyle::beside)->width(), wide);
  EXPECT_LT(tiles.minimumSizeHint().width(), 400);
}

// A long pane: the rows of its first screenful are built with it (its first
// section's card only down to the fold), the rest after its first frame, a
// slice at a time, in reading order (so Tab goes down the pane as before),
// the card growing as its rows come. A wheel turned before that still
// scrolls as far as it asks; either way the whole pane ends up built, in the
// scroll range, and looking as it does built at once.
TEST_F(SettingsViewTest, RowsBelowTheFirstScreenfulFollowInReadingOrder) {
  const auto lockScreen = [&] {
    return std::make_unique<PaneFormView>(std::make_unique<LockScreenPaneModel>(f.services()), nullptr, QSize(600, 400));
  };
  auto sliced = lockScreen();
  const PaneForm& form = sliced->form();
  const std::size_t all = [&] {
    std::size_t n = 0;
    for (const FormSection& s : form.sections) n += s.rows.size();
    return n;
  }();
  const std::size_t first = sliced->builtRows();
  EXPECT_GT(first, 3u);
  EXPECT_LT(first, form.sections[0].rows.size()) << "its first section reaches far below 400 pixels";
  sliced->resize(600, 400);
  sliced->show();
  // The rows come a slice at a time, the content growing with each.
  std::size_t seen = first;
  int steps = 0, tallest = 0;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        if (sliced->builtRows() < seen) ADD_FAILURE() << "rows went away";
        if (sliced->builtRows() > seen) {
          seen = sliced->builtRows();
          ++steps;
          EXPECT_GE(sliced->widget()->height(), tallest);
          tallest = sliced->widget()->height();
        }
        return sliced->isComplete();
      },
      30'000));
  EXPECT_GE(steps, 1);
  EXPECT_EQ(sliced->builtRows(), all);

  // Six notches of the wheel at once, before anything else is built.
  auto wheeled = lockScreen();
  wheeled->resize(600, 400);
  wheeled->show();
  QWheelEvent wheel(QPointF(300, 200), wheeled->mapToGlobal(QPointF(300, 200)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  for (int i = 0; i < 6; ++i) QApplication::sendEvent(wheeled->viewport(), &wheel);
  EXPECT_EQ(wheeled->verticalScrollBar()->value(), 6 * 3 * wheeled->verticalScrollBar()->singleStep());
  ASSERT_TRUE(test::waitUntil([&] { return wheeled->isComplete(); }, 30'000));
  EXPECT_EQ(wheeled->builtRows(), all);
  QApplication::processEvents();

  for (PaneFormView* view : {sliced.get(), wheeled.get()}) {
    // Its whole height scrolls.
    QWidget* content = view->widget();
    EXPECT_EQ(view->verticalScrollBar()->maximum(),
              content->heightForWidth(view->viewport()->width()) - view->viewport()->height());
    // The focus chain follows the rows from top to bottom.
    QStringList order;
    QWidget* w = view->nextInFocusChain();
    for (int i = 0; i < 400 && w != view; ++i, w = w->nextInFocusChain())
      if (auto* toggle = dynamic_cast<SwitchButton*>(w)) order << toggle->accessibleName();
    QStringList expected;
    for (const FormSection& s : view->form().sections)
      for (const FormRow& r : s.rows)
        if (r.kind == FormRow::Kind::toggle) expected << r.label;
    EXPECT_EQ(order, expected);
  }
  // The card that grew row by row is the card built at once: its corners,
  // separators and spacing, at the top and at the bottom.
  EXPECT_EQ(sliced->widget()->height(), wheeled->widget()->height());
  for (const bool bottom : {false, true}) {
    for (PaneFormView* view : {sliced.get(), wheeled.get()})
      view->verticalScrollBar()->setValue(bottom ? view->verticalScrollBar()->maximum() : 0);
    QApplication::processEvents();
    EXPECT_EQ(sliced->grab().toImage(), wheeled->grab().toImage()) << (bottom ? "at the bottom" : "at the top");
  }
}

// The style tiles are buttons: Tab goes from one to the next, Space and
// Enter store the tile's style, and assistive technology reads the stored
// style's tile as checked (told when that changes), the others not.
std::vector<QString>* tileChanges = nullptr;
void recordTileChange(QAccessibleEvent* event) {
  if (tileChanges && event->type() == QAccessible::StateChanged && event->accessibleInterface() &&
      static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked)
    tileChanges->push_back(event->accessibleInterface()->text(QAccessible::Name));
}

TEST(AccessoryStyleTilesTest, KeyboardAndAccessibility) {
  test::SettingsFixture f;
  f.settings.accessoryAlertStyle = AccessoryAlertStyle::beside;
  AccessoryStyleTiles tiles(f.settings);
  tiles.resize(600, 160);
  tiles.show();
  tiles.activateWindow();
  ASSERT_TRUE(test::waitUntil([&] { return tiles.isActiveWindow(); }));
  QAbstractButton* beside = tiles.tile(AccessoryAlertStyle::beside);
  QAbstractButton* spotlight = tiles.tile(AccessoryAlertStyle::spotlight);
  QAbstractButton* compact = tiles.tile(AccessoryAlertStyle::compact);
  const auto checked = [](QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a && a->state().checkable && a->state().checked;
  };
  ASSERT_NE(QAccessible::queryAccessibleInterface(compact), nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(compact)->text(QAccessible::Name), QStringLiteral("Estilo Compacto"));
  EXPECT_TRUE(checked(beside));
  EXPECT_FALSE(checked(spotlight));
  EXPECT_FALSE(checked(compact));

  beside->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(test::waitUntil([&] { return beside->hasFocus(); }));
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(beside, &tab);
  ASSERT_TRUE(spotlight->hasFocus());
  QApplication::sendEvent(spotlight, &tab);
  ASSERT_TRUE(compact->hasFocus());

  std::vector<QString> changes;
  tileChanges = &changes;
  QAccessible::installUpdateHandler(recordTileChange);
  QAccessible::setActive(true);

  const struct {
    QAbstractButton* tile;
    Qt::Key key;
    AccessoryAlertStyle stored;
  } presses[] = {{compact, Qt::Key_Space, AccessoryAlertStyle::compact},
                 {spotlight, Qt::Key_Return, AccessoryAlertStyle::spotlight},
                 {spotlight, Qt::Key_Enter, AccessoryAlertStyle::spotlight},
                 {beside, Qt::Key_Space, AccessoryAlertStyle::beside}};
  for (const auto& press : presses) {
    press.tile->setFocus(Qt::TabFocusReason);
    QKeyEvent down(QEvent::KeyPress, press.key, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent up(QEvent::KeyRelease, press.key, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(press.tile, &down);
    QApplication::sendEvent(press.tile, &up);
    EXPECT_EQ(f.settings.accessoryAlertStyle(), press.stored) << press.key;
    EXPECT_EQ(checked(tiles.tile(press.stored)), true) << press.key;
    for (AccessoryAlertStyle other : allCases<AccessoryAlertStyle>())
      if (other != press.stored) {
        EXPECT_FALSE(checked(tiles.tile(other))) << press.key;
      }
    // Pressing the chosen tile keeps it chosen.
    EXPECT_TRUE(press.tile->isChecked());
  }
  QAccessible::installUpdateHandler(nullptr);
  tileChanges = nullptr;
  if (QAccessible::isActive()) {
    // Each change of style is told for the tile left and the tile chosen;
    // pressing the chosen tile again tells nothing.
    const std::vector<QString> told{"Estilo Ao lado", "Estilo Compacto", "Estilo Destaque", "Estilo Compacto",
                                    "Estilo Ao lado", "Estilo Destaque"};
    EXPECT_EQ(changes, told);
  }
}

namespace {

QImage frameOf(QWidget& view) {
  QApplication::sendPostedEvents();
  return drawn(view);
}

// The title the pane header shows.
QString headerTitle(const QWidget& view) {
  for (const QWidget* w : view.findChildren<QWidget*>())
    if (w->accessibleDescription() == QLatin1String("header")) return w->accessibleName();
  return {};
}

// A window as the status menu shows it, painted once at twice the pixels.
struct ShownSettings {
  ShownSettings(test::SettingsFixture& f, SettingsNavigation& navigation) : view(f.services(), navigation) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(860, 640);
    view.show();
    frameOf(view);
  }
  // Clicks the pane's row, paints the frame that follows, and the first one
  // the pane shows in.
  PaneFormView* click(SettingsPane pane) {
    view.select(pane);
    frameOf(view);
    EXPECT_TRUE(test::waitUntil([&] { return !view.pendingPane(); }, 60'000));
    frameOf(view);
    return dynamic_cast<PaneFormView*>(view.paneView());
  }
  // The frame once the shown pane has all its rows and they are laid out.
  QImage settled(PaneFormView& form) {
    EXPECT_TRUE(test::waitUntil([&] { return form.isComplete(); }));
    test::waitUntil([] { return false; }, 50);
    return frameOf(view);
  }
  std::vector<QWidget*> hiddenPanes() const {
    std::vector<QWidget*> out;
    for (QWidget* w : view.findChildren<QWidget*>())
      if (dynamic_cast<QScrollArea*>(w) && w->parentWidget() && w->parentWidget()->parentWidget() == &view &&
          w->isHidden())
        out.push_back(w);
    return out;
  }
  SettingsView view;
};

}  // namespace

// While the window stands open (and only then) the panes not yet shown are
// built hidden and drawn once ahead of their first visit, a short slice at a
// time; a pane clicked before that is made ready first. A pane made ready
// shows just as one built at once, and its visit builds nothing.
TEST_F(SettingsViewTest, PanesAreMadeReadyWhileTheWindowStandsOpen) {
  f.cameraAvailable = true;
  ShownSettings window(f, navigation);
  SettingsView& view = window.view;
  view.hide();
  QElapsedTimer closed;
  closed.start();
  test::waitUntil([&] { return closed.elapsed() > 700; });
  EXPECT_FALSE(view.isPrepared());
  EXPECT_TRUE(window.hiddenPanes().empty()) << "nothing is made while the window is closed";

  view.show();
  frameOf(view);
  QWidget* first = view.paneView();
  view.select(SettingsPane::accessories);
  frameOf(view);
  // The click shows in the sidebar at once; the pane in view stays until the
  // one clicked is ready, ahead of the others.
  EXPECT_EQ(view.pendingPane(), SettingsPane::accessories);
  EXPECT_EQ(view.shownPane(), SettingsPane::accessories);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(view.findChild<QListWidget*>()->currentItem()->text(), QStringLiteral("Acessórios"));
  EXPECT_EQ(headerTitle(view), QStringLiteral("Geral"));
  ASSERT_TRUE(test::waitUntil([&] { return !view.pendingPane(); }, 60'000));
  EXPECT_FALSE(view.isPrepared()) << "the pane clicked goes first";
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(headerTitle(view), QStringLiteral("Acessórios"));
  auto* clicked = dynamic_cast<PaneFormView*>(view.paneView());
  ASSERT_NE(clicked, nullptr);
  EXPECT_TRUE(clicked->isVisible());
  EXPECT_EQ(clicked->rebuildCount(), 1);
  ASSERT_TRUE(test::waitUntil([&] { return view.isPrepared(); }, 60'000));
  // Every pane of the sidebar (the Face ID pane with it) but the one shown.
  EXPECT_EQ(window.hiddenPanes().size(), SettingsPanes::all().size() - 1);
  for (QWidget* pane : window.hiddenPanes()) {
    if (auto* form = dynamic_cast<PaneFormView*>(pane)) {
      EXPECT_TRUE(form->isComplete());
    }
  }

  // Visited, each shows the pane made ready, as it is.
  for (SettingsPane pane : SettingsPanes::all()) {
    if (pane == SettingsPane::accessories || pane == SettingsPane::aiUsage) continue;
    view.select(pane);
    auto* form = dynamic_cast<PaneFormView*>(view.paneView());
    ASSERT_NE(form, nullptr) << SettingsPanes::rawValue(pane).toStdString();
    EXPECT_EQ(form->rebuildCount(), 1) << SettingsPanes::rawValue(pane).toStdString();
  }
  for (SettingsPane pane : {SettingsPane::iPhone, SettingsPane::equalizer, SettingsPane::lockScreen}) {
    const auto before = window.hiddenPanes();
    view.select(pane);
    QWidget* shown = view.paneView();
    EXPECT_NE(std::find(before.begin(), before.end(), shown), before.end()) << SettingsPanes::rawValue(pane).toStdString();
    EXPECT_EQ(dynamic_cast<PaneFormView*>(shown)->rebuildCount(), 1);
    test::waitUntil([] { return false; }, 50);
    const QImage prepared = frameOf(view);

    SettingsNavigation elsewhere;
    ShownSettings fresh(f, elsewhere);
    PaneFormView* built = fresh.click(pane);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(prepared, fresh.settled(*built)) << SettingsPanes::rawValue(pane).toStdString();
  }
}

// A pane clicked before it is ready follows the clicks: another click moves
// the work to the new pane, one back on the pane in view leaves it there, a
// caller asking for its view has it built at once, and a window closed
// before the pane showed opens on it. A pane the sidebar does
// not list (the Face ID pane without a camera) is made ready as well.
TEST_F(SettingsViewTest, APaneClickedBeforeItIsReadyFollowsTheClicks) {
  ShownSettings window(f, navigation);
  SettingsView& view = window.view;
  QWidget* general = view.paneView();

  view.select(SettingsPane::iPhone);
  view.select(SettingsPane::equalizer);
  EXPECT_EQ(view.pendingPane(), SettingsPane::equalizer);
  view.select(SettingsPane::general);
  EXPECT_EQ(view.pendingPane(), std::nullopt);
  EXPECT_EQ(view.shownPane(), SettingsPane::general);
  EXPECT_EQ(view.findChild<QListWidget*>()->currentItem()->text(), QStringLiteral("Geral"));
  EXPECT_EQ(view.paneView(), general);

  // Asked for its view, the pane clicked is built and shown at once.
  view.select(SettingsPane::battery);
  ASSERT_EQ(view.pendingPane(), SettingsPane::battery);
  QWidget* battery = view.paneView();
  EXPECT_NE(battery, general);
  EXPECT_TRUE(battery->isVisible());
  EXPECT_FALSE(general->isVisible());
  EXPECT_EQ(view.pendingPane(), std::nullopt);
  EXPECT_EQ(headerTitle(view), SettingsPanes::title(SettingsPane::battery));
  view.select(SettingsPane::general);
  EXPECT_EQ(view.paneView(), general);

  view.select(SettingsPane::faceID);
  ASSERT_EQ(view.pendingPane(), SettingsPane::faceID);
  ASSERT_TRUE(test::waitUntil([&] { return !view.pendingPane(); }, 60'000));
  EXPECT_EQ(headerTitle(view), SettingsPanes::title(SettingsPane::faceID));
  EXPECT_TRUE(view.paneView()->isVisible());

  view.select(SettingsPane::lockScreen);
  ASSERT_EQ(view.pendingPane(), SettingsPane::lockScreen);
  view.hide();
  view.show();
  EXPECT_EQ(view.pendingPane(), std::nullopt) << "opened again, the window shows the pane chosen";
  EXPECT_EQ(headerTitle(view), SettingsPanes::title(SettingsPane::lockScreen));
  frameOf(view);
  EXPECT_TRUE(view.paneView()->isVisible());
  EXPECT_EQ(navigation.selection(), SettingsPane::lockScreen);
}

// Closed, the window keeps the panes it showed and lets the others go (it
// is hidden, never destroyed, so what it keeps stays for the process); open
// again, it makes them ready anew.
TEST_F(SettingsViewTest, ClosingLetsGoOfThePanesNeverShown) {
  f.cameraAvailable = true;
  ShownSettings window(f, navigation);
  SettingsView& view = window.view;
  ASSERT_TRUE(test::waitUntil([&] { return view.isPrepared(); }, 60'000));
  view.select(SettingsPane::equalizer);
  QPointer<QWidget> visited = view.paneView();
  view.select(SettingsPane::general);
  std::vector<QPointer<QWidget>> prepared;
  for (QWidget* pane : window.hiddenPanes())
    if (pane != visited) prepared.emplace_back(pane);
  ASSERT_EQ(prepared.size(), SettingsPanes::all().size() - 2);

  view.hide();
  EXPECT_FALSE(view.isPrepared());
  EXPECT_TRUE(std::all_of(prepared.begin(), prepared.end(), [](const QPointer<QWidget>& w) { return !w; }));
  ASSERT_TRUE(visited);
  EXPECT_EQ(window.hiddenPanes(), std::vector<QWidget*>{visited.data()});

  view.show();
  frameOf(view);
  ASSERT_TRUE(test::waitUntil([&] { return view.isPrepared(); }, 60'000));
  EXPECT_EQ(window.hiddenPanes().size(), SettingsPanes::all().size() - 1);
  view.select(SettingsPane::equalizer);
  EXPECT_EQ(view.paneView(), visited.data()) << "a pane shown before is kept as it was";
  EXPECT_EQ(dynamic_cast<PaneFormView*>(view.paneView())->rebuildCount(), 1);
  // Made ready the second time, a pane shows as one built by its click.
  view.select(SettingsPane::lockScreen);
  test::waitUntil([] { return false; }, 50);
  const QImage again = frameOf(view);
  SettingsNavigation elsewhere;
  ShownSettings fresh(f, elsewhere);
  PaneFormView* built = fresh.click(SettingsPane::lockScreen);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(again, fresh.settled(*built));
}

// A pane taller than the window has its scroll bar from its first frame on:
// its rows are laid out once, at the width they keep (nothing in its first
// screen moves or narrows as the rows below come in, a card only grows down
// with them); a short one has none.
TEST_F(SettingsViewTest, ALongPanesFirstFrameHasTheWidthItKeeps) {
  for (const bool opened : {false, true}) {
    for (SettingsPane pane : {SettingsPane::accessories, SettingsPane::lockScreen, SettingsPane::media,
                              SettingsPane::updates}) {
      // Clicked, or the pane the window opens on.
      SCOPED_TRACE(SettingsPanes::rawValue(pane).toStdString() + (opened ? " opened on" : " clicked"));
      SettingsNavigation elsewhere;
      if (opened) elsewhere.selection = pane;
      ShownSettings window(f, elsewhere);
      PaneFormView* form = opened ? dynamic_cast<PaneFormView*>(window.view.paneView()) : window.click(pane);
      ASSERT_NE(form, nullptr);
      const bool bar = form->verticalScrollBar()->isVisible();
      std::vector<std::pair<QPointer<QWidget>, QRect>> placed;
      for (QWidget* w : form->widget()->findChildren<QWidget*>())
        if (w->isVisible()) placed.emplace_back(w, QRect(w->mapTo(form, QPoint()), w->size()));
      window.settled(*form);
      EXPECT_EQ(form->verticalScrollBar()->isVisible(), bar);
      EXPECT_EQ(bar, pane != SettingsPane::updates);
      int moved = 0;
      for (const auto& [w, at] : placed)
        if (w && (w->mapTo(form, QPoint()) != at.topLeft() || w->width() != at.width())) ++moved;
      EXPECT_EQ(moved, 0) << "of " << placed.size();
    }
  }
}
