/*
 * Keeps the scenes the tool can render and turns their key=value options into typed values. Each
 * SceneRegistration adds its scene to the one shared registry while statics are initialised; the
 * tool then finds a scene by name or walks them all in name order. The option readers return the
 * caller's fallback when the key is absent.
 */
#include "SceneRegistry.h"

#include <QPainter>

#include <algorithm>

namespace zazur::snapshot {

QString SceneOptions::string(const QString& key, const QString& fallback) const {
  return values_.value(key, fallback);
}

double SceneOptions::number(const QString& key, double fallback) const {
  bool ok = false;
  const double v = values_.value(key).toDouble(&ok);
  return ok ? v : fallback;
}

bool SceneOptions::flag(const QString& key, bool fallback) const {
  if (!values_.contains(key)) return fallback;
  const QString v = values_.value(key).toLower();
  // A key with no value counts as on, so "empty=" is true. Text outside this list, such as "no" or
  // "0", is false and does not bring back the fallback.
  return v.isEmpty() || v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes") ||
         v == QLatin1String("on");
}

QSizeF SceneOptions::size(const QString& key, QSizeF fallback) const {
  const QStringList parts = values_.value(key).split(QLatin1Char('x'));
  if (parts.size() != 2) return fallback;
  bool okW = false, okH = false;
  const double w = parts[0].toDouble(&okW), h = parts[1].toDouble(&okH);
  return okW && okH ? QSizeF(w, h) : fallback;
}

SceneRegistry& SceneRegistry::shared() {
  // Built on first use, so registrations in other files can add to it whatever order their statics
  // start in.
  static SceneRegistry registry;
  return registry;
}

void SceneRegistry::add(Scene scene) { scenes_.push_back(std::move(scene)); }

const Scene* SceneRegistry::find(const QString& name) const {
  for (const Scene& s : scenes_)
    if (s.name == name) return &s;
  return nullptr;
}

// The pointers refer into scenes_, so a later add() may invalidate them.
std::vector<const Scene*> SceneRegistry::all() const {
  std::vector<const Scene*> out;
  for (const Scene& s : scenes_) out.push_back(&s);
  std::sort(out.begin(), out.end(), [](const Scene* a, const Scene* b) { return a->name < b->name; });
  return out;
}

namespace {
class PaintedScene : public QWidget {
 public:
  PaintedScene(QSize size, std::function<void(QPainter&)> paint) : paint_(std::move(paint)) { resize(size); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_(p);
  }

 private:
  std::function<void(QPainter&)> paint_;
};
}  // namespace

std::unique_ptr<QWidget> paintedScene(QSize size, std::function<void(QPainter&)> paint) {
  return std::make_unique<PaintedScene>(size, std::move(paint));
}

SceneRegistration::SceneRegistration(const char* name, const char* description, QStringList optionHelp,
                                     std::function<std::unique_ptr<QWidget>(SceneContext&)> make) {
  SceneRegistry::shared().add(
      Scene{QString::fromUtf8(name), QString::fromUtf8(description), std::move(optionHelp), std::move(make)});
}

}  // namespace zazur::snapshot
