#include "Zazur/settings/PaneFormView.h"

#include "Zazur/launch/SymbolLabel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zazur {

namespace {

constexpr int continuousSteps = 1000;

int sliderSteps(const FormRow& row) {
  if (row.step > 0) return std::max(1, int(std::lround((row.maximum - row.minimum) / row.step)));
  return continuousSteps;
}

int sliderPosition(const FormRow& row) {
  const double span = row.maximum - row.minimum;
  if (span <= 0) return 0;
  const double u = std::clamp((row.value - row.minimum) / span, 0.0, 1.0);
  return int(std::lround(u * sliderSteps(row)));
}

double sliderValue(const FormRow& row, int position) {
  return row.minimum + (row.maximum - row.minimum) * double(position) / double(sliderSteps(row));
}

QString colorCss(const QColor& c) { return QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb)); }

QColor secondaryColor(const QWidget* w) {
  QColor c = w->palette().color(QPalette::WindowText);
  c.setAlphaF(0.55f);
  return c;
}

// Inter's digits are tabular by default; the family stays.
QFont monospacedDigits(QFont f) { return f; }

QString rowName(const FormRow& row) { return row.label.isEmpty() ? row.buttonTitle : row.label; }

}  // namespace

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  QColor on = palette().color(QPalette::Highlight);
  QColor off = palette().color(QPalette::WindowText);
  off.setAlphaF(0.18f);
  QColor fill = isChecked() ? on : off;
  if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45f);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double d = track.height() - 4;
  const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
  p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(235, 235, 235));
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

QString formShape(const PaneForm& form) {
  QString shape;
  for (const auto& s : form.sections) {
    shape += QStringLiteral("§") + s.header;
    for (const auto& r : s.rows) {
      shape += QStringLiteral("|%1:%2:%3:%4:%5:%6")
                   .arg(int(r.kind))
                   .arg(rowName(r), r.options.join(QLatin1Char(',')), r.symbol, r.detail)
                   .arg(r.makeWidget ? 1 : 0);
    }
  }
  return shape;
}

PaneFormView::PaneFormView(std::unique_ptr<PaneModel> model, QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(model_.get(), &PaneModel::changed, this, [this] { refresh(); });
  form_ = model_->form();
  rebuild();
}

PaneFormView::~PaneFormView() {
  if (dialog_) dialog_->deleteLater();
  if (visible_) model_->disappeared();
}

void PaneFormView::showEvent(QShowEvent* e) {
  QScrollArea::showEvent(e);
  if (visible_) return;
  visible_ = true;
  model_->appeared();
  refresh();
}

void PaneFormView::hideEvent(QHideEvent* e) {
  QScrollArea::hideEvent(e);
  if (!visible_) return;
  visible_ = false;
  model_->disappeared();
}

void PaneFormView::refresh() {
  form_ = model_->form();
  if (formShape(form_) != shape_) rebuild();
  else update();
  showConfirmationIfNeeded();
}

const FormRow* PaneFormView::rowAt(std::size_t section, std::size_t index) const {
  if (section >= form_.sections.size() || index >= form_.sections[section].rows.size()) return nullptr;
  return &form_.sections[section].rows[index];
}

