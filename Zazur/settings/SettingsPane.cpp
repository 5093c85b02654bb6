/*
 * Holds the fixed table of panes and the search that narrows the sidebar. Identifier, title and
 * symbol come from one table indexed by the enum, while keywords and groups are kept in separate
 * functions that must be extended along with it. A search starts from the groups, folds the query
 * and the pane's words the same way, and keeps the panes where the query is a substring. Nothing
 * here holds state that changes, so the sidebar can ask again on each keystroke.
 */
#include "Zazur/settings/SettingsPane.h"

namespace zazur {

namespace SettingsPanes {

namespace {

struct Entry {
  SettingsPane pane;
  const char* raw;
  const char* title;
  const char* symbol;
};

// The order must be that of the SettingsPane enum, without gaps, because entry() uses the enum
// value as the index: weather has the value 7 and must be entries[7]. A row out of place would
// give panes each other's title and identifier.
const Entry entries[] = {
    {SettingsPane::general, "general", "Geral", "gearshape"},
    {SettingsPane::media, "media", "Mídia", "play.fill"},
    {SettingsPane::equalizer, "equalizer", "Equalizador", "slider.vertical.3"},
    {SettingsPane::iPhone, "iPhone", "iPhone", "iphone.and.arrow.forward"},
    {SettingsPane::sensory, "sensory", "Volume e brilho", "speaker.wave.2.fill"},
    {SettingsPane::battery, "battery", "Bateria", "bolt.fill"},
    {SettingsPane::focus, "focus", "Foco", "moon.fill"},
    {SettingsPane::weather, "weather", "Clima", "cloud.fill"},
    {SettingsPane::aiUsage, "aiUsage", "Consumo de IA", "gauge.with.dots.needle.33percent"},
    {SettingsPane::lockScreen, "lockScreen", "Tela bloqueada", "lock.fill"},
    {SettingsPane::accessories, "accessories", "Acessórios", "airpodspro"},
    {SettingsPane::faceID, "faceID", "Face ID", "faceid"},
    {SettingsPane::updates, "updates", "Atualizações", "arrow.down.circle.fill"},
};

// The index is not checked, so the pane must be a declared enumerator.
const Entry& entry(SettingsPane pane) { return entries[static_cast<int>(pane)]; }

// The space category also covers characters such as the no-break space, but not line breaks, which
// are control or separator characters of other categories.
bool isTrimmedSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

}  // namespace

const std::vector<SettingsPane>& all() {
  // Built on the first call and kept for the process, so the returned reference stays valid.
  static const std::vector<SettingsPane> panes = [] {
    std::vector<SettingsPane> v;
    for (const Entry& e : entries) v.push_back(e.pane);
    return v;
  }();
  return panes;
}

QString rawValue(SettingsPane pane) { return QString::fromUtf8(entry(pane).raw); }

// Reverses rawValue() by a linear, case-sensitive comparison: "iphone" finds nothing. The sidebar
// stores the identifier in its rows and comes back through here to learn which pane was chosen.
std::optional<SettingsPane> fromRawValue(const QString& raw) {
  for (const Entry& e : entries)
    if (raw == QLatin1String(e.raw)) return e.pane;
  return std::nullopt;
}

QString title(SettingsPane pane) { return QString::fromUtf8(entry(pane).title); }
QString symbol(SettingsPane pane) { return QString::fromUtf8(entry(pane).symbol); }

QString ipLocationServiceName() { return QStringLiteral("ipapi.co"); }
QString updateFrameworkName() { return QStringLiteral("Zazur Update"); }

// The words may carry accents, since matches() folds them before comparing. Repeated words in a
// list do no harm, because the first hit ends the search.
QStringList keywords(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::general:
      return {"iniciar", "login", "telas", "monitor", "externo", "tela cheia", "capturas", "cantos",
              "bandeja", "barra de menus", "ícone", "expandir", "mouse", "vibração", "trackpad", "gestos", "deslizar",
              "bandeja", "arquivos", "arrastar", "tela ligada", "manter", "apagar", "contorno", "vidro",
              "liquid glass", "aparência", "tamanho", "notch", "restaurar"};
    case SettingsPane::media:
      return {"música", "player", "fonte", "qualquer app", "navegador", "chrome", "safari", "youtube", "netflix",
              "vídeo", "spotify", "music", "capa", "botão", "coração", "pausar", "aviso", "forma de onda",
              "visualizador", "recolher"};
    case SettingsPane::equalizer: return {"eq", "equalizador", "graves", "agudos", "predefinição"};
    case SettingsPane::iPhone:
      return {"portal", "receber", "salvar em", "pasta", "downloads", "links", "navegador", "qr", "app store",
              "arrastar", "borda", "enviar", "vibrar", "efeito", "efeitos", "arco-íris", "foguete", "confete"};
    case SettingsPane::sensory:
      return {"volume", "brilho", "hud", "acessibilidade", "estilo", "rótulo", "lado direito", "cor", "duração"};
    case SettingsPane::battery:
      return {"carregador", "bateria", "tomada", "ícone", "colorido", "duração", "pouca energia"};
    case SettingsPane::focus: return {"foco", "não perturbe", "durante o foco"};
    case SettingsPane::weather:
      return {"clima", "tempo", "localização", "layout", "detalhado", "ip", ipLocationServiceName().toLower(),
              "sem música", "ociosa"};
    case SettingsPane::aiUsage:
      return {"ia", "ai", "claude", "antigravity", "codex", "cursor", "copilot", "gemini", "consumo", "cota",
              "uso", "tokens", "limites", "keychain"};
    case SettingsPane::lockScreen:
      return {"bloqueio", "bloqueada", "widgets", "letra", "karaokê", "palavra", "aurora", "cartão", "vidro",
              "estilo", "desbloqueio", "cadeado", "som", "sons", "desbloquear", "lrclib", "sincronia", "online",
              "ilha", "limpa", "player completo", "cartão", "vidro", "papel de parede", "fundo", "clipe", "vídeo",
              "videoclipe", "posição", "widgets", "foco", "capa de vidro", "transparência", "tela", "monitor",
              "ampliar", "capa", "relógio", "hora", "12 horas", "24 horas", "fonte", "peso", "profundidade"};
    case SettingsPane::accessories:
      return {"airpods", "fones", "estojo", "acessório", "duração", "saída", "alto-falante", "modo de escuta",
              "cancelamento", "transparência", "adaptativo", "estilo", "player", "foco", "beats"};
    case SettingsPane::faceID:
      return {"rosto", "câmera", "desbloquear", "senha", "cadastrar", "biometria", "touch id", "vizel",
              "barra de espaço", "liveness"};
    case SettingsPane::updates:
      return {"atualização", "versão", updateFrameworkName().toLower(), "buscar"};
  }
  return {};
}

// A pane left out of these lists gets no sidebar row and cannot be found by searching, even if it
// has a table entry and keywords.
std::vector<SettingsPaneGroup> groups(bool cameraAvailable) {
  using P = SettingsPane;
  std::vector<P> extras{P::iPhone};
  if (cameraAvailable) extras.push_back(P::faceID);
  return {
      {std::nullopt, {P::general}},
      {QStringLiteral("Música"), {P::media, P::lockScreen, P::equalizer}},
      {QStringLiteral("Notch"), {P::sensory, P::battery, P::focus, P::weather, P::aiUsage, P::accessories}},
      {QStringLiteral("Extras"), extras},
      {QStringLiteral("Zazur"), {P::updates}},
  };
}

QString fold(const QString& text) {
  // Decomposition splits an accented letter into its base and a combining mark, so that the loop
  // can drop the mark: "Mídia" becomes "Mi" + accent + "dia", then "Midia", and case folding ends
  // with "midia". Without this step a precomposed "í" would pass through whole. The compatibility
  // form also unifies variants such as ligatures.
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (QChar c : decomposed) {
    const auto category = c.category();
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing)
      continue;
    out.append(c);
  }
  return out.toCaseFolded();
}

