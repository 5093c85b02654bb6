#pragma once
// The content of the settings window: a searchable sidebar of the panes in
// their five groups, and the selected pane under its large header. The
// selection lives in SettingsNavigation (kept by the status item) and the
// search text in the view, which the window keeps while it is closed.

#include "Zazur/settings/SettingsPane.h"
#include "Zazur/settings/SettingsServices.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace zazur {

class FormText;

class PaneModel;

// The pane's symbol on a rounded square of side `size`.
class PaneIcon : public QWidget {
 public:
  PaneIcon(SettingsPane pane, double size, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  static QPixmap pixmap(SettingsPane pane, double size, const QPalette& palette, qreal ratio = 1);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  SettingsPane pane_;
  double size_;
};

// The pane's symbol and title, large.
class PaneHeader : public QWidget {
 public:
  explicit PaneHeader(SettingsPane pane, QWidget* parent = nullptr);
  void setPane(SettingsPane pane);
  SettingsPane pane() const { return pane_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  SettingsPane pane_;
  class SymbolLabel* symbol_ = nullptr;
  FormText* title_ = nullptr;
  QVBoxLayout* holder_ = nullptr;
};

// The pane model behind a pane (none for the AI usage pane, which is a view
// of its own).
std::unique_ptr<PaneModel> makePaneModel(SettingsPane pane, const SettingsServices& services);

class SettingsView : public QWidget {
 public:
  static constexpr QSize minimumContentSize{820, 600};

  SettingsView(SettingsServices services, SettingsNavigation& navigation, QWidget* parent = nullptr);
  ~SettingsView() override;

  // The sidebar as shown now: group titles (empty for the untitled group),
  // each followed by its panes; "Nenhum resultado" when nothing matches.
  QStringList sidebarRows() const;
  QString query() const;
  void setQuery(const QString& query);
  // Selects a pane as a click on its row does.
  void select(SettingsPane pane);
  // The pane selected: the one in view, or the one clicked that shows as
  // soon as it is ready (see isPrepared).
  SettingsPane shownPane() const { return pending_.value_or(shown_); }
  // The pane clicked while the window is open but not yet ready to show: it
  // is made ready in short slices, a frame's work at most each, and shows
  // in a frame of its own a few frames after the click; the pane before it
  // stays in view until then.
  std::optional<SettingsPane> pendingPane() const { return pending_; }
  // The selected pane's view, built at once if it is not yet (the one shown
  // at first is built as the view is first polished for showing).
  QWidget* paneView();
  const SettingsServices& services() const { return services_; }
  // Whether every pane of the sidebar has been made ready: while the window
  // stands open after its first frames, the panes not yet shown are built
  // hidden, laid out where the shown one is and drawn once off screen, a
  // short slice at a time, so that the first visit to each is as quick as
  // a return to it. A pane clicked before it is ready goes first.
  // Closed, the window keeps only the panes it showed: the others are let
  // go and made ready again the next time it stands open.
  bool isPrepared() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // A new palette: the sidebar's selection colours and icons follow it.
  void changeEvent(QEvent* event) override;

 private:
  void colourSidebar();
  void rebuildSidebar();
  // `now`: shown at once, made ready or not.
  void showPane(SettingsPane pane, bool now = false);
  // The pane clicked before it was ready, shown at once.
  void showPending();
  bool isReady(SettingsPane pane) const;
  void hurry(SettingsPane pane);
  void buildShownPane();
  void highlightShownPane();
  void prepareSlice();
  // The panes made ready that were never shown, let go; the preparation
  // begins again as the window is shown.
  void releasePrepared();
  bool prepareStep();
  void prepareSidebarRow(SettingsPane pane, qreal ratio);
  // The ratio the window's frames are painted at.
  qreal preparationRatio() const;
  // `ahead`: made before it is shown, hidden and outside the layout, with
  // none of its rows yet.
  QWidget* makePane(SettingsPane pane, bool ahead = false);

  SettingsServices services_;
  SettingsNavigation& navigation_;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  PaneHeader* header_ = nullptr;
  QVBoxLayout* detail_ = nullptr;
  QWidget* paneView_ = nullptr;  // the one shown, of panes_
  std::map<SettingsPane, QWidget*> panes_;
  SettingsPane shown_ = SettingsPane::general;
  std::optional<SettingsPane> pending_;
  bool updatingList_ = false;
  bool constructing_ = false;
  Subscription selection_;
  struct Preparation;
  std::unique_ptr<Preparation> preparation_;
};

}  // namespace zazur
