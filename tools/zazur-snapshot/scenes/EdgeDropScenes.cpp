// The edge drop panel at the right screen edge: the thin bar while a drag is
// under way, the card in each of its states.

#include "SceneRegistry.h"

#include "Zazur/tray/EdgeDropView.h"

namespace {

using namespace zazur;

EdgeDropModel& sceneModel() {
  static EdgeDropModel model;
  return model;
}

const snapshot::SceneRegistration edgeDropPanel{
    "edgedrop.panel", "The edge drop panel (strip or card)",
    {"state=armed|ready|noPhone|sending|sent|failed (default ready)", "phone=iPhone da Ana (the phone's name)",
     "message=Pastas ainda não podem ser enviadas (failed)", "count=2 (sent)"},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      using State = EdgeDropModel::State;
      EdgeDropModel& model = sceneModel();
      const QString name = ctx.options.string("state", "ready");
      State state = State::ready();
      if (name == "idle") state = State::idle();
      if (name == "armed") state = State::armed();
      if (name == "noPhone") state = State::noPhone();
      if (name == "sending") state = State::sending();
      if (name == "sent") state = State::sent(int(ctx.options.number("count", 2)));
      if (name == "failed") state = State::failed(ctx.options.string("message", "Pastas ainda não podem ser enviadas"));
      model.phoneName = ctx.options.string("phone", "iPhone da Ana");
      model.state = state;
      auto view = std::make_unique<EdgeDropView>(model);
      const bool strip = state.kind == State::Kind::idle || state.kind == State::Kind::armed;
      view->resize(strip ? 24 : 260, 480);
      return view;
    }};

}  // namespace
