/*
 * Supplies what the settings panes share: builders that fill in a row, lookups by visible name,
 * the queued change signal and the number helpers for sliders. A builder sets the fields its kind
 * uses and leaves the others at their defaults. Rows hold a snapshot of values plus callbacks, so
 * a pane shows new values by building another form after changed().
 */
#include "Zazur/settings/PaneForm.h"

#include "Zazur/shell/SettingsStore.h"

#include <QTimer>

#include <cmath>
#include <cstdio>

namespace zazur {

namespace {
// buttonRow() fills buttonTitle and leaves label unset, so buttons are found by their title.
QString rowName(const FormRow& row) { return row.label.isEmpty() ? row.buttonTitle : row.label; }
}  // namespace

// The first match wins, so names should be unique within a form. The pointer refers into this form
// and is invalid once the form is gone or its rows are reallocated.
const FormRow* PaneForm::row(const QString& label) const {
  for (const auto& section : sections)
    for (const auto& r : section.rows)
      if (rowName(r) == label) return &r;
  return nullptr;
}

// Scans in the same order as row(), so for a repeated name both answer for the same row.
const FormSection* PaneForm::sectionWithRow(const QString& label) const {
  for (const auto& section : sections)
    for (const auto& r : section.rows)
      if (rowName(r) == label) return &section;
  return nullptr;
}

QStringList PaneForm::labels() const {
  QStringList out;
  for (const auto& section : sections)
    for (const auto& r : section.rows) out << rowName(r);
  return out;
}

// An unknown name counts as disabled, and a disabled section overrides its rows.
bool PaneForm::isEnabled(const QString& label) const {
  const FormRow* r = row(label);
  const FormSection* s = sectionWithRow(label);
  return r && s && r->enabled && s->enabled;
}

void PaneModel::setNeedsUpdate() {
  // Merges bursts: ten settings written in one handler lead to a single changed().
  if (pending_) return;
  pending_ = true;
  // Zero delay waits for the event loop, so the code that raised the change has finished writing
  // before listeners read the store. Passing this as context drops the call if the model is
  // destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before emitting, so a change made by a listener schedules another round instead of
    // being lost.
    pending_ = false;
    emit changed();
  });
}

void PaneModel::watch(SettingsStore& settings) {
  connect(&settings, &SettingsStore::willChange, this, [this] { setNeedsUpdate(); });
}

FormRow toggleRow(const QString& label, bool isOn, std::function<void(bool)> onToggle, bool enabled) {
  FormRow r;
  r.kind = FormRow::Kind::toggle;
  r.label = label;
  r.isOn = isOn;
  r.onToggle = std::move(onToggle);
  r.enabled = enabled;
  return r;
}

FormRow pickerRow(FormRow::Kind kind, const QString& label, QStringList options, int selected,
                  std::function<void(int)> onSelect, bool enabled) {
  FormRow r;
  r.kind = kind;
  r.label = label;
  r.options = std::move(options);
  r.selected = selected;
  r.onSelect = std::move(onSelect);
  r.enabled = enabled;
  return r;
}

FormRow sliderRow(const QString& label, double value, double minimum, double maximum, double step,
                  QString valueText, std::function<void(double)> onSlide, bool enabled) {
  FormRow r;
  r.kind = FormRow::Kind::slider;
  r.label = label;
  r.value = value;
  r.minimum = minimum;
  r.maximum = maximum;
  r.step = step;
  r.valueText = std::move(valueText);
  r.onSlide = std::move(onSlide);
  r.enabled = enabled;
  return r;
}

FormRow buttonRow(const QString& title, std::function<void()> onPress, bool enabled, FormRow::ButtonStyle style) {
  FormRow r;
  r.kind = FormRow::Kind::button;
  r.buttonTitle = title;
  r.onPress = std::move(onPress);
  r.enabled = enabled;
  r.buttonStyle = style;
  return r;
}

FormRow textRow(const QString& text, bool secondary) {
  FormRow r;
  r.kind = FormRow::Kind::text;
  r.label = text;
  r.secondary = secondary;
  return r;
}

FormRow valueRow(const QString& label, const QString& value) {
  FormRow r;
  r.kind = FormRow::Kind::value;
  r.label = label;
  r.valueText = value;
  return r;
}

FormRow hostedRow(const QString& label, std::function<QWidget*(QWidget*)> make, bool stretch) {
  FormRow r;
  r.kind = FormRow::Kind::hosted;
  r.label = label;
  r.makeWidget = std::move(make);
  r.stretch = stretch;
  return r;
}

FormRow overlayToggle(const QString& label, OverlayKind kind, SettingsStore& settings) {
  SettingsStore* store = &settings;
  return toggleRow(label, settings.enabledOverlays().contains(kind), [store, kind](bool on) {
    // Reads the set when toggled, not when the row was built, so overlays switched in the meantime
    // are kept.
    OverlayKindSet kinds = store->enabledOverlays();
    if (on) kinds.insert(kind);
    else kinds.erase(kind);
    store->enabledOverlays = kinds;
  });
}

// The format must take exactly one double. Output beyond 63 bytes is cut, and NaN or infinity is
// shown as zero.
QString formatNumber(const char* format, double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  QString text = QString::fromUtf8(buffer);
  // A value that rounds to zero prints as zero, never with a minus sign.
  std::snprintf(buffer, sizeof buffer, format, 0.0);
  const QString zero = QString::fromUtf8(buffer);
  // With "%+.1f s", -0.04 prints "-0.0 s"; zero prints "+0.0 s", whose sign is swapped here to get
  // the text to match. Formats without a plus get a minus in front instead.
  QString negativeZero = zero;
  if (negativeZero.contains(QLatin1Char('+'))) negativeZero.replace(negativeZero.indexOf(QLatin1Char('+')), 1, QLatin1Char('-'));
  else negativeZero.prepend(QLatin1Char('-'));
  if (text == negativeZero) return zero;
  return text;
}

QString durationText(double seconds) { return formatNumber("%.1f s", seconds); }

// Steps count from minimum, not from 0: with 1, 6 and 0.5, 2.3 becomes 1 + round(2.6) * 0.5 = 2.5.
// Clamping comes last because rounding can overshoot: 1 in 0 to 1 with step 0.6 rounds to 1.2. NaN
// and either infinity become minimum, which must not exceed maximum.
double snapped(double value, double minimum, double maximum, double step) {
  if (!std::isfinite(value)) value = minimum;
  if (step > 0) value = minimum + std::round((value - minimum) / step) * step;
  return std::clamp(value, minimum, maximum);
}

FormRow durationRow(double seconds, std::function<void(double)> write) {
  // Snapping inside the callback means write() receives only half-second values from 1 to 6,
  // whatever the slider reports.
  return sliderRow(QStringLiteral("Duração do aviso"), seconds, 1, 6, 0.5, durationText(seconds),
                   [write = std::move(write)](double v) { write(snapped(v, 1, 6, 0.5)); });
}

}  // namespace zazur