QString foldedQuery(const QString& query) {
  // The two ends close in on each other and stop when they meet, so a query of nothing but spaces
  // gives an empty string, which matches() takes as no filter.
  qsizetype begin = 0, end = query.size();
  while (begin < end && isTrimmedSpace(query[begin])) ++begin;
  while (end > begin && isTrimmedSpace(query[end - 1])) --end;
  return fold(query.mid(begin, end - begin));
}

// Title and keywords are tried as substrings, so a part of a word is enough. "musica" finds the
// media pane through its keyword "música", although its title does not contain it.
bool matches(SettingsPane pane, const QString& query) {
  const QString folded = foldedQuery(query);
  if (folded.isEmpty()) return true;
  if (fold(title(pane)).contains(folded)) return true;
  for (const QString& keyword : keywords(pane))
    if (fold(keyword).contains(folded)) return true;
  return false;
}

// Groups that lose all their panes stay in the result with an empty list, and the caller must skip
// them. For "foco", the Música group keeps lockScreen, Notch keeps focus and accessories, and the
// other three are empty. Group titles are not searched, and without a camera no query brings Face
// ID back.
std::vector<SettingsPaneGroup> filteredGroups(const QString& query, bool cameraAvailable) {
  auto result = groups(cameraAvailable);
  for (auto& group : result) std::erase_if(group.panes, [&](SettingsPane p) { return !matches(p, query); });
  return result;
}

}  // namespace SettingsPanes

// There is no default case, so a compiler can warn when a new kind lacks a symbol; at run time
// such a kind would get an empty name.
QString symbolName(OverlayKind kind) {
  switch (kind) {
    case OverlayKind::volume: return QStringLiteral("speaker.wave.3.fill");
    case OverlayKind::brightness: return QStringLiteral("sun.max.fill");
    case OverlayKind::battery: return QStringLiteral("battery.75percent");
    case OverlayKind::focus: return QStringLiteral("moon.fill");
    case OverlayKind::airPods: return QStringLiteral("airpodspro");
    case OverlayKind::catchTransfer: return QStringLiteral("iphone.and.arrow.forward");
    case OverlayKind::audioOutput: return QStringLiteral("hifispeaker.fill");
    case OverlayKind::lowPower: return QStringLiteral("battery.25percent");
    case OverlayKind::unlock: return QStringLiteral("lock.open.fill");
    case OverlayKind::update: return QStringLiteral("arrow.down.circle.fill");
    case OverlayKind::listeningMode: return QStringLiteral("ear.badge.waveform");
    case OverlayKind::peripheral: return QStringLiteral("magicmouse.fill");
  }
  return {};
}

}  // namespace zazur
