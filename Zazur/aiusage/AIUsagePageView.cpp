/*
 * Turns account snapshots into ready-to-draw page content and paints that content as a row of
 * cards that scrolls sideways. In a live page, view model changes, a timer and the store's update
 * time all lead to follow(), which builds a whole new content and passes it to setContent(). That
 * method drops equal content, discards outdated card images, runs the spinner and asks for a
 * repaint. Painting reads the stored content and fills the image cache as cards come into view.
 * The last two functions register the page with the notch's factory and build the headline for the
 * collapsed pill.
 */
#include "Zazur/aiusage/AIUsagePageView.h"

#include "Zazur/aiusage/AIUsagePresentationStore.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/NotchViewState.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/notch/design/ProgressCapsule.h"
#include "Zazur/notch/design/ReadableCardBackground.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/aiusage/AIAccountGrouping.h"
#include "core/aiusage/AIUsageTexts.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QTimer>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zazur {

namespace {

using Design::Weight;

constexpr double headerHeight = 20;
constexpr double gap = 8;

// Callers pass what is left after subtracting other widths, which can be negative in a narrow
// view; it is then treated as zero.
QString elide(const QString& text, const QFont& font, double width) {
  return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

// The windows a card shows: the headline, the secondary, then the rest in
// their order.
std::vector<const AIUsageWindow*> shownWindows(const AIProviderSnapshot& s) {
  // The pointers borrow from the snapshot, so the result must not outlive it. Duplicates are found
  // by address, not by value, and a null headline or secondary is skipped. If the headline points
  // at the last of windows A, B, C and there is no secondary, the order is C, A, B.
  std::vector<const AIUsageWindow*> out;
  const auto add = [&](const AIUsageWindow* w) {
    if (w && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  };
  add(s.headlineWindow());
  add(s.secondaryWindow());
  for (const auto& w : s.windows) add(&w);
  return out;
}

}  // namespace

QColor aiUsageBandTint(AIUsageBand band) {
  switch (band) {
    case AIUsageBand::normal: return Design::systemGreen();
    case AIUsageBand::warning: return Design::systemOrange();
    case AIUsageBand::critical: return Design::systemRed();
    case AIUsageBand::neutral: return Design::white(0.7);
  }
  // Reached just for a value outside the enumerators. With no default case, compilers can still
  // warn when a new band is not handled above.
  return Design::white(0.7);
}

// Works from its arguments alone, with the time passed in as well, so equal input gives equal
// content and setContent() can detect that nothing changed. The empty texts are filled in only
// when no card was made.
AIUsagePageContent AIUsagePageContent::make(const std::vector<AIProviderSnapshot>& all,
                                            const std::vector<AIProviderSnapshot>& visible, bool isRefreshing,
                                            const std::optional<QDateTime>& lastUpdatedAt, AIUsageDisplayMode mode,
                                            const std::set<AIProviderKind>& enabledKinds, const QDateTime& now) {
  AIUsagePageContent c;
  c.isRefreshing = isRefreshing;
  c.updated = isRefreshing ? QStringLiteral("Atualizando…") : aiusage::updatedText(lastUpdatedAt, now);
  // Tags are worked out over the visible accounts, not over all of them.
  const auto tags = AIAccountLabeling::shortTags(visible);
  for (const AIProviderSnapshot& s : visible) {
    AIUsagePageCard card;
    card.id = s.id;
    card.kind = s.kind;
    card.title = s.displayName;
    if (tags.contains(s.id)) card.title += QStringLiteral(" · ") + tags.value(s.id);
    // The first value present wins: account label, then plan, then source. The plan is appended
    // only when a label came first, so it is not shown twice: label "a" and plan "Pro" give "a ·
    // Pro", and the plan alone gives "Pro".
    card.subtitle = s.accountLabel.value_or(s.plan.value_or(s.sourceLabel.value_or(QString())));
    if (s.accountLabel && s.plan) card.subtitle += QStringLiteral(" · ") + *s.plan;
    card.status = aiusage::statusText(s.status);
    card.statusNeedsUser = aiusage::statusNeedsUser(s.status);
    card.isStale = s.status.isStale();
    // An account may have no headline window; its gauge then has no fraction and shows the bare
    // track.
    const AIUsageWindow* headline = s.headlineWindow();
    card.gauge = AIUsageGaugeRingStyle{s.kind,
                                       headline ? headline->displayedFraction(mode) : std::nullopt,
                                       aiUsageBandTint(s.band()),
                                       30,
                                       3,
                                       card.isStale,
                                       0.46};
    for (const AIUsageWindow* w : shownWindows(s)) {
      // The headline and secondary windows come first in the list, so this limit cuts the less
      // important ones. With four windows, two rows are kept.
      if (card.rows.size() >= maxRows) break;
      card.rows.push_back({aiusage::windowTitle(w->descriptor), w->displayedFraction(mode),
                           collapsedShortValue(*w, mode), aiusage::resetText(*w, now), aiUsageBandTint(w->band())});
    }
    c.cards.push_back(std::move(card));
  }
  if (!c.cards.empty()) return c;
  // The first matching reason wins, so the order matters. No enabled tool comes before hidden
  // accounts, and "searching" is shown only while no update has ever finished: a later refresh
  // that still has no accounts keeps the "none found" text instead of switching back and forth.
  if (enabledKinds.empty()) {
    c.emptyTitle = QStringLiteral("Nenhuma ferramenta ativada");
    c.emptyMessage = QStringLiteral("Escolha as ferramentas de IA a acompanhar em Ajustes › Consumo de IA.");
  } else if (!all.empty()) {
    c.emptyTitle = QStringLiteral("Todas as contas estão ocultas");
    c.emptyMessage = QStringLiteral("Mostre as contas de novo em Ajustes › Consumo de IA.");
  } else if (isRefreshing && !lastUpdatedAt) {
    c.emptyTitle = QStringLiteral("Procurando contas…");
    c.emptyMessage = QStringLiteral("Lendo as ferramentas de IA instaladas neste computador.");
  } else {
    c.emptyTitle = QStringLiteral("Nenhuma conta encontrada");
    c.emptyMessage = QStringLiteral("Entre no Claude Code, no Codex, no GitHub Copilot ou no Gemini CLI neste "
                                    "computador, ou adicione uma conta em Ajustes › Consumo de IA.");
  }
  return c;
}

// Leaves viewModel_ null, so follow() returns at once and store() gives null; such a page changes
// only through setContent().
AIUsagePageView::AIUsagePageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

AIUsagePageView::AIUsagePageView(NotchViewModel& viewModel, QWidget* parent) : AIUsagePageView(parent) {
  viewModel_ = &viewModel;
  connect(&viewModel, &NotchViewModel::changed, this, [this] { follow(); });
  // "Atualizado há N min" moves on while the page is open.
  auto* minute = new QTimer(this);
  // Half a minute between checks keeps the displayed minutes at most about 30 seconds behind while
  // the page is visible.
  minute->setInterval(30'000);
  connect(minute, &QTimer::timeout, this, [this] {
    if (isVisible()) follow();
  });
  minute->start();
  // The delivered value is ignored, as follow() reads the store again. It is posted to a later
  // turn so that the read happens once the new value has been stored.
  if (auto* s = store()) s->lastUpdatedAt().subscribe(this, [this](const std::optional<QDateTime>&) {
      postToMain(this, [this] { follow(); });
    });
  follow();
}

// Null for a page without a view model, after the view model is destroyed (viewModel_ is a
// QPointer), or when its store is of another type. Callers check the result before use.
AIUsagePresentationStore* AIUsagePageView::store() const {
  return viewModel_ ? dynamic_cast<AIUsagePresentationStore*>(viewModel_->aiUsageStore()) : nullptr;
}

// Rebuilds the content from the current state instead of applying single changes. Calling it too
// often costs little on screen, since setContent() ignores equal content.
void AIUsagePageView::follow() {
  if (!viewModel_) return;
  const SettingsStore& settings = viewModel_->settings();
  auto* s = store();
  setContent(AIUsagePageContent::make(viewModel_->aiSnapshots(), viewModel_->visibleAISnapshots(),
                                      viewModel_->isRefreshingAIUsage(), s ? s->lastUpdatedAt().value() : std::nullopt,
                                      settings.aiUsageDisplayMode(), settings.enabledAIProviders(),
                                      viewModel_->clock().now()));
}

void AIUsagePageView::setContent(const AIUsagePageContent& content) {
  if (content == content_) return;
  // This comparison needs the old content, so it must come before the assignment below.
  // paintEvent() checks only the number of images, their size and pixel ratio; without the clear,
  // a card whose text changed would keep its old image.
  if (content.cards != content_.cards) cards_.clear();
  content_ = content;
  if (content_.isRefreshing && !spinner_) {
    spinner_ = new QTimer(this);
    // Twelve degrees every 33 ms makes a full turn in 30 steps, about one second.
    spinner_->setInterval(33);
    connect(spinner_, &QTimer::timeout, this, [this] {
      spin_ = std::fmod(spin_ + 12, 360);
      // Only the button's area is repainted, rounded outwards to whole pixels.
      if (isVisible()) update(refreshButtonRect().toAlignedRect());
    });
  }
  if (spinner_) {
    if (content_.isRefreshing) spinner_->start();
    else {
      spinner_->stop();
      // Back to zero so the arrow stands upright again when the refresh ends.
      spin_ = 0;
    }
  }
  // Fewer cards can shorten the scroll range, so an offset kept from before is pulled back into
  // it.
  offset_ = std::clamp(offset_, 0, maxOffset());
  update();
}

// Painting, the click test and the spinner's partial repaint share this rectangle, so they stay in
// step if the button moves.
QRectF AIUsagePageView::refreshButtonRect() const { return QRectF(width() - headerHeight, 0, headerHeight, headerHeight); }

double AIUsagePageView::cardWidth() const {
  // One card takes the full width and two or more take half each, less the gap: a width of 408
  // gives 408 or 200. The lower bound of 1 avoids dividing by zero when there are no cards.
  const std::size_t n = std::min<std::size_t>(std::max<std::size_t>(content_.cards.size(), 1), 2);
  return (width() - gap * double(n - 1)) / double(n);
}

int AIUsagePageView::maxOffset() const {
  // The last card has no gap after it. Three cards in a width of 408 take 3 * 208 - 8 = 616, so
  // the offset goes up to 208; with no cards the total is negative and the result is 0.
  const double total = content_.cards.size() * (cardWidth() + gap) - gap;
  return std::max(0, int(std::ceil(total - width())));
}

void AIUsagePageView::showEvent(QShowEvent*) {
  if (auto* s = store(); s && s->actions().refreshIfDue) s->actions().refreshIfDue();
}

void AIUsagePageView::mouseReleaseEvent(QMouseEvent* e) {
  if (!refreshButtonRect().contains(e->position())) return;
  // A click during a refresh does nothing, matching the fainter button.
  if (auto* s = store(); s && s->actions().refreshNow && !content_.isRefreshing) s->actions().refreshNow();
}

void AIUsagePageView::wheelEvent(QWheelEvent* e) {
  const QPoint d = e->angleDelta();
  // The stronger axis scrolls, so a vertical wheel moves the cards sideways too. A usual wheel
  // notch of 120 moves them by 60, and a negative step raises the offset.
  const int step = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
  const int next = std::clamp(offset_ - step / 2, 0, maxOffset());
  // At either end, or when all cards fit, the offset cannot change; the ignored event goes on to
  // the parent widget.
  if (next == offset_) {
    e->ignore();  // the page host turns pages
    return;
  }
  offset_ = next;
  update();
  e->accept();
}

void AIUsagePageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  // Header: the page's name, the update state and the refresh button.
  const QFont headerFont = Design::font(12, Weight::semibold);
  const QFont smallFont = Design::font(10);
  p.setFont(headerFont);
  p.setPen(Qt::white);
  const double headerWidth = QFontMetricsF(headerFont).horizontalAdvance(content_.header);
  p.drawText(QRectF(0, 0, headerWidth + 2, headerHeight), Qt::AlignLeft | Qt::AlignVCenter, content_.header);
  p.setFont(smallFont);
  p.setPen(Design::white(0.55));
  const QRectF button = refreshButtonRect();
  // The text is right-aligned between 8 after the page's name and 4 before the button, and is
  // shortened when that space is too narrow.
  p.drawText(QRectF(headerWidth + 8, 0, button.left() - headerWidth - 12, headerHeight),
             Qt::AlignRight | Qt::AlignVCenter,
             elide(content_.updated, smallFont, button.left() - headerWidth - 12));
  Symbols::Style symbol;
  symbol.pointSize = 12;
  symbol.color = content_.isRefreshing ? Design::white(0.5) : Design::white(0.85);
  p.save();
  // Moving the origin to the button's centre makes the rotation turn the symbol in place; the
  // symbol's rectangle is therefore laid out around (0, 0).
  p.translate(button.center());
  p.rotate(spin_);  // turns while refreshing
  Symbols::paint(p, QRectF(-button.width() / 2, -button.height() / 2, button.width(), button.height()).adjusted(2, 2, -2, -2),
                 QStringLiteral("arrow.clockwise"), symbol);
  p.restore();

  const QRectF body(0, headerHeight + 6, w, height() - headerHeight - 6);
  if (content_.isEmpty()) {
    ReadableCardBackground{14, 0.08}.paint(p, body);
    const QFont titleFont = Design::font(13, Weight::semibold);
    const QRectF inner = body.adjusted(16, 12, -16, -12);
    Symbols::Style s;
    s.pointSize = 20;
    s.color = Design::white(0.6);
    Symbols::paint(p, QRectF(inner.center().x() - 12, inner.top(), 24, 24), QStringLiteral("sparkles"), s);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(inner.left(), inner.top() + 28, inner.width(), 20), Qt::AlignHCenter | Qt::AlignVCenter,
               elide(content_.emptyTitle, titleFont, inner.width()));
    p.setFont(smallFont);
    p.setPen(Design::white(0.65));
    p.drawText(QRectF(inner.left(), inner.top() + 50, inner.width(), inner.height() - 50),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, content_.emptyMessage);
    return;
  }

  p.save();
  p.setClipRect(body);
  const double cw = cardWidth();
  // Each card is drawn once per content, size and pixel ratio; a frame (a
  // scroll, the spinner) copies it.
  const qreal ratio = PaintCache::ratioFor(p, *this);
  const QSizeF cardSize(cw, body.height());
  // A new count, size or pixel ratio makes the images unusable, so they are replaced by null ones
  // and redrawn below when needed.
  if (cards_.size() != content_.cards.size() || cardsSize_ != cardSize || cardsRatio_ != ratio) {
    cards_.assign(content_.cards.size(), QImage());
    cardsSize_ = cardSize;
    cardsRatio_ = ratio;
  }
  for (std::size_t i = 0; i < content_.cards.size(); ++i) {
    const QRectF r(double(i) * (cw + gap) - offset_, body.top(), cw, body.height());
    // Cards outside the view are skipped before drawing, so their images stay null until they are
    // scrolled in.
    if (r.right() < 0 || r.left() > w) continue;
    QImage& drawn = cards_[i];
    if (drawn.isNull()) {
      // Sized in device pixels, with one spare pixel each way because toSize() rounds to the
      // nearest: 200.2 at ratio 1.5 is 300.3, rounded to 300, and the extra pixel covers the rest.
      // Setting the ratio next lets paintCard() work in logical units.
      drawn = QImage((cardSize * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
      drawn.setDevicePixelRatio(ratio);
      // A new QImage holds undefined pixels, so it is cleared before painting.
      drawn.fill(Qt::transparent);
      QPainter card(&drawn);
      card.setRenderHint(QPainter::Antialiasing);
      paintCard(card, content_.cards[i], QRectF(QPointF(0, 0), cardSize));
    }
    p.drawImage(r.topLeft(), drawn);
  }
  // More cards than fit: the hidden side fades out (the wheel scrolls).
  const auto fade = [&](double x, bool towardsRight) {
    // The gradient runs from clear at x to nearly opaque black 18 units further out, towards the
    // edge given by the flag.
    QLinearGradient g(QPointF(x, 0), QPointF(towardsRight ? x + 18 : x - 18, 0));
    g.setColorAt(0, QColor(0, 0, 0, 0));
    g.setColorAt(1, QColor(0, 0, 0, 220));
    p.fillRect(towardsRight ? QRectF(x, body.top(), 18, body.height()) : QRectF(x - 18, body.top(), 18, body.height()), g);
  };
  // Each edge fades only while there is more to scroll to on that side.
  if (offset_ < maxOffset()) fade(w - 18, true);
  if (offset_ > 0) fade(18, false);
  p.restore();
}

// Static, so it depends on the card and not on the view's scroll or spinner state; that is what
// lets paintEvent() keep its output as an image. The variable y is the top of the next free line
// and moves down as parts are drawn.
void AIUsagePageView::paintCard(QPainter& p, const AIUsagePageCard& card, const QRectF& r) {
  const QFont smallFont = Design::font(10);
  ReadableCardBackground{14, 0.08}.paint(p, r);
  const QRectF inner = r.adjusted(10, 8, -10, -8);
  // Gauge and names.
  AIUsageGaugeRingStyle gauge = card.gauge;
  paintAIUsageGaugeRing(p, QRectF(inner.left(), inner.top(), gauge.size, gauge.size), gauge);
  const double textLeft = inner.left() + gauge.size + 8;
  const double textWidth = inner.right() - textLeft;
  const QFont nameFont = Design::font(12, Weight::semibold);
  p.setFont(nameFont);
  p.setPen(Qt::white);
  p.drawText(QRectF(textLeft, inner.top(), textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
             elide(card.title, nameFont, textWidth));
  p.setFont(smallFont);
  p.setPen(Design::white(0.55));
  p.drawText(QRectF(textLeft, inner.top() + 16, textWidth, 14), Qt::AlignLeft | Qt::AlignVCenter,
             elide(card.subtitle, smallFont, textWidth));
  double y = inner.top() + gauge.size + 6;
  if (!card.status.isEmpty()) {
    p.setPen(card.statusNeedsUser ? Design::systemOrange() : Design::white(0.6));
    p.drawText(QRectF(inner.left(), y, inner.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
               elide(card.status, smallFont, inner.width()));
    y += 16;
  }
  // Windows: title and value, the bar, the renewal.
  const QFont valueFont = Design::font(10.5, Weight::semibold, true);
  const QFont resetFont = Design::font(9);
  for (const AIUsagePageRow& row : card.rows) {
    // Tested before anything of the row is drawn, so a row that does not pass is left out with
    // those after it.
    if (y + 28 > inner.bottom() + 2) break;
    // The value is measured first and keeps its full width; the title gets what remains and is
    // shortened if needed.
    const double valueWidth = QFontMetricsF(valueFont).horizontalAdvance(row.value) + 2;
    p.setFont(smallFont);
    p.setPen(Design::white(0.85));
    p.drawText(QRectF(inner.left(), y, inner.width() - valueWidth - 4, 13), Qt::AlignLeft | Qt::AlignVCenter,
               elide(row.title, smallFont, inner.width() - valueWidth - 4));
    p.setFont(valueFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(inner.right() - valueWidth, y, valueWidth, 13), Qt::AlignRight | Qt::AlignVCenter, row.value);
    y += 14;
    ProgressCapsule bar;
    // Without a fraction the bar gets zero and a colourless fill but still takes up its line, so
    // rows keep the same layout.
    bar.fraction = row.fraction.value_or(0);
    bar.color = row.fraction ? row.color : Design::white(0.0);
    bar.height = 4;
    bar.paint(p, QRectF(inner.left(), y, inner.width(), 5));
    y += 6;
    // A row without a renewal text reserves no line for it and takes 23 units instead of 35.
    if (row.reset) {
      p.setFont(resetFont);
      p.setPen(Design::white(0.45));
      p.drawText(QRectF(inner.left(), y, inner.width(), 11), Qt::AlignLeft | Qt::AlignVCenter,
                 elide(*row.reset, resetFont, inner.width()));
      y += 12;
    }
    y += 3;
  }
}

void addAIUsagePage(NotchPageFactory& pages, NotchViewModel& viewModel) {
  // The factory's function keeps this plain pointer, so the view model must still exist whenever a
  // page is created.
  NotchViewModel* vm = &viewModel;
  pages.aiUsage = [vm](QWidget* parent) -> QWidget* { return new AIUsagePageView(*vm, parent); };
}

std::optional<NotchAIHeadline> aiUsageHeadline(const NotchViewModel& viewModel) {
  const auto snapshot = viewModel.idleAIHeadlineSnapshot();
  if (!snapshot) return std::nullopt;
  const AIUsageDisplayMode mode = viewModel.settings().aiUsageDisplayMode();
  NotchAIHeadline h;
  h.kind = snapshot->kind;
  h.displayName = snapshot->displayName;
  h.isStale = snapshot->status.isStale();
  h.tint = aiUsageBandTint(snapshot->band());
  // Without a headline window the flag and the values keep their defaults. The flag tells that
  // case apart from a window that exists but has no displayed fraction.
  if (const AIUsageWindow* w = snapshot->headlineWindow()) {
    h.hasHeadlineWindow = true;
    h.fraction = w->displayedFraction(mode);
    h.shortValue = collapsedShortValue(*w, mode);
    h.spokenValue = formattedValue(*w, mode);
  }
  return h;
}

}  // namespace zazur
