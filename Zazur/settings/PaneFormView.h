#pragma once
// Draws a pane's form model with standard widgets: titled sections on
// rounded cards with their footers. When the model changes the view updates
// its widgets in place while the form keeps its shape (so a slider being
// dragged stays under the pointer), and rebuilds them when rows come or go.

#include "Zazur/settings/PaneForm.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>

#include <memory>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace zazur {

// A switch: a pill with a round knob, on at the trailing end.
class SwitchButton : public QAbstractButton {
 public:
  explicit SwitchButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {38, 22}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

class PaneFormView : public QScrollArea {
 public:
  // The view owns the model.
  explicit PaneFormView(std::unique_ptr<PaneModel> model, QWidget* parent = nullptr);
  ~PaneFormView() override;

  PaneModel& model() const { return *model_; }
  const PaneForm& form() const { return form_; }
  // Reads the model again (the model's change signal does this).
  void refresh();
  // How many times the widgets were built from scratch.
  int rebuildCount() const { return rebuilds_; }

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  struct RowWidgets {
    QWidget* row = nullptr;
    QLabel* label = nullptr;
    QLabel* detail = nullptr;
    SwitchButton* toggle = nullptr;
    QComboBox* menu = nullptr;
    QButtonGroup* segments = nullptr;
    QSlider* slider = nullptr;
    QLabel* value = nullptr;
    QPushButton* button = nullptr;
  };
  struct SectionWidgets {
    QLabel* header = nullptr;
    QWidget* card = nullptr;
    QLabel* footer = nullptr;
    std::vector<RowWidgets> rows;
  };

  void rebuild();
  void update();
  QWidget* makeRow(std::size_t section, std::size_t index, const FormRow& row, RowWidgets& out, QWidget* parent);
  void apply(const FormRow& row, RowWidgets& widgets);
  const FormRow* rowAt(std::size_t section, std::size_t index) const;
  void showConfirmationIfNeeded();

  std::unique_ptr<PaneModel> model_;
  PaneForm form_;
  QString shape_;
  std::vector<SectionWidgets> sections_;
  QWidget* content_ = nullptr;
  QPointer<QMessageBox> dialog_;
  int rebuilds_ = 0;
  bool visible_ = false;
};

// The signature of a form's shape: sections, row kinds, labels and options.
QString formShape(const PaneForm& form);

}  // namespace zazur
