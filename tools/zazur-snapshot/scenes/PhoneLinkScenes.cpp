// Scenes of the phone link: the pairing window.

#include "SceneRegistry.h"

#include "Zazur/phonelink/CatchPairingView.h"

#include <QLineEdit>

namespace {

using namespace zazur;
using snapshot::SceneContext;

// The window itself, owning the code source it shows (made first).
struct PairingSource {
  explicit PairingSource(bool sessionOnly) {
    auto keychain = std::make_shared<platform::InMemoryKeychain>();
    keychain->setPersistent(!sessionOnly);
    pairing = std::make_unique<CatchPairingCode>(keychain);
  }
  std::unique_ptr<CatchPairingCode> pairing;
};

class PairingScene final : private PairingSource, public CatchPairingWindow {
 public:
  PairingScene(bool sessionOnly, bool hasCode, const QString& typed)
      : PairingSource(sessionOnly), CatchPairingWindow(*pairing) {
    if (hasCode) pairing->setCode(QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC"));
    if (!typed.isEmpty()) {
      view()->typedCodeField()->setText(typed);
      emit view()->typedCodeField()->returnPressed();
    }
    setAutoFillBackground(true);
  }
};

const snapshot::SceneRegistration pairingWindow{
    "phonelink.pairing", "The pairing window of the status menu (the settings pane hosts the same view)",
    {"sessiononly=1 (no persistent keychain)", "code=0 (no code yet)", "typed=TEXT (a code typed from the phone)"},
    [](SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      return std::make_unique<PairingScene>(ctx.options.flag(QStringLiteral("sessiononly")),
                                           ctx.options.flag(QStringLiteral("code"), true),
                                           ctx.options.string(QStringLiteral("typed")));
    }};

}  // namespace
