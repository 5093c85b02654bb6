// "Aparência destes Ajustes" switched while the window is open: every pane
// stays readable, judged on the drawn window (each text's pixels against the
// background they sit on).

#include "Zazur/settings/PaneFormView.h"
#include "app/settings/OpenSettingsWindow.h"
#include "support/Contrast.h"
#include "support/TempHome.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace zazur;

namespace {

using test::contrast;
using test::luminance;

// The contrast of a text's rectangle: its background is the pixel of median
// luminance (most of a text's box is background, also under a gradient), its
// text the pixel that stands out most from that.
double textContrast(const QImage& image, const QRect& rect, QRgb* background = nullptr) {
  std::vector<std::pair<double, QRgb>> pixels;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb c = image.pixel(x, y) | 0xFF000000u;
      pixels.emplace_back(luminance(c), c);
    }
  if (pixels.empty()) return 21;
  std::nth_element(pixels.begin(), pixels.begin() + std::ptrdiff_t(pixels.size() / 2), pixels.end());
  const QRgb bg = pixels[pixels.size() / 2].second;
  double best = 1;
  for (const auto& [l, c] : pixels) best = std::max(best, contrast(c, bg));
  if (background) *background = bg;
  return best;
}

// The texts a user reads in the window, each with where it is drawn.
struct Text {
  QString what;
  QRect rect;
};

std::vector<Text> textsOf(QWidget* window) {
  std::vector<Text> out;
  auto visible = [window](QWidget* w, const QRect& local) -> std::optional<QRect> {
    if (!w->isVisibleTo(window) || !w->isEnabled()) return std::nullopt;
    const QRect shown = w->visibleRegion().boundingRect().intersected(local);
    if (shown.height() < 8 || shown.width() < 8) return std::nullopt;
    return QRect(w->mapTo(window, shown.topLeft()), shown.size());
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    QString text;
    if (auto* t = dynamic_cast<FormText*>(w)) text = t->text();
    else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* c = qobject_cast<QComboBox*>(w)) text = c->currentText();
    if (auto* list = qobject_cast<QListWidget*>(w)) {
      for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->text().isEmpty() || !(item->flags() & Qt::ItemIsEnabled)) continue;
        const QRect row = list->visualItemRect(item);
        const int icon = item->icon().isNull() ? 0 : list->iconSize().width() + 6;
        if (auto r = visible(list->viewport(), row.adjusted(icon, 0, 0, 0)))
          out.push_back({QStringLiteral("sidebar “%1”").arg(item->text()), *r});
        if (icon == 0) continue;
        if (auto r = visible(list->viewport(), QRect(row.left(), row.top(), icon, row.height())))
          out.push_back({QStringLiteral("sidebar icon of “%1”").arg(item->text()), *r});
      }
      continue;
    }
    if (text.trimmed().isEmpty()) continue;
    if (auto r = visible(w, w->rect()))
      out.push_back({QStringLiteral("%1 “%2”").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40)), *r});
  }
  return out;
}

}  // namespace

TEST(SettingsAppearance, EveryPaneReadableInDarkThenLightAgain) {
  test::SettingsFixture f;
  f.cameraAvailable = true;
  test::OpenSettingsWindow open(f);
  SettingsView* view = open.view;
  ASSERT_NE(view, nullptr);
  QWidget* window = open.controller.settingsWindow();
  // Tall enough that a pane shows whole.
  window->resize(900, 3200);

  for (SettingsAppearance appearance : {SettingsAppearance::dark, SettingsAppearance::light}) {
    f.settings.settingsAppearance = appearance;
    const char* name = appearance == SettingsAppearance::dark ? "dark" : "light";
    // The pane open at the switch first, then every other.
    std::vector<SettingsPane> panes{view->shownPane()};
    for (SettingsPane pane : SettingsPanes::all())
      if (pane != panes.front()) panes.push_back(pane);
    for (SettingsPane pane : panes) {
      view->select(pane);
      ASSERT_TRUE(test::waitUntil([&] {
        auto* form = dynamic_cast<PaneFormView*>(view->paneView());
        return !form || form->isComplete();
      }));
      QCoreApplication::processEvents();
      const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const auto texts = textsOf(window);
      EXPECT_GT(texts.size(), 3u) << name << " " << SettingsPanes::rawValue(pane).toStdString();
      for (const Text& t : texts) {
        QRgb bg = 0;
        const double ratio = textContrast(image, t.rect, &bg);
        EXPECT_GE(ratio, 4.5) << name << " pane " << SettingsPanes::rawValue(pane).toStdString() << ": "
                              << t.what.toStdString() << " on #" << std::hex << (bg & 0xFFFFFF);
      }
    }
  }
}