void PaneFormView::rebuild() {
  ++rebuilds_;
  shape_ = formShape(form_);
  sections_.clear();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("paneContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 10, 28, 24);
  column->setSpacing(0);
  const QString cardCss = QStringLiteral(
      "#formCard { background: palette(base); border: 1px solid rgba(128,128,128,0.22); border-radius: 10px; }"
      "#formSeparator { background: rgba(128,128,128,0.18); }");
  content->setStyleSheet(cardCss);

  for (std::size_t s = 0; s < form_.sections.size(); ++s) {
    const FormSection& section = form_.sections[s];
    SectionWidgets widgets;
    column->addSpacing(s == 0 ? 6 : 18);
    widgets.header = new QLabel(section.header, content);
    QFont hf = widgets.header->font();
    hf.setPointSizeF(hf.pointSizeF());
    hf.setWeight(QFont::DemiBold);
    widgets.header->setFont(hf);
    widgets.header->setContentsMargins(10, 0, 0, 6);
    widgets.header->setVisible(!section.header.isEmpty());
    column->addWidget(widgets.header);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("formCard"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 4, 12, 4);
    rows->setSpacing(0);
    widgets.rows.resize(section.rows.size());
    for (std::size_t r = 0; r < section.rows.size(); ++r) {
      if (r > 0) {
        auto* line = new QFrame(card);
        line->setObjectName(QStringLiteral("formSeparator"));
        line->setFixedHeight(1);
        rows->addWidget(line);
      }
      rows->addWidget(makeRow(s, r, section.rows[r], widgets.rows[r], card));
    }
    card->setVisible(!section.rows.empty());
    card->setEnabled(section.enabled);
    widgets.card = card;
    column->addWidget(card);

    widgets.footer = new QLabel(section.footer, content);
    widgets.footer->setWordWrap(true);
    widgets.footer->setTextFormat(Qt::PlainText);
    widgets.footer->setContentsMargins(10, 6, 10, 0);
    QFont ff = widgets.footer->font();
    ff.setPointSizeF(ff.pointSizeF() * 0.9);
    widgets.footer->setFont(ff);
    widgets.footer->setStyleSheet(colorCss(secondaryColor(this)));
    widgets.footer->setVisible(!section.footer.isEmpty());
    column->addWidget(widgets.footer);
    sections_.push_back(widgets);
  }
  column->addStretch(1);
  QWidget* old = takeWidget();
  setWidget(content);
  content_ = content;
  if (old) old->deleteLater();
}

QWidget* PaneFormView::makeRow(std::size_t s, std::size_t r, const FormRow& row, RowWidgets& w, QWidget* parent) {
  auto* widget = new QWidget(parent);
  w.row = widget;
  auto* h = new QHBoxLayout(widget);
  h->setContentsMargins(0, 7, 0, 7);
  h->setSpacing(8);
  const QColor tint = row.tint.isValid() ? row.tint : (row.secondary ? secondaryColor(this) : QColor());

  if (!row.symbol.isEmpty()) {
    const QColor c = row.symbolTint.isValid() ? row.symbolTint
                     : tint.isValid()         ? tint
                                              : palette().color(QPalette::WindowText);
    h->addWidget(new SymbolLabel(row.symbol, font().pointSizeF() + 1, c, 0, widget), 0, Qt::AlignVCenter);
  }
  const bool hasLabel = !row.label.isEmpty() && !(row.kind == FormRow::Kind::hosted && row.stretch);
  if (hasLabel) {
    auto* labels = new QVBoxLayout;
    labels->setSpacing(1);
    w.label = new QLabel(row.label, widget);
    w.label->setTextFormat(Qt::PlainText);
    w.label->setWordWrap(row.kind == FormRow::Kind::text);
    if (row.caption) {
      QFont f = w.label->font();
      f.setPointSizeF(f.pointSizeF() * 0.9);
      w.label->setFont(f);
    }
    labels->addWidget(w.label);
    if (!row.detail.isEmpty()) {
      w.detail = new QLabel(row.detail, widget);
      w.detail->setWordWrap(true);
      QFont f = w.detail->font();
      f.setPointSizeF(f.pointSizeF() * 0.85);
      w.detail->setFont(f);
      w.detail->setStyleSheet(colorCss(secondaryColor(this)));
      labels->addWidget(w.detail);
    }
    h->addLayout(labels, 1);
  } else if (!(row.kind == FormRow::Kind::hosted && row.stretch) && row.kind != FormRow::Kind::button) {
    h->addStretch(1);
  }

  switch (row.kind) {
    case FormRow::Kind::toggle: {
      w.toggle = new SwitchButton(widget);
      connect(w.toggle, &QAbstractButton::clicked, this, [this, s, r](bool on) {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onToggle) fr->onToggle(on);
      });
      h->addWidget(w.toggle, 0, Qt::AlignVCenter);
      break;
    }
    case FormRow::Kind::menu: {
      w.menu = new QComboBox(widget);
      w.menu->addItems(row.options);
      w.menu->setMinimumWidth(150);
      connect(w.menu, &QComboBox::activated, this, [this, s, r](int index) {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onSelect) fr->onSelect(index);
      });
      h->addWidget(w.menu, 0, Qt::AlignVCenter);
      break;
    }
    case FormRow::Kind::segmented: {
      auto* box = new QWidget(widget);
      auto* bl = new QHBoxLayout(box);
      bl->setContentsMargins(0, 0, 0, 0);
      bl->setSpacing(0);
      w.segments = new QButtonGroup(box);
      w.segments->setExclusive(true);
      for (int i = 0; i < row.options.size(); ++i) {
        auto* b = new QToolButton(box);
        b->setText(row.options[i]);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(64);
        w.segments->addButton(b, i);
        bl->addWidget(b);
      }
      connect(w.segments, &QButtonGroup::idClicked, this, [this, s, r](int index) {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onSelect) fr->onSelect(index);
      });
      h->addWidget(box, 0, Qt::AlignVCenter);
      break;
    }
    case FormRow::Kind::slider: {
      if (!row.minimumSymbol.isEmpty())
        h->addWidget(new SymbolLabel(row.minimumSymbol, font().pointSizeF(), secondaryColor(this), 0, widget));
      if (!row.minimumLabel.isEmpty()) h->addWidget(new QLabel(row.minimumLabel, widget));
      w.slider = new QSlider(Qt::Horizontal, widget);
      w.slider->setRange(0, sliderSteps(row));
      w.slider->setFixedWidth(row.sliderWidth);
      if (row.step > 0) w.slider->setPageStep(1);
      connect(w.slider, &QSlider::valueChanged, this, [this, s, r](int position) {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onSlide) fr->onSlide(sliderValue(*fr, position));
      });
      h->addWidget(w.slider, 0, Qt::AlignVCenter);
      if (!row.maximumLabel.isEmpty()) h->addWidget(new QLabel(row.maximumLabel, widget));
      if (!row.maximumSymbol.isEmpty())
        h->addWidget(new SymbolLabel(row.maximumSymbol, font().pointSizeF(), secondaryColor(this), 0, widget));
      if (!row.valueText.isEmpty()) {
        w.value = new QLabel(widget);
        w.value->setFont(monospacedDigits(w.value->font()));
        w.value->setFixedWidth(row.valueWidth);
        w.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w.value->setStyleSheet(colorCss(secondaryColor(this)));
        h->addWidget(w.value, 0, Qt::AlignVCenter);
      }
      break;
    }
    case FormRow::Kind::button: {
      if (!row.valueText.isEmpty()) {
        w.value = new QLabel(widget);
        w.value->setStyleSheet(colorCss(secondaryColor(this)));
        h->addWidget(w.value, 0, Qt::AlignVCenter);
      }
      w.button = new QPushButton(row.buttonTitle, widget);
      if (row.buttonStyle == FormRow::ButtonStyle::prominent) w.button->setDefault(true);
      if (row.buttonStyle == FormRow::ButtonStyle::destructive) w.button->setStyleSheet(QStringLiteral("color: #d70015;"));
      connect(w.button, &QPushButton::clicked, this, [this, s, r] {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onPress) fr->onPress();
      });
      h->addWidget(w.button, 0, Qt::AlignVCenter);
      if (!hasLabel) h->addStretch(1);
      break;
    }
    case FormRow::Kind::value: {
      if (!row.valueSymbol.isEmpty()) {
        const QColor c = row.valueTint.isValid() ? row.valueTint : secondaryColor(this);
        h->addWidget(new SymbolLabel(row.valueSymbol, font().pointSizeF(), c, 0, widget), 0, Qt::AlignVCenter);
      }
      w.value = new QLabel(widget);
      w.value->setWordWrap(true);
      w.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      h->addWidget(w.value, 0, Qt::AlignVCenter);
      break;
    }
    case FormRow::Kind::hosted: {
      if (row.makeWidget) {
        if (QWidget* hosted = row.makeWidget(widget)) h->addWidget(hosted, row.stretch ? 1 : 0);
      }
      break;
    }
    case FormRow::Kind::text: break;
  }
  apply(row, w);
  return widget;
}

