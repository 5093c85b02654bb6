#pragma once
// What the user sees of the pairing code: the code in its display form with a
// copy button, a new code on request, and a field that takes a code typed from
// the phone. Without a persistent keychain it says that the code lasts for
// this session only. The settings window's iPhone pane hosts it through a
// factory the delegate hands over.

#include "Zazur/phonelink/CatchPairingCode.h"
#include "core/shell/Subscription.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zazur {

class CatchPairingView : public QWidget {
  Q_OBJECT
 public:
  explicit CatchPairingView(CatchPairingCode& pairingCode, QWidget* parent = nullptr);
  ~CatchPairingView() override;

  static QString noCodeText() { return QStringLiteral("Ainda não há código"); }
  static QString waitingText() { return QStringLiteral("Esperando o chaveiro do sistema…"); }
  static QString invalidCodeText() {
    return QStringLiteral("Código inválido: digite os 20 caracteres que o iPhone mostra (letras e números).");
  }
  static QString sessionOnlyText() {
    return QStringLiteral(
        "Sem chaveiro do sistema nesta sessão: o código vale só até o Zazur fechar e muda na próxima abertura. "
        "Depois disso, digite o código novo no iPhone.");
  }

  // The widgets, by role (tests, and the pane that lays them out).
  QLabel* codeLabel() const { return code_; }
  QPushButton* newCodeButton() const { return newCode_; }
  QPushButton* copyButton() const { return copy_; }
  QLineEdit* typedCodeField() const { return typed_; }
  QPushButton* useTypedCodeButton() const { return useTyped_; }
  QLabel* typedCodeMessage() const { return typedMessage_; }
  QLabel* sessionOnlyNotice() const { return sessionOnly_; }

 private:
  void showCode(const std::optional<QString>& code, bool waiting);
  void useTyped();

  CatchPairingCode& pairingCode_;
  QLabel* code_ = nullptr;
  QPushButton* newCode_ = nullptr;
  QPushButton* copy_ = nullptr;
  QLineEdit* typed_ = nullptr;
  QPushButton* useTyped_ = nullptr;
  QLabel* typedMessage_ = nullptr;
  QLabel* sessionOnly_ = nullptr;
  QFont codeFont_;
  SubscriptionBag subscriptions_;
};

// The factory the settings window's iPhone pane is handed.
std::function<QWidget*(QWidget*)> catchPairingViewFactory(CatchPairingCode& pairingCode);

}  // namespace zazur
