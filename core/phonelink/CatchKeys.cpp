/*
 * Turns a pairing code into key material and discovery data. Whatever is derived from the code
 * goes through normalize first, so different spellings of one code give the same bytes, and an
 * unusable code yields none at each later step. Separate labels make the published tag and the
 * secret key different outputs of the same code. The device id is the exception: it comes from a
 * UUID alone.
 */
#include "core/phonelink/CatchKeys.h"

#include "core/shell/Crypto.h"

#include <string_view>

namespace zazur::CatchKeys {

namespace {

// A symbol's index is its 5-bit value in generateCode, so the order and the length of 32 matter.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::optional<QByteArray> mac(const QString& code, const char* message) {
  auto normalized = normalize(code);
  if (!normalized) return std::nullopt;
  return crypto::hmacSha256(normalized->toUtf8(), QByteArray(message));
}

}  // namespace

std::optional<QString> normalize(const QString& code) {
  QString out;
  out.reserve(codeSymbols);
  for (QChar ch : code) {
    char16_t c = ch.unicode();
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-' || c == '_') continue;
    if (c >= 'a' && c <= 'z') c = char16_t(c - 'a' + 'A');
    // Runs after the upper-casing, so i, l and o are folded too.
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    // The range test comes first because narrowing to char could turn a foreign letter into a
    // symbol: U+0141 would become 0x41, "A".
    const bool symbol = c < 128 && std::string_view(kAlphabet).find(char(c)) != std::string_view::npos;
    if (!symbol) return std::nullopt;
    out.append(QChar(c));
    // Stops at the 21st symbol instead of reading on through long input.
    if (out.size() > codeSymbols) return std::nullopt;
  }
  if (out.size() != codeSymbols) return std::nullopt;
  return out;
}

std::optional<QString> displayForm(const QString& code) {
  auto normalized = normalize(code);
  if (!normalized) return std::nullopt;
  QStringList groups;
  for (int i = 0; i < codeSymbols; i += 4) groups << normalized->mid(i, 4);
  return groups.join(QLatin1Char('-'));
}

QString generateCode() {
  // 5 bits per symbol from 100 random bits (13 bytes give 104).
  QByteArray random;
  while (random.size() != 13) random = crypto::randomBytes(13);
  QString code;
  int bitPos = 0;
  for (int i = 0; i < codeSymbols; ++i) {
    int value = 0;
    // Takes bits from the highest down, across byte borders. Bytes FF 00 give 11111 = 31, "Z",
    // then 11100 = 28, "W".
    for (int b = 0; b < 5; ++b, ++bitPos) {
      const int byte = quint8(random.at(bitPos / 8));
      value = (value << 1) | ((byte >> (7 - bitPos % 8)) & 1);
    }
    code.append(QLatin1Char(kAlphabet[value]));
  }
  // Dereferencing is fine here: 20 symbols from the alphabet always normalize.
  return *displayForm(code);
}

std::optional<QByteArray> psk(const QString& code) { return mac(code, pskLabel); }

std::optional<QString> discoveryTag(const QString& code) {
  auto bytes = mac(code, discoveryLabel);
  if (!bytes) return std::nullopt;
  // Eight bytes become 16 hex digits.
  return QString::fromLatin1(bytes->left(8).toHex());
}

std::optional<TextRecord> txt(const QString& code, CatchRole role) {
  auto tag = discoveryTag(code);
  if (!tag) return std::nullopt;
  return TextRecord{{QString::fromLatin1(tagKey), *tag}, {QString::fromLatin1(roleKey), rawValue(role)}};
}

bool matches(const TextRecord& record, const QString& code, CatchRole role) {
  auto tag = discoveryTag(code);
  if (!tag || record.isEmpty()) return false;
  const auto k = record.constFind(QString::fromLatin1(tagKey));
  if (k == record.constEnd() || *k != *tag) return false;
  // A record with no role, or an unknown one, counts as mac.
  CatchRole found = CatchRole::mac;
  const auto r = record.constFind(QString::fromLatin1(roleKey));
  if (r != record.constEnd()) found = fromRaw<CatchRole>(*r).value_or(CatchRole::mac);
  return found == role;
}

QString iOSDeviceID(const QString& uuid) {
  // Upper-casing first gives both spellings of a UUID the same id.
  const QByteArray input = QByteArray(deviceIDLabel) + uuid.toUpper().toUtf8();
  return QString::fromLatin1(crypto::sha256(input).toHex());
}

}  // namespace zazur::CatchKeys

namespace zazur::CatchConnection {

std::optional<CatchTlsParameters> parameters(const QString& code) {
  auto key = CatchKeys::psk(code);
  if (!key) return std::nullopt;
  CatchTlsParameters p;
  // Only the key depends on the code; the other fields keep their defaults.
  p.psk = *key;
  return p;
}

}  // namespace zazur::CatchConnection
