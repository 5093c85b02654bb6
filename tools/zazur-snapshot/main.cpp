// zazur-snapshot: renders a named view in a given state to a PNG, without a
// display (offscreen platform).
//
//   zazur-snapshot --list
//   zazur-snapshot notch.expanded page=weather --scale 2 -o expanded.png
//   zazur-snapshot --all out/

#include "SceneRegistry.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cstdio>

using namespace zazur::snapshot;

namespace {

void printUsage() {
  std::fprintf(stderr,
               "usage: zazur-snapshot --list\n"
               "       zazur-snapshot <scene> [key=value ...] [--scale N] [-o file.png] [--backdrop wallpaper|menubar|black|none]\n"
               "       zazur-snapshot --all <folder> [--scale N]\n");
}

void paintBackdrop(QPainter& p, const QSize& size, const QString& backdrop) {
  const QRectF r(QPointF(0, 0), QSizeF(size));
  // Nothing is painted for "none", so the image stays transparent behind the view. A name not
  // tested for in this function gets the plain desktop gradient.
  if (backdrop == QLatin1String("none")) return;
  if (backdrop == QLatin1String("black")) {
    p.fillRect(r, Qt::black);
    return;
  }
  // A desktop picture: a blue-violet gradient with a warm light.
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, QColor(38, 64, 140));
  g.setColorAt(0.55, QColor(112, 70, 160));
  g.setColorAt(1, QColor(220, 120, 110));
  p.fillRect(r, g);
  QRadialGradient light(QPointF(r.width() * 0.72, r.height() * 0.35), r.width() * 0.5);
  light.setColorAt(0, QColor(255, 210, 160, 120));
  light.setColorAt(1, QColor(255, 210, 160, 0));
  p.fillRect(r, light);
  // The menu bar is a translucent strip, 24 units high, laid over the finished gradient, so it
  // must come last.
  if (backdrop == QLatin1String("menubar")) p.fillRect(QRectF(0, 0, r.width(), 24), QColor(30, 30, 40, 150));
}

int render(const Scene& scene, SceneContext& ctx, double scale, const QString& out, const QString& backdrop) {
  // The scene is built first because it may set ctx.backdrop itself; a backdrop from the command
  // line is applied afterwards and therefore wins.
  std::unique_ptr<QWidget> view = scene.make(ctx);
  if (!backdrop.isEmpty()) ctx.backdrop = backdrop;
  if (!view) {
    std::fprintf(stderr, "scene %s built nothing\n", qPrintable(scene.name));
    return 1;
  }
  // Lets show() polish and lay out the widget without putting a window on a screen.
  view->setAttribute(Qt::WA_DontShowOnScreen);
  view->show();
  QApplication::processEvents();
  // The clock moves only after the view has been shown and its first events handled. With "t" it
  // advances by that many seconds, or by 0 if the value is not a number. The second
  // processEvents() then delivers what the advance set off, before anything is painted.
  if (ctx.options.has(QStringLiteral("t"))) ctx.clock.advance(ctx.options.number(QStringLiteral("t"), 0));
  else ctx.clock.advance(5.0);  // let every animation settle
  QApplication::processEvents();
  // A view without a usable size of its own is measured by its size hint.
  const QSize size = view->size().isEmpty() ? view->sizeHint() : view->size();
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is saved.
    QPainter p(&image);
    paintBackdrop(p, size, ctx.backdrop);
    // DrawWindowBackground is left out so that the backdrop shows through; a view that wants an
    // opaque ground has to fill it itself.
    view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  if (!image.save(out)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    return 1;
  }
  std::printf("%s → %s (%dx%d @%gx)\n", qPrintable(scene.name), qPrintable(out), size.width(), size.height(), scale);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must run before QApplication is constructed, since that is when the platform plugin is chosen.
  // A value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    printUsage();
    return 2;
  }
  double scale = 2;
  QString out, sceneName, allFolder, backdrop;
  QMap<QString, QString> values;
  bool list = false;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Options that take a value match only when another argument follows, so a trailing "-o" ends
    // in the usage message, as does a second scene name. Arguments with "=" are split at the first
    // one: "a=b=c" gives key "a" and value "b=c".
    if (a == QLatin1String("--list")) list = true;
    else if (a == QLatin1String("--scale") && i + 1 < args.size()) scale = args[++i].toDouble();
    else if ((a == QLatin1String("-o") || a == QLatin1String("--out")) && i + 1 < args.size()) out = args[++i];
    else if (a == QLatin1String("--all") && i + 1 < args.size()) allFolder = args[++i];
    else if (a == QLatin1String("--backdrop") && i + 1 < args.size()) backdrop = args[++i];
    else if (a.contains(QLatin1Char('='))) values.insert(a.section(QLatin1Char('='), 0, 0), a.section(QLatin1Char('='), 1));
    else if (sceneName.isEmpty() && !a.startsWith(QLatin1Char('-'))) sceneName = a;
    else {
      printUsage();
      return 2;
    }
  }
  if (scale <= 0) scale = 2;
  auto& registry = SceneRegistry::shared();
  if (list) {
    for (const Scene* s : registry.all()) {
      std::printf("%-28s %s\n", qPrintable(s->name), qPrintable(s->description));
      for (const QString& h : s->optionHelp) std::printf("%-28s   %s\n", "", qPrintable(h));
    }
    return 0;
  }
  if (!allFolder.isEmpty()) {
    QDir().mkpath(allFolder);
    int failures = 0;
    for (const Scene* s : registry.all()) {
      // A new context for each scene keeps one scene's clock and backdrop from carrying over to
      // the next. The same options go to all of them.
      SceneContext ctx;
      ctx.options = SceneOptions(values);
      // render() returns 1 on failure, so the sum counts failed scenes while the loop carries on
      // with the rest.
      failures += render(*s, ctx, scale, QDir(allFolder).filePath(s->name + QStringLiteral(".png")), backdrop);
    }
    return failures ? 1 : 0;
  }
  const Scene* scene = registry.find(sceneName);
  if (!scene) {
    std::fprintf(stderr, "no scene named \"%s\" (see --list)\n", qPrintable(sceneName));
    return 2;
  }
  SceneContext ctx;
  ctx.options = SceneOptions(values);
  if (out.isEmpty()) out = scene->name + QStringLiteral(".png");
  return render(*scene, ctx, scale, out, backdrop);
}
