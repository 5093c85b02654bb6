#pragma once
// The form model of a face-unlock settings page: blocks (boxed groups, section
// titles, captions, empty states) of rows, each row with its value already
// derived from the stores and its action bound. A page is a FacePageModel that
// builds its form from the current state; one renderer draws every page, so a
// page's rules are tested on its model.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vizel {

struct FaceTile {
  enum class Preview { symbol, minimalAnimation, originalAnimation };
  QString title;
  QString symbol;
  Preview preview = Preview::symbol;
  bool isSelected = false;
  std::function<void()> action;
};

// One face's card on the Your face page.
struct FaceCard {
  QString name;
  std::vector<std::optional<float>> qualities;  // one per sample
  QString qualityCaption;
  bool isEnabled = true;
  bool isStale = false;
  bool canStartFlow = true;
  std::function<void(bool)> setEnabled;
  std::function<void()> recapture;
  std::function<void()> remove;
};

struct FaceRow {
  enum class Kind {
    toggle,         // title, subtitle, switch
    menu,           // title and a menu pill
    steppedSlider,  // title, value label, slider
    optionSlider,   // title, slider, step labels
    tiles,          // labelled row of option tiles
    primaryButton,  // title and a compact primary button
    actionButton,   // title, subtitle and an action button
    holdButton,     // title and a hold-to-confirm button
    symbol,         // title and a trailing symbol
    info,           // title with a symbol, and a body text under it
    link,           // a plain accent-coloured button
    card,           // an enrolled face
    hosted,         // a view made by `makeWidget`
  };
  Kind kind = Kind::toggle;
  QString title;
  std::optional<QString> subtitle;
  // The widest the subtitle may grow before it wraps; without one it wraps at
  // the room the trailing control leaves (an option row's is always 260).
  std::optional<double> subtitleMaxWidth;
  bool enabled = true;
  double opacity = 1;

  bool isOn = false;
  std::function<void(bool)> onToggle;

  QString menuLabel;
  QStringList menuItems;
  std::function<void(int)> onChoose;

  QString valueLabel;
  QStringList stepLabels;
  double index = 0;
  int stopCount = 2;
  std::function<void(double)> onSlide;

  std::vector<FaceTile> tiles;
  double previewWidth = 70, previewHeight = 44;

  QString buttonTitle;
  bool destructive = false;
  bool accentButton = false;  // an action button titled in the accent colour
  double holdSeconds = 3;
  std::function<void()> onPress;

  QString symbolName;
  QString body;
  std::optional<FaceCard> card;
  std::function<QWidget*(QWidget*)> makeWidget;
};

struct FaceBlock {
  enum class Kind {
    group,         // rows in a rounded box, divided
    sectionTitle,  // `text`, with an optional trailing add button
    caption,       // `text`
    emptyState,    // symbol, text, button, caption
    unreadable,    // the faces file could not be read
    aboutHeader,   // icon, name, credit, version
    preview,       // the camera preview area
  };
  Kind kind = Kind::group;
  std::vector<FaceRow> rows;
  QString text;
  QString symbol;
  QString buttonTitle;
  bool buttonEnabled = true;
  std::optional<QString> caption;
  QStringList lines;
  std::function<void()> action;
  QString actionTooltip;
};

struct FacePageForm {
  // Which of the page's states is shown ("locked", "unlocked"…); a change
  // cross-fades.
  QString state;
  std::vector<FaceBlock> blocks;

  // Lookup helpers for tests and the renderer.
  const FaceRow* row(const QString& title) const;
  const FaceBlock* block(FaceBlock::Kind kind, int nth = 0) const;
  bool hasText(const QString& text) const;
};

class FacePageModel : public QObject {
  Q_OBJECT

 public:
  explicit FacePageModel(QObject* parent = nullptr) : QObject(parent) {}
  virtual FacePageForm form() const = 0;
  virtual void appeared() {}
  virtual void disappeared() {}
  // The window was hidden or minimised, or shown again.
  virtual void windowVisibilityChanged(bool /*visible*/) {}
  // A trailing header action ("refresh"), when the page offers one now.
  virtual std::optional<std::function<void()>> headerAction() const { return std::nullopt; }
  // A confirmation dialog waiting for an answer.
  struct Confirmation {
    QString title, message, confirmTitle, cancelTitle;
  };
  virtual std::optional<Confirmation> confirmation() const { return std::nullopt; }
  virtual void answerConfirmation(bool /*accepted*/) {}
  // A live view the page wants in its preview block.
  virtual QWidget* makePreviewView(QWidget* /*parent*/) { return nullptr; }

  // Announces a change on the next turn of the event loop, once per burst.
  void setNeedsUpdate();

 signals:
  void changed();

 private:
  bool pending_ = false;
};

}  // namespace vizel
