#pragma once
// The form model of a settings pane: titled sections of rows, each row bound
// to one setting or one operation, with its enabled rule already applied and
// its value text already formatted. A pane is a PaneModel that builds its
// form from the current state; one renderer (PaneFormView) draws every pane,
// so a pane's rules are tested on its model.

#include "core/overlay/OverlayKind.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace zazur {

class SettingsStore;

struct FormRow {
  enum class Kind {
    toggle,     // a switch
    menu,       // a pop-up picker
    segmented,  // a segmented picker
    slider,     // a slider with its value text
    button,     // a button (with a label: a labelled row holding the button)
    text,       // a line of text
    value,      // a label and a value text
    hosted,     // a view made by `makeWidget`
  };
  enum class ButtonStyle { standard, prominent, destructive };

  Kind kind = Kind::text;
  QString label;           // the title (the text of a text row)
  QString detail;          // a second, smaller line under the label
  QString symbol;          // a symbol before the label
  QColor tint;             // colour of the label and its symbol; invalid: primary
  QColor symbolTint;       // colour of the symbol alone, over `tint`
  bool secondary = false;  // the label in the secondary colour
  bool caption = false;    // smaller font (text rows)
  bool enabled = true;

  bool isOn = false;              // toggle
  QStringList options;            // menu, segmented
  int selected = -1;              // the selected option, -1 for none
  double value = 0;               // slider
  double minimum = 0, maximum = 1;
  double step = 0;                // 0: continuous
  QString valueText;              // slider, value and button rows
  QString valueSymbol;            // value rows: a symbol before the value
  QColor valueTint;               // value rows
  QString minimumLabel, maximumLabel;    // texts at the slider's ends
  QString minimumSymbol, maximumSymbol;  // symbols at the slider's ends
  int sliderWidth = 180;
  int valueWidth = 44;
  QString buttonTitle;  // button rows
  ButtonStyle buttonStyle = ButtonStyle::standard;
  bool stretch = false;  // hosted: the view takes the row's full width

  std::function<void(bool)> onToggle;
  std::function<void(int)> onSelect;
  std::function<void(double)> onSlide;
  std::function<void()> onPress;
  std::function<QWidget*(QWidget* parent)> makeWidget;
};

struct FormSection {
  QString header;
  std::vector<FormRow> rows;
  QString footer;
  bool enabled = true;  // false: every row shown but not editable
};

struct PaneForm {
  std::vector<FormSection> sections;

  // The first row with this label (or button title), searching all sections.
  const FormRow* row(const QString& label) const;
  // Every row's label (or button title) in order.
  QStringList labels() const;
  // Whether the row can take input: its own rule and its section's.
  bool isEnabled(const QString& label) const;
  const FormSection* sectionWithRow(const QString& label) const;
};

// A confirmation dialog the pane asks for.
struct FormConfirmation {
  QString title;
  QString message;
  QString confirmTitle;
  bool destructive = true;
};

class PaneModel : public QObject {
  Q_OBJECT

 public:
  explicit PaneModel(QObject* parent = nullptr) : QObject(parent) {}
  virtual PaneForm form() const = 0;
  // The pane came on screen / went off screen.
  virtual void appeared() {}
  virtual void disappeared() {}
  // A confirmation that is waiting for the user; resolve it with confirm().
  virtual std::optional<FormConfirmation> confirmation() const { return std::nullopt; }
  virtual void confirm(bool /*accepted*/) {}

  // Announces a change on a later turn of the event loop, once for a burst
  // of changes (the store announces a change before it holds the value).
  void setNeedsUpdate();

 signals:
  void changed();

 protected:
  // Redraws on every change of the store.
  void watch(SettingsStore& settings);

 private:
  bool pending_ = false;
};

// ---- Row builders --------------------------------------------------------

FormRow toggleRow(const QString& label, bool isOn, std::function<void(bool)> onToggle, bool enabled = true);
FormRow pickerRow(FormRow::Kind kind, const QString& label, QStringList options, int selected,
                  std::function<void(int)> onSelect, bool enabled = true);
FormRow sliderRow(const QString& label, double value, double minimum, double maximum, double step,
                  QString valueText, std::function<void(double)> onSlide, bool enabled = true);
FormRow buttonRow(const QString& title, std::function<void()> onPress, bool enabled = true,
                  FormRow::ButtonStyle style = FormRow::ButtonStyle::standard);
FormRow textRow(const QString& text, bool secondary = true);
FormRow valueRow(const QString& label, const QString& value);
FormRow hostedRow(const QString& label, std::function<QWidget*(QWidget*)> make, bool stretch = true);

// A picker over an enumeration: the labels in case order, the stored case
// selected, a choice written back as its case.
template <class E>
FormRow enumPicker(FormRow::Kind kind, const QString& label, const std::vector<std::pair<E, QString>>& cases,
                   E current, std::function<void(E)> write, bool enabled = true) {
  QStringList options;
  int selected = -1;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    options << cases[i].second;
    if (cases[i].first == current) selected = int(i);
  }
  auto values = std::make_shared<std::vector<std::pair<E, QString>>>(cases);
  return pickerRow(kind, label, options, selected,
                   [values, write = std::move(write)](int index) {
                     if (index >= 0 && index < int(values->size())) write((*values)[std::size_t(index)].first);
                   },
                   enabled);
}

// The switch that shows and edits whether `kind` is in the enabled overlays;
// switching assigns a copy of the set with only that kind added or removed.
FormRow overlayToggle(const QString& label, OverlayKind kind, SettingsStore& settings);

// ---- Formatting ----------------------------------------------------------

// printf-style formatting of one double that never shows a negative zero:
// "%+.0f pt" of -0.0 (or of -0.4) reads "+0 pt".
QString formatNumber(const char* format, double value);
// "Duração do aviso" value: "%.1f s".
QString durationText(double seconds);
// The duration row shared by the sensory, battery and accessories panes:
// 1 to 6 s in steps of 0.5.
FormRow durationRow(double seconds, std::function<void(double)> write);
// Snaps a slider value to its range and step.
double snapped(double value, double minimum, double maximum, double step);

}  // namespace zazur
