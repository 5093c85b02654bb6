#pragma once

// Draws a pane's form model with standard widgets: titled sections on
// rounded cards with their footers. When the model changes the view updates
// its widgets in place while the form keeps its shape (so a slider being
// dragged stays under the pointer), and rebuilds them when rows come or go.

#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/settings/PaneForm.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <array>
#include <memory>
#include <vector>

class QButtonGroup;
class QComboBox;
class QMessageBox;
class QPushButton;
class QSlider;
class QTextLayout;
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

// A scroll bar drawn once per state, size, colours and pixel ratio (at the
// top, for every scroll bar of the settings windows alike): a frame copies
// it. Under the pointer or pressed it is drawn live, as the style draws any
// scroll bar.
class FormScrollBar : public QScrollBar {
 public:
  explicit FormScrollBar(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  struct State {
    int flags = 0, minimum = 0, maximum = 0, position = 0, pageStep = 0, singleStep = 0;
    bool upsideDown = false;
    qint64 palette = 0;
    const QStyle* style = nullptr;
    bool operator==(const State&) const = default;
  };
  PaintCache drawn_;
  State drawnState_;
  QString key_;  // of drawnState_
};

// A plain text of the form (labels, values, headers, footers), lighter than
// a QLabel: it measures with the font's metrics and draws one text, wrapped
// to its width when asked; disabled, it fades.
class FormText : public QWidget {
 public:
  explicit FormText(const QString& text = {}, QWidget* parent = nullptr);
  ~FormText() override;
  void setText(const QString& text);
  QString text() const { return text_; }
  void setWordWrap(bool wrap);
  void setAlignment(Qt::Alignment alignment);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wrap_; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void invalidate();

  QString text_;
  bool wrap_ = false;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  // The heights last measured, by width: a layout asks for a few widths in
  // turn (its hint, its minimum, its geometry, with and without the scroll
  // bar).
  struct Measured {
    int width = -1;
    int height = 0;
  };
  mutable std::array<Measured, 8> measured_{};
  mutable std::size_t nextMeasured_ = 0;
  // The text laid out unbroken, shaped once: its width, where its lines
  // break at any width (laying a text out again shapes it again), and what
  // a text that fits on one line draws.
  struct Unbroken {
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;          // the widest line's
    qreal ascent = 0, descent = 0, leading = 0;
    qreal bearing = 0;        // how far a glyph may reach past its advance
    // Where a line may end and the next begin: the words' ends and starts
    // along the line; empty when the lines are left to QTextLayout (more
    // than one paragraph, spaces other than the plain one, glyphs from
    // another font).
    std::vector<qreal> ends, starts;
  };
  mutable std::unique_ptr<Unbroken> unbroken_;
  const Unbroken& unbroken() const;
  // How many lines the text takes at a width, as QTextLayout breaks it; 0
  // where only QTextLayout can tell (a word ending within a glyph's reach of
  // the edge).
  int lineCount(int inner) const;
  qreal heightOfLines(int lines) const;
  // The wrapped text laid out for the width it is painted at, when it takes
  // more than one line there ([0]), and for the last width only QTextLayout
  // could measure ([1]): measuring another width leaves the painted lines
  // as they are (laying them out again shapes the text again).
  struct Wrapped {
    std::unique_ptr<QTextLayout> layout;
    int width = -1;
    qreal height = 0;
  };
  mutable std::array<Wrapped, 2> wrapped_;
  std::unique_ptr<QTextLayout> newLayout() const;
  const Wrapped& wrappedAt(int inner, bool painted) const;
  mutable int naturalWidth_ = -1;
  QString elided_;  // the text cut to elidedWidth_
  int elidedWidth_ = -1;
};

class PaneFormView : public QScrollArea {
 public:
  // The view owns the model. `expectedViewport`: the size the pane will be
  // shown at, when the caller knows it before the layout has run (the
  // sections that fill it are built at once, the rest after the first frame).
  // `ahead`: made before it is to be shown, its rows left to buildAhead
  // (or to its showing).
  explicit PaneFormView(std::unique_ptr<PaneModel> model, QWidget* parent = nullptr, QSize expectedViewport = {},
                        bool ahead = false);
  ~PaneFormView() override;