void PaneFormView::apply(const FormRow& row, RowWidgets& w) {
  const QColor tint = row.tint.isValid() ? row.tint : (row.secondary ? secondaryColor(this) : QColor());
  if (w.label) {
    w.label->setText(row.label);
    w.label->setStyleSheet(tint.isValid() ? colorCss(tint) : QString());
  }
  if (w.detail) w.detail->setText(row.detail);
  if (w.toggle) {
    w.toggle->setChecked(row.isOn);
    w.toggle->setAccessibleName(row.label);
  }
  if (w.menu) {
    const QSignalBlocker block(w.menu);
    w.menu->setCurrentIndex(row.selected);
  }
  if (w.segments) {
    if (auto* b = w.segments->button(row.selected)) b->setChecked(true);
    else if (auto* c = w.segments->checkedButton()) {
      w.segments->setExclusive(false);
      c->setChecked(false);
      w.segments->setExclusive(true);
    }
  }
  if (w.slider && !w.slider->isSliderDown()) {
    const QSignalBlocker block(w.slider);
    w.slider->setValue(sliderPosition(row));
  }
  if (w.value) {
    w.value->setText(row.valueText);
    if (row.kind == FormRow::Kind::value)
      w.value->setStyleSheet(colorCss(row.valueTint.isValid() ? row.valueTint : secondaryColor(this)));
  }
  if (w.button) w.button->setText(row.buttonTitle);
  if (w.row) w.row->setEnabled(row.enabled);
}

void PaneFormView::update() {
  for (std::size_t s = 0; s < sections_.size() && s < form_.sections.size(); ++s) {
    const FormSection& section = form_.sections[s];
    SectionWidgets& widgets = sections_[s];
    widgets.footer->setText(section.footer);
    widgets.footer->setVisible(!section.footer.isEmpty());
    widgets.card->setEnabled(section.enabled);
    for (std::size_t r = 0; r < widgets.rows.size() && r < section.rows.size(); ++r)
      apply(section.rows[r], widgets.rows[r]);
  }
}

void PaneFormView::showConfirmationIfNeeded() {
  const auto confirmation = model_->confirmation();
  if (!confirmation || dialog_ || !isVisible()) return;
  auto* box = new QMessageBox(QMessageBox::Warning, confirmation->title, confirmation->title, QMessageBox::NoButton,
                              this);
  box->setInformativeText(confirmation->message);
  QPushButton* ok = box->addButton(confirmation->confirmTitle,
                                   confirmation->destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = box;
  QPointer<PaneModel> model = model_.get();
  connect(box, &QMessageBox::finished, this, [box, ok, model](int) {
    if (model) model->confirm(box->clickedButton() == ok);
  });
  box->open();
}

}  // namespace zazur
