// Scenes of the phone link: the pairing-code view.

#include "SceneRegistry.h"

#include "Zazur/phonelink/CatchPairingView.h"

#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

using namespace zazur;
using snapshot::SceneContext;

// The code source the view shows (made before the view).
struct PairingSource {
  // The keychain is held in memory, so the scene leaves no stored code behind. The flag is
  // inverted: sessionOnly true gives setPersistent(false).
  explicit PairingSource(bool sessionOnly) {
    auto keychain = std::make_shared<platform::InMemoryKeychain>();
    keychain->setPersistent(!sessionOnly);
    pairing = std::make_unique<CatchPairingCode>(keychain);
  }
  std::unique_ptr<CatchPairingCode> pairing;
};

// The view at the width of a settings pane's column, as tall as its wrapped
// texts need.
class PairingScene final : private PairingSource, public QWidget {
 public:
  // PairingSource is the first base, so the pairing object exists before the view takes a
  // reference to it. Bases go away in reverse order: the QWidget part deletes the child view
  // first, and only then is the pairing released. Swapping the bases would break both.
  PairingScene(bool sessionOnly, bool hasCode, const QString& typed) : PairingSource(sessionOnly) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    view = new CatchPairingView(*pairing, this);
    layout->addWidget(view);
    if (hasCode) pairing->setCode(QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC"));
    if (!typed.isEmpty()) {
      view->typedCodeField()->setText(typed);
      // Setting text on a QLineEdit does not submit it, so the Return key is signalled by hand,
      // after the text is in place.
      emit view->typedCodeField()->returnPressed();
    }
    setAutoFillBackground(true);
    // The height of 0 is only a starting value; event() replaces it once the layout can say what
    // 520 points of width need.
    resize(520, 0);
  }

 protected:
  // Resizing here sends another Resize event. That one finds the height already equal to the
  // needed one and stops, so the comparison is what ends the recursion.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
      const int needed = layout()->totalHeightForWidth(width());
      if (needed > 0 && height() != needed) resize(width(), needed);
    }
    return QWidget::event(event);
  }

 private:
  CatchPairingView* view = nullptr;
};

const snapshot::SceneRegistration pairingView{
    "phonelink.pairing", "The pairing-code view of the iPhone pane",
    {"sessiononly=1 (no persistent keychain)", "code=0 (no code yet)", "typed=TEXT (a code typed from the phone)"},
    [](SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      return std::make_unique<PairingScene>(ctx.options.flag(QStringLiteral("sessiononly")),
                                           ctx.options.flag(QStringLiteral("code"), true),
                                           ctx.options.string(QStringLiteral("typed")));
    }};

}  // namespace