  PaneModel& model() const { return *model_; }
  const PaneForm& form() const { return form_; }
  // Reads the model again (the model's change signal does this).
  void refresh();
  // How many times the widgets were built from scratch.
  int rebuildCount() const { return rebuilds_; }
  // Whether every row has its widgets. The rows that the first frame shows
  // are built at once; those below follow after it, a slice at a time (and
  // at once when the wheel turns before), a section's card growing with them.
  bool isComplete() const;
  // How many rows have their widgets.
  std::size_t builtRows() const;
  // Builds the next row of a pane made ahead of its showing; false once
  // every row has its widgets.
  bool buildAhead();
  // The rest is built this long after the pane was built when no frame
  // comes first (a hidden pane), and in slices of at most this long.
  static constexpr int completionDelayMs = 100;
  static constexpr int sliceMs = 2;

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A new palette (the window's appearance changed): every colour of the
  // form is taken from it again.
  void changeEvent(QEvent* event) override;

 private:
  struct RowWidgets {
    QWidget* row = nullptr;
    FormText* label = nullptr;
    FormText* detail = nullptr;
    SwitchButton* toggle = nullptr;
    QComboBox* menu = nullptr;
    QButtonGroup* segments = nullptr;
    QSlider* slider = nullptr;
    FormText* value = nullptr;
    QPushButton* button = nullptr;
  };
  struct SectionWidgets {
    FormText* header = nullptr;
    QWidget* card = nullptr;
    QVBoxLayout* cardRows = nullptr;
    FormText* footer = nullptr;  // once every row of the card is built
    std::vector<RowWidgets> rows;
    std::size_t built = 0;  // rows with their widgets, from the top
  };

  void rebuild();
  // The palette's colours that the rows are built in.
  QString bakedColours() const;
  // `whole`: every section at once, else the first screenful first.
  void recolour(bool whole);
  // Builds the next row of the form in reading order (a section's header
  // and card with its first row, its footer with its last) and returns the
  // height it adds at the viewport's width; false once everything is built.
  bool buildNext(int viewportWidth, int& height);
  // Builds rows until they reach `bottom` (content pixels) or the end.
  void buildDownTo(int bottom, int viewportWidth);
  void completeSections();
  void reserveScrollBar();
  // Builds a slice of what is left, and schedules the next.
  void buildSlice(int generation);
  void scheduleSlices();
  // The sections that the viewport shows now, scrolled where it is
  // (`ahead`: and a screenful below).
  void fillViewport(bool ahead);
  void settleLayout(bool again);
  // A widget made while the content is on screen is shown at once.
  void place(QWidget* widget);
  QSize foldSize() const;
  int textHeight(const QString& text, int width, double scale, bool wraps) const;
  int rowHeight(const FormRow& row, const QWidget& built, int width) const;
  void update();
  QWidget* makeRow(std::size_t section, std::size_t index, const FormRow& row, RowWidgets& out, QWidget* parent);
  void apply(const FormRow& row, RowWidgets& widgets);
  const FormRow* rowAt(std::size_t section, std::size_t index) const;
  void showConfirmationIfNeeded();

  std::unique_ptr<PaneModel> model_;
  PaneForm form_;
  QString shape_;
  QString builtColours_;
  std::vector<SectionWidgets> sections_;
  // Where the building stands: the section whose rows come next.
  std::size_t nextSection_ = 0;
  int builtHeight_ = 0;  // of the content built so far, as estimated
  bool slicing_ = false;
  bool building_ = false;  // while the content is put in place
  int lineHeight_ = 0, charWidth_ = 0;  // of the form's font
  QSize expected_;
  bool ahead_ = false;  // until first shown
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  int generation_ = 0;
  QPointer<QMessageBox> dialog_;
  int rebuilds_ = 0;
  bool visible_ = false;
};

// The signature of a form's shape: sections, row kinds, labels and options.
QString formShape(const PaneForm& form);

}  // namespace zazur
