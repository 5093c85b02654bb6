/*
 * Turns a UTF-8 password into key events that empty the focused field, enter the text and press
 * Return. Trust, decoding, the event source and the continue predicate are checked before the
 * first event. Events then go through one Typist, which keeps the first error for the caller to
 * return. The decoded text and its chunks are wiped on failure as well as on success.
 */
#include "VizelFaceID/unlock/KeystrokeInjector.h"

#include <QStringDecoder>

#include <openssl/crypto.h>

#include <chrono>
#include <optional>
#include <thread>

namespace vizel {

QString description(KeystrokeError error) {
  switch (error) {
    case KeystrokeError::accessibilityNotGranted:
      return QStringLiteral(
          "Precisa de permissão de Acessibilidade. Conceda-a no passo de permissões da configuração do Face ID, "
          "no notch.");
    case KeystrokeError::eventCreationFailed: return QStringLiteral("Não foi possível criar o CGEvent da tecla.");
    case KeystrokeError::aborted: return QStringLiteral("A digitação parou: a tela não está mais bloqueada.");
  }
  return {};
}

namespace KeystrokeInjector {

namespace {

using zazur::platform::KeyboardEvent;

// Every event is posted only while the predicate still agrees, the
// clearing shortcuts included, so nothing reaches another window once the
// screen has unlocked.
struct Typist {
  // References to the caller's objects: a Typist must not outlive the call that made it.
  zazur::platform::KeystrokePoster& poster;
  const Pause& pause;
  const std::function<bool()>& shouldContinue;
  std::optional<KeystrokeError> error;
  bool post(KeyboardEvent e, int pauseMs) {
    // After the first error nothing more is posted, and that error is not overwritten.
    if (error) return false;
    if (!shouldContinue()) {
      error = KeystrokeError::aborted;
      return false;
    }
    if (!poster.post(e)) {
      error = KeystrokeError::eventCreationFailed;
      return false;
    }
    if (pauseMs > 0) pause(pauseMs);
    return true;
  }
  // Command goes down first and comes up last, so the key between them is read as a shortcut.
  bool shortcut(int key) {
    return post({commandKey, true, commandFlag, {}}, 12) && post({key, true, commandFlag, {}}, 12) &&
           post({key, false, commandFlag, {}}, 12) && post({commandKey, false, 0, {}}, 12);
  }
};

void wipe(QString& s) {
  // Clearing alone would release the buffer with the characters still in it. OPENSSL_cleanse is
  // used because a plain overwrite just before release may be optimised away.
  if (!s.isEmpty()) OPENSSL_cleanse(s.data(), std::size_t(s.size()) * sizeof(QChar));
  s.clear();
}

}  // namespace

std::expected<void, KeystrokeError> typeAndReturn(const QByteArray& password, const std::function<bool()>& shouldContinue,
                                                  zazur::platform::KeystrokePoster& poster,
                                                  const zazur::platform::AccessibilityTrust& trust, const Pause& pauseFn) {
  // Tested before decoding, while there is no decoded copy to wipe.
  if (!trust.isProcessTrusted()) return std::unexpected(KeystrokeError::accessibilityNotGranted);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(password);
  if (decoder.hasError()) {
    wipe(text);
    return std::unexpected(KeystrokeError::eventCreationFailed);
  }
  const Pause pause = pauseFn ? pauseFn : Pause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  auto fail = [&](KeystrokeError e) {
    wipe(text);
    return std::unexpected(e);
  };
  if (!poster.createSource()) return fail(KeystrokeError::eventCreationFailed);
  if (!shouldContinue()) return fail(KeystrokeError::aborted);
  Typist t{poster, pause, shouldContinue, std::nullopt};
  if (!t.shortcut(rightArrowKey) || !t.shortcut(deleteKey)) return fail(*t.error);

  qsizetype start = 0;
  // An empty text skips the loop: the field is still emptied and Return pressed.
  while (start < text.size()) {
    if (!shouldContinue()) return fail(KeystrokeError::aborted);
    qsizetype end = std::min(start + 20, text.size());
    // 45 units go out as 20, 20 and 5. If the 20th is a high surrogate, the first chunk ends at 19
    // and the pair opens the next one.
    if (end < text.size() && text.at(end - 1).isHighSurrogate()) --end;
    QString chunk = text.mid(start, end - start);
    const bool ok = t.post({0, true, 0, chunk}, 4) && t.post({0, false, 0, chunk}, 4);
    // Wiped before the result is looked at, so a failed post leaves no chunk behind.
    wipe(chunk);
    if (!ok) return fail(*t.error);
    start = end;
  }
  if (!shouldContinue()) return fail(KeystrokeError::aborted);
  if (!t.post({returnKey, true, 0, {}}, 12)) return fail(*t.error);
  // Return has been pressed and the password is submitted. A lock screen
  // that unlocked on it gets no release (it would reach the window below),
  // and one that is still checking may refuse it: neither is a failure.
  (void)t.post({returnKey, false, 0, {}}, 0);
  wipe(text);
  return {};
}

}  // namespace KeystrokeInjector
}  // namespace vizel
