// The edge drop panel at the right screen edge: the thin bar while a drag is
// under way, and the card in each of its states (one scene per state, so
// --all renders every one).

#include "SceneRegistry.h"

#include "Zazur/tray/EdgeDropView.h"

namespace {

using namespace zazur;
using State = EdgeDropModel::State;

// Builds the edge drop panel in a given state, with one static model behind all the scenes.
// panel() binds a preset state into a scene function; when that runs, it applies the options,
// writes the phone name and state to the model and then builds the view on it. The model is static
// so that it outlives the views, and each run overwrites what the previous one set.
EdgeDropModel& sceneModel() {
  static EdgeDropModel model;
  return model;
}

std::function<std::unique_ptr<QWidget>(snapshot::SceneContext&)> panel(State fixed) {
  return [fixed](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
    EdgeDropModel& model = sceneModel();
    State state = fixed;
    // The preset count gives way to the option: sent(2) with count=5 shows 5.
    if (state.kind == State::Kind::sent) state.count = int(ctx.options.number("count", 2));
    if (state.kind == State::Kind::failed) state.message = ctx.options.string("message", state.message);
    model.phoneName = ctx.options.string("phone", "iPhone da Ana");
    model.state = state;
    auto view = std::make_unique<EdgeDropView>(model);
    // Idle and armed show only the bar, 24 wide; the other states need the 260-wide card.
    const bool strip = state.kind == State::Kind::idle || state.kind == State::Kind::armed;
    view->resize(strip ? 24 : 260, 480);
    return view;
  };
}

// Must stay above the registrations that use it, as objects in one source file are initialised
// from top to bottom.
const QStringList kOptions = {"phone=iPhone da Ana (the phone's name)"};

const snapshot::SceneRegistration armed{"edgedrop.armed", "Edge drop: the bar while a drag is under way", kOptions,
                                        panel(State::armed())};
const snapshot::SceneRegistration ready{"edgedrop.ready", "Edge drop card: a phone is in reach", kOptions,
                                        panel(State::ready())};
const snapshot::SceneRegistration noPhone{"edgedrop.noPhone", "Edge drop card: no phone in reach", kOptions,
                                          panel(State::noPhone())};
const snapshot::SceneRegistration sending{"edgedrop.sending", "Edge drop card: sending", kOptions,
                                          panel(State::sending())};
const snapshot::SceneRegistration sent{"edgedrop.sent", "Edge drop card: sent", {"count=2", "phone=iPhone da Ana"},
                                       panel(State::sent(2))};
const snapshot::SceneRegistration failed{
    "edgedrop.failed", "Edge drop card: the send failed", {"message=Pastas ainda não podem ser enviadas"},
    panel(State::failed(QStringLiteral("Pastas ainda não podem ser enviadas")))};

}  // namespace
