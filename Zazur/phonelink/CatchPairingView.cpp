/*
 * Builds the pairing pane and keeps it in step with its CatchPairingCode. Button clicks and the
 * typed field call into the source, and the code label changes only when the source's two
 * published values come back through the subscriptions to showCode(). The message under the typed
 * field is separate: it reports the result of the last entry and is hidden once the text changes
 * or a new code is requested.
 */
#include "Zazur/phonelink/CatchPairingView.h"


#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zazur {

namespace {
// Makes a wrapping label for side notes, dimmed by using the palette's placeholder colour as its
// text colour, so it follows the theme in force when it is made.
QLabel* secondaryLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
  label->setPalette(palette);
  return label;
}
}  // namespace

CatchPairingView::CatchPairingView(CatchPairingCode& pairingCode, QWidget* parent)
    : QWidget(parent), pairingCode_(pairingCode) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* heading = new QLabel(QStringLiteral("Código de pareamento"), this);
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  heading->setFont(headingFont);
  layout->addWidget(heading);

  auto* codeRow = new QHBoxLayout;
  code_ = new QLabel(this);
  code_->setObjectName(QStringLiteral("pairingCode"));
  QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Half as large again as the system's fixed-width font: 10 pt becomes 15 pt.
  codeFont.setPointSizeF(codeFont.pointSizeF() * 1.5);
  codeFont.setBold(true);
  // Kept rather than set here, because showCode() switches the label between this font and the
  // widget's own.
  codeFont_ = codeFont;
  code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  code_->setAccessibleName(QStringLiteral("Código de pareamento"));
  codeRow->addWidget(code_, 1);
  copy_ = new QPushButton(QStringLiteral("Copiar"), this);
  copy_->setObjectName(QStringLiteral("copyCode"));
  codeRow->addWidget(copy_);
  newCode_ = new QPushButton(QStringLiteral("Novo código"), this);
  newCode_->setObjectName(QStringLiteral("newCode"));
  codeRow->addWidget(newCode_);
  layout->addLayout(codeRow);

  layout->addWidget(secondaryLabel(
      QStringLiteral("Abra o app Zazur no iPhone e digite este código. Os dois aparelhos precisam ter o mesmo "
                     "código; com um código novo, o iPhone precisa recebê-lo de novo."),
      this));

  sessionOnly_ = secondaryLabel(sessionOnlyText(), this);
  sessionOnly_->setObjectName(QStringLiteral("sessionOnlyNotice"));
  sessionOnly_->setVisible(pairingCode_.isSessionOnly());
  layout->addWidget(sessionOnly_);

  auto* typedTitle = new QLabel(QStringLiteral("Usar o código do iPhone"), this);
  layout->addWidget(typedTitle);
  auto* typedRow = new QHBoxLayout;
  typed_ = new QLineEdit(this);
  typed_->setObjectName(QStringLiteral("typedCode"));
  typed_->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX"));
  typed_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Leaves room beyond the 24 characters of the pattern above (20 plus 4 hyphens), for instance
  // for pasted spaces, while still bounding the input.
  typed_->setMaxLength(64);
  typedRow->addWidget(typed_, 1);
  useTyped_ = new QPushButton(QStringLiteral("Usar este código"), this);
  useTyped_->setObjectName(QStringLiteral("useTypedCode"));
  useTyped_->setEnabled(false);
  typedRow->addWidget(useTyped_);
  layout->addLayout(typedRow);
  typedMessage_ = secondaryLabel({}, this);
  typedMessage_->setObjectName(QStringLiteral("typedCodeMessage"));
  typedMessage_->hide();
  layout->addWidget(typedMessage_);

  connect(newCode_, &QPushButton::clicked, this, [this] {
    pairingCode_.regenerate();
    // A message saying that the iPhone's code is in use would no longer hold once a new code
    // replaces it.
    typedMessage_->hide();
  });
  connect(copy_, &QPushButton::clicked, this, [this] {
    // Copies from the source and not from the label, which may be showing a placeholder sentence.
    if (auto code = pairingCode_.code.value()) QApplication::clipboard()->setText(*code);
  });
  // Runs for typing and also for the clear() in useTyped(), so any change of the text hides the
  // old message.
  connect(typed_, &QLineEdit::textChanged, this, [this](const QString& text) {
    useTyped_->setEnabled(!text.trimmed().isEmpty());
    typedMessage_->hide();
  });
  // Return works even while the button is disabled, which is why useTyped() checks for blank text
  // itself.
  connect(typed_, &QLineEdit::returnPressed, this, [this] { useTyped(); });
  connect(useTyped_, &QPushButton::clicked, this, [this] { useTyped(); });

  // The label depends on two values, so there are two subscriptions; each passes on the value it
  // was given and reads the other from the source. The guarded pointer covers a call that arrives
  // after the view is gone.
  QPointer<CatchPairingView> self = this;
  subscriptions_ += pairingCode_.code.subscribe([self](const std::optional<QString>& code) {
    // Subscribers see a value before the source holds it: show the value given.
    if (self) self->showCode(code, self->pairingCode_.isWaitingForKeychain());
  });
  subscriptions_ += pairingCode_.isWaitingForKeychain.subscribe([self](const bool& waiting) {
    if (self) self->showCode(self->pairingCode_.code.value(), waiting);
  });
}

CatchPairingView::~CatchPairingView() = default;

void CatchPairingView::showCode(const std::optional<QString>& code, bool waiting) {
  // A code wins over the waiting state: one made or typed while the keychain is still being read
  // is shown at once. Without a code, the flag selects between the waiting text and the text for
  // no code.
  code_->setText(code ? *code : (waiting ? waitingText() : noCodeText()));
  // The code in a fixed-width face; the placeholder in the window's own.
  code_->setFont(code ? codeFont_ : font());
  copy_->setEnabled(code.has_value());
}

void CatchPairingView::useTyped() {
  if (typed_->text().trimmed().isEmpty()) return;
  // On refusal the typed text stays in the field so that the user can correct it.
  if (!pairingCode_.setCode(typed_->text())) {
    typedMessage_->setText(invalidCodeText());
    typedMessage_->show();
    return;
  }
  // Clearing comes first, because it fires textChanged, which hides the message; in the other
  // order the confirmation would vanish at once.
  typed_->clear();
  typedMessage_->setText(QStringLiteral("Código do iPhone em uso."));
  typedMessage_->show();
}

// The factory keeps a plain pointer, so the pairing code must outlive both the factory and the
// views it makes. Each call gives a new view, owned by the parent passed in.
std::function<QWidget*(QWidget*)> catchPairingViewFactory(CatchPairingCode& pairingCode) {
  CatchPairingCode* source = &pairingCode;
  return [source](QWidget* parent) -> QWidget* { return new CatchPairingView(*source, parent); };
}

}  // namespace zazur
