/*
 * Turns a view state into plain values that describe the closed pill, with no painting and no
 * state of its own. layoutCollapsedNotch asks one helper for the left side, one for the right and
 * one for the spoken label. Each helper walks the same order of precedence and returns at the
 * first match. A change to that order has to be made in all three, or picture, value and label
 * would describe different things.
 */
#include "Zazur/notch/CollapsedNotchLayout.h"

#include "Zazur/notch/design/Formatters.h"
#include "core/overlay/OverlayPresentation.h"

#include <algorithm>

namespace zazur {

QString spokenName(WeatherCondition c) {
  switch (c) {
    case WeatherCondition::clear: return QStringLiteral("Céu limpo");
    case WeatherCondition::partlyCloudy: return QStringLiteral("Parcialmente nublado");
    case WeatherCondition::cloudy: return QStringLiteral("Nublado");
    case WeatherCondition::fog: return QStringLiteral("Neblina");
    case WeatherCondition::drizzle: return QStringLiteral("Garoa");
    case WeatherCondition::rain: return QStringLiteral("Chuva");
    case WeatherCondition::snow: return QStringLiteral("Neve");
    case WeatherCondition::thunderstorm: return QStringLiteral("Tempestade");
    case WeatherCondition::unknown: return QStringLiteral("—");
  }
  // Reached only for a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new condition lacks a case.
  return QStringLiteral("—");
}

QString collapsedHeadphoneSymbol(HeadphoneModel model) { return symbolName(model); }

namespace {

using Kind = CollapsedSide::Kind;

// Fields that a kind doesn't use keep their defaults, which lets whole sides be compared with ==
// to find out whether anything drawn has changed. Sizes derive from the notch height h: at 32 a
// headphone glyph is 22 and a mode badge 20.
CollapsedSide leadingSide(const NotchViewState& s, double h) {
  CollapsedSide side;
  if (const auto& e = s.notchOverlay) {
    if (const auto* a = e->as<OverlayEvent::AirPods>()) {
      side.kind = Kind::headphoneGlyph;
      side.symbolName = collapsedHeadphoneSymbol(a->battery.model);
      side.size = h - 10;
    } else if (const auto* p = e->as<OverlayEvent::Peripheral>()) {
      side.kind = Kind::headphoneGlyph;
      side.symbolName = symbolName(p->battery.kind);
      side.size = h - 10;
    } else if (const auto* m = e->as<OverlayEvent::ListeningMode>()) {
      side.kind = Kind::modeBadge;
      side.mode = m->mode;
      side.symbolName = symbolName(m->mode);
      side.size = h - 12;
    } else {
      // Events without a branch of their own share the generic presentation, whose fraction may be
      // empty.
      const OverlayPresentation p(*e);
      side.kind = Kind::symbol;
      side.symbolName = p.symbolName;
      side.fraction = p.fraction;
      side.color = s.overlayTint;
      side.fontSize = 13;
    }
    return side;
  }
  if (s.nowPlaying && s.showsMusic) {
    side.kind = Kind::artwork;
    side.size = h - 10;
    side.cornerRadius = 5;
    return side;
  }
  if (s.weather && s.activeIdleContent == IdlePillContent::weather) {
    side.kind = Kind::symbol;
    side.symbolName = symbolName(s.weather->condition, s.weather->isDay);
    side.multicolor = true;
    side.fontSize = 13;
    return side;
  }
  if (s.idleAIHeadline && s.activeIdleContent == IdlePillContent::aiUsage) {
    side.kind = Kind::aiRing;
    side.fraction = s.idleAIHeadline->fraction;
    side.color = s.idleAIHeadline->tint;
    // The ring doesn't shrink below 18: a height of 32 gives 20, while 28 would give 16 and is
    // raised to 18.
    side.size = std::max(h - 12, 18.0);
    side.lineWidth = 2.2;
    side.dimmed = s.idleAIHeadline->isStale;
    // The provider travels as its raw value, which the view converts back to choose how to draw
    // the ring.
    side.text = rawValue(s.idleAIHeadline->kind);
    return side;
  }
  return side;
}

CollapsedSide trailingSide(const NotchViewState& s) {
  CollapsedSide side;
  if (const auto& e = s.notchOverlay) {
    const OverlayPresentation p(*e);
    side.trailingPadding = 10;
    // A battery level wins over the event's own text and fraction. Without a level, an event with
    // a fraction gets the capsule and one without gets its text. summaryLevel may itself yield
    // nothing, and then the AirPods event falls through to those two as well.
    std::optional<int> level;
    if (const auto* per = e->as<OverlayEvent::Peripheral>()) level = per->battery.level;
    else if (const auto* a = e->as<OverlayEvent::AirPods>()) level = a->battery.summaryLevel();
    if (level) {
      side.kind = Kind::batteryRow;
      side.level = *level;
    } else if (!p.fraction) {
      side.kind = Kind::text;
      side.text = p.text;
      side.fontSize = 11;
    } else {
      side.kind = Kind::capsule;
      side.fraction = p.fraction;
      side.color = s.sensoryFillColor;
      side.height = 4;
    }
    return side;
  }
  if (s.showsMusic) {
    side.kind = Kind::waveform;
    side.size = 12;
    // The artwork colour is used only while artwork data is present; otherwise the bars are white.
    side.color = s.nowPlaying && s.nowPlaying->artworkData ? s.artworkColor : QColor(Qt::white);
    return side;
  }
  if (s.weather && s.activeIdleContent == IdlePillContent::weather) {
    side.kind = Kind::text;
    side.text = Formatters::degrees(s.weather->temperature);
    side.fontSize = 11;
    side.trailingPadding = 8;
    return side;
  }
  if (s.idleAIHeadline && s.activeIdleContent == IdlePillContent::aiUsage) {
    side.kind = Kind::text;
    // A dash holds the place when there is no headline window to read a value from.
    side.text = s.idleAIHeadline->hasHeadlineWindow ? s.idleAIHeadline->shortValue : QStringLiteral("—");
    side.fontSize = 10.5;
    side.trailingPadding = 6;
    return side;
  }
  return side;
}

// Follows the precedence of the two sides and falls back to the plain name when nothing is shown.
// Weather is spoken as a whole number followed by the word for degrees, not as the short form
// drawn in the pill.
QString label(const NotchViewState& s) {
  if (s.notchOverlay) return OverlayPresentation(*s.notchOverlay).accessibilityLabel;
  if (s.nowPlaying && s.showsMusic) {
    return (s.isMusicPlaying ? QStringLiteral("Tocando") : QStringLiteral("Pausado")) + QLatin1Char(' ') +
           s.nowPlaying->track.title + QStringLiteral(", de ") + s.nowPlaying->track.artist;
  }
  if (s.weather && s.activeIdleContent == IdlePillContent::weather) {
    return QStringLiteral("Clima, ") + QString::number(Formatters::roundedInteger(s.weather->temperature)) +
           QStringLiteral(" graus, ") + spokenName(s.weather->condition);
  }
  if (s.idleAIHeadline && s.activeIdleContent == IdlePillContent::aiUsage) {
    return QStringLiteral("Consumo de IA, ") + s.idleAIHeadline->displayName + QLatin1Char(' ') +
           (s.idleAIHeadline->hasHeadlineWindow ? s.idleAIHeadline->spokenValue : QString());
  }
  return QStringLiteral("Zazur");
}

}  // namespace

CollapsedLayout layoutCollapsedNotch(const NotchViewState& s, QSizeF notchSize) {
  CollapsedLayout l;
  l.leading = leadingSide(s, notchSize.height());
  l.trailing = trailingSide(s);
  l.accessibilityLabel = label(s);
  // The key names the sort of content, not its values, so a new percentage or track title leaves
  // it alone and the view updates in place. Music with no event and no idle content gives
  // 1|-1|0|0; weather alone gives 0|-1|1|0. An event adds the index of its payload type, so two
  // events of the same type in a row share a key.
  l.transitionKey = QStringLiteral("%1|%2|%3|%4")
                        .arg(s.showsMusic)
                        .arg(s.notchOverlay ? int(s.notchOverlay->payload.index()) : -1)
                        .arg(s.activeIdleContent == IdlePillContent::weather)
                        .arg(s.activeIdleContent == IdlePillContent::aiUsage);
  return l;
}

}  // namespace zazur
