#pragma once
// The Face Lab tab's host: builds a FaceLabController and its view each time
// the page is shown (after a "Carregando o Face Lab…" placeholder has been
// drawn, the models loading off the GUI thread meanwhile) and, when the page is left, stops the lab camera and drops both, so
// coming back starts a fresh lab. The settings window puts it in its Face
// Lab slot; it can also be shown as a window of its own.

#include "VizelFaceID/lab/FaceLabView.h"

#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;

namespace vizel {

class FaceLabPage : public QWidget {
 public:
  using MakeDependencies = std::function<FaceLabController::Dependencies()>;

  FaceLabPage(MakeDependencies make, FaceLabView::Options options, QWidget* parent = nullptr);
  ~FaceLabPage() override;

  FaceLabController* controller() { return controller_.get(); }
  FaceLabView* view() { return view_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void build();
  void present(FaceLabController::Dependencies deps);
  void tearDown();

  MakeDependencies make_;
  FaceLabView::Options options_;
  QStackedLayout* stack_ = nullptr;
  QWidget* placeholder_ = nullptr;
  std::unique_ptr<FaceLabController> controller_;
  FaceLabView* view_ = nullptr;
  std::shared_ptr<bool> pending_;  // a build waiting for the next turn or the models
};

}  // namespace vizel
