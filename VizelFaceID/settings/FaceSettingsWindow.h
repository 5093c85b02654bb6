#pragma once
// The face-unlock settings window: a fixed 500 x 620 window with a scrolling
// page, a header band (the page's refresh action and the session button) and
// a floating tab bar; two-finger horizontal swipes move between tabs. Every
// page is a FacePageModel drawn by FacePageView.

#include "VizelFaceID/settings/FaceSettingsKit.h"
#include "VizelFaceID/settings/FaceSettingsPages.h"
#include "VizelFaceID/settings/SettingsMetrics.h"
#include "core/shell/FrameTicker.h"
#include "core/shell/Motion.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QPalette>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace vizel {

// Draws one page's form; updates its controls in place while the form keeps
// its shape, rebuilds them when it changes, and cross-fades between states.
class FacePageView : public QWidget {
 public:
  FacePageView(FacePageModel& model, bool dark, QWidget* parent = nullptr);
  void refresh();
  FacePageModel& model() { return model_; }
  const FacePageForm& form() const { return form_; }
  // Room above a page for the header and below it for the tab bar.
  static constexpr int pageTopMargin = 56;
  static constexpr int pageBottomMargin = 84;
  // A page that is one hosted widget (the lab) fills the page's area.
  static bool isHostedPage(const FacePageForm& form);

 private:
  void rebuild();
  QPalette hostedPalette() const;
  QWidget* buildBlock(std::size_t index);
  QWidget* buildRow(std::size_t block, std::size_t row, QWidget* parent);
  QString signature(const FacePageForm& form) const;
  void askConfirmation();
  const FaceRow& rowAt(std::size_t b, std::size_t r) const { return form_.blocks[b].rows[r]; }

  FacePageModel& model_;
  const SettingsPalette& palette_;
  FacePageForm form_;
  QString signature_;
  std::vector<std::function<void()>> updaters_;
  QGraphicsOpacityEffect* fade_ = nullptr;
  bool asking_ = false;
};

// The floating bar of tabs. Changing the selection runs one spring: the items
// resize, the pill glides to the new tab, the new title is revealed (fading
// in, sharpening from a 4-point blur, sliding 10 points into place) while the
// old one is hidden the same way. Time comes from the window's clock; the
// bar repaints only while the spring moves.
class FaceSettingsTabBar : public QWidget {
 public:
  FaceSettingsTabBar(bool dark, zazur::Clock& clock, QWidget* parent = nullptr);
  void setTabs(std::vector<SettingsTab> tabs, SettingsTab selection);
  std::function<void(SettingsTab)> onSelect;
  // The bar came to rest at its new width.
  std::function<void()> onSettled;
  QSize sizeHint() const override;
  // The resting item rectangles, for tests and the window.
  QRectF itemRect(SettingsTab tab) const;
  // How far a tab's title is revealed now (0 hidden, 1 shown).
  double titleReveal(SettingsTab tab) const;
  // The pill behind the selected tab, where it is now.
  QRectF pillRect() const;
  bool isAnimating() const { return ticker_.isTicking(); }
  // Ends a running change at once (a closed window opens at rest).
  void settle();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  struct Item {
    SettingsTab tab;
    QRectF rect;
    double reveal;
  };
  std::vector<Item> restingItems() const;
  std::vector<Item> itemsAt(double now) const;
  double barWidth(const std::vector<Item>& items) const;
  QRectF pillAt(double now) const;
  void paintTitle(QPainter& p, const QRectF& item, SettingsTab tab, double reveal);

  const SettingsPalette& palette_;
  std::vector<SettingsTab> tabs_;
  SettingsTab selection_ = SettingsTab::general;
  std::vector<Item> from_;
  QRectF fromPill_;
  zazur::AnimatedScalar progress_{1};
  zazur::FrameTicker ticker_;
};

class SessionLockButton : public QAbstractButton {
 public:
  SessionLockButton(FaceCredentials& credentials, bool dark, QWidget* parent = nullptr);
  SessionButtonState state() const { return SessionButtonState::of(credentials_.isSessionUnlocked(), isUnlocking_); }
  void toggleSession();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  FaceCredentials& credentials_;
  const SettingsPalette& palette_;
  bool isUnlocking_ = false;
  zazur::Subscription session_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class FaceSettingsWindow : public QWidget {
 public:
  static constexpr int windowWidth = 500;
  static constexpr int windowHeight = 620;

  // `dark`: the appearance; absent follows the desktop's palette, also when
  // it changes while the window is open.
  explicit FaceSettingsWindow(FaceSettingsEnvironment& environment, std::optional<bool> dark = std::nullopt,
                              zazur::Clock& clock = zazur::Clock::system(), QWidget* parent = nullptr);
  ~FaceSettingsWindow() override;

  SettingsTab selection() const { return selection_; }
  void select(SettingsTab tab);
  // A trackpad scroll; returns whether it moved to another tab.
  bool handleSwipe(bool began, double dx, double dy, bool precise = true, std::optional<double> now = std::nullopt);
  FaceSettingsEnvironment& environment() { return env_; }
  FacePageModel* page() { return page_.get(); }
  FacePageView* pageView() { return view_; }
  FaceSettingsTabBar* tabBar() { return tabBar_; }
  SessionLockButton* sessionButton() { return session_; }
  QAbstractButton* refreshButton() { return refresh_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void hideEvent(QHideEvent*) override;
  void showEvent(QShowEvent*) override;
  void changeEvent(QEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildPage();
  void buildChrome();
  void followAppearance();
  void updateChrome();
  void layoutChrome();

  FaceSettingsEnvironment& env_;
  std::optional<bool> forcedDark_;
  bool dark_;
  zazur::Clock& clock_;
  const SettingsPalette* palette_;
  SettingsTab selection_ = SettingsTab::general;
  std::unique_ptr<FacePageModel> page_;
  QScrollArea* scroll_ = nullptr;
  FacePageView* view_ = nullptr;
  QWidget* headerBand_ = nullptr;
  SessionLockButton* session_ = nullptr;
  QAbstractButton* refresh_ = nullptr;
  FaceSettingsTabBar* tabBar_ = nullptr;
  TabSwipeRecognizer swipe_;
  zazur::Subscription revealed_, sessionWatch_, onboarding_;
};

}  // namespace vizel