// The pane open at a switch is drawn again where the reader was.
TEST(SettingsAppearance, TheOpenPaneKeepsItsPlace) {
  test::SettingsFixture f;
  test::OpenSettingsWindow open(f);
  ASSERT_NE(open.view, nullptr);
  auto* form = dynamic_cast<PaneFormView*>(open.view->paneView());
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return form->isComplete() && form->verticalScrollBar()->maximum() > 300; }));
  form->verticalScrollBar()->setValue(300);
  f.settings.settingsAppearance = SettingsAppearance::dark;
  EXPECT_TRUE(test::waitUntil([&] { return form->verticalScrollBar()->value() == 300; }, 5000))
      << "scrolled to " << form->verticalScrollBar()->value();
  QCoreApplication::processEvents();
  EXPECT_EQ(form->verticalScrollBar()->value(), 300);
}

// A wrapped text is shaped once and breaks its lines from that at any width
// (at the edge's reach of a glyph, QTextLayout decides); it must still break,
// place and draw them as drawText does, and measure what it draws: every
// width is measured, and drawn where the lines change and at a few more.
TEST(SettingsAppearance, WrappedTextsDrawAndMeasureAsDrawTextDoes) {
  const QString texts[] = {
      QStringLiteral("Os acessórios conectados aparecem aqui com a bateria e o estilo do alerta; escolha como "
                     "cada um avisa quando se conecta ou desconecta."),
      QStringLiteral("Primeira linha\nsegunda linha, um pouco mais longa que a primeira"),
      QStringLiteral("  espaços no começo e no fim  "),
      QStringLiteral("umapalavramuitolongaquenãocabenalarguradocampodetexto"),
      QStringLiteral("Mostra o alto-falante ou fone que passou a tocar o som"),
      QStringLiteral("Magic Mouse, Keyboard e Trackpad: ao conectar e com bateria baixa (20% e 10%)"),
      QStringLiteral("Dois  espaços, um\ttab e 3/4 de 100 km/h — fim."),
      QStringLiteral("AirPods"),
  };
  const auto drawTextHeight = [](const QFont& font, int width, const QString& text) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
  };
  for (const QString& text : texts) {
    FormText measured(text);
    measured.setWordWrap(true);
    std::vector<int> drawAt = {90, 213, 420};
    int last = -1;
    for (int width = 20; width <= 900; ++width) {
      const int height = measured.heightForWidth(width);
      ASSERT_EQ(height, drawTextHeight(measured.font(), width, text)) << text.toStdString() << " at " << width;
      if (last >= 0 && height != last) drawAt.insert(drawAt.end(), {width - 1, width});
      last = height;
    }
    for (const int width : drawAt) {
      for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width) + "/" + std::to_string(ratio));
        FormText form(text);
        form.setWordWrap(true);
        const int height = form.heightForWidth(width);
        EXPECT_EQ(height, drawTextHeight(form.font(), width, text));
        form.resize(width, height);
        auto blank = [&] {
          QImage image(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
          image.setDevicePixelRatio(ratio);
          image.fill(Qt::transparent);
          return image;
        };
        QImage drawn = blank();
        form.render(&drawn, {}, {}, QWidget::DrawChildren);
        QImage expected = blank();
        {
          QPainter p(&expected);
          p.setFont(form.font());
          p.setPen(form.palette().color(QPalette::WindowText));
          p.drawText(QRect(0, 0, width, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        }
        EXPECT_EQ(drawn, expected);
        // Measured at other widths between two frames (as a layout does), it
        // measures them right and still draws its own lines.
        for (const int other : {width - 1, width + 1, width / 2 + 7})
          EXPECT_EQ(form.heightForWidth(other), drawTextHeight(form.font(), other, text)) << other;
        QImage again = blank();
        form.render(&again, {}, {}, QWidget::DrawChildren);
        EXPECT_EQ(again, expected);
      }
    }
  }
}
