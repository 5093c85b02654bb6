#pragma once
// Pairing keys, discovery and TLS parameters of the phone link. Both devices
// hold the same pairing code; from it alone they derive the TLS pre-shared
// key, the discovery tag published in the service's text record and every
// connection parameter. Every constant here is shared with the phone.
//
// The pairing code: 20 symbols of Crockford's base-32 alphabet
// (0-9 A-H J K M N P-T V-Z), 100 bits, shown in groups of four:
// "7K3M-Q9XD-2VBN-H4TR-8WZC". Normalization, identical on both peers:
//   - spaces, tabs, line breaks, hyphens and underscores are ignored;
//   - letters are upper-cased; I and L read as 1, O reads as 0;
//   - any other character (U included) makes the code unusable;
//   - exactly 20 symbols must remain, else the code is unusable.
// The normalized text is the 20 symbols without separators. Because the
// discovery tag is broadcast on the local network, a code with fewer symbols
// (less entropy) is never accepted.
//
// Derivations (HMAC-SHA256, key = UTF-8 of the normalized code):
//   psk          = HMAC(code, "zazur-catch-psk-v1")        all 32 bytes
//   discoveryTag = HMAC(code, "zazur-catch-discovery-v1")  first 8 bytes, lower-case hex
//   iOSDeviceID  = SHA-256("zazur-catch-devid-v1" + UUID upper-cased), lower-case hex

#include "core/shell/Enum.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace zazur {

enum class CatchRole { mac, iphone };

namespace CatchKeys {

inline constexpr char serviceType[] = "_dizazuvede._tcp";
inline constexpr char pskIdentity[] = "nbdtm-qjcis-e0";
inline constexpr char tagKey[] = "k";
inline constexpr char roleKey[] = "r";

inline constexpr char pskLabel[] = "zazur-catch-psk-v1";              // 18 bytes
inline constexpr char discoveryLabel[] = "zazur-catch-discovery-v1";  // 24 bytes
inline constexpr char deviceIDLabel[] = "zazur-catch-devid-v1";       // 20 bytes

inline constexpr int codeSymbols = 20;

// The normalized pairing code, or none for an unusable code.
std::optional<QString> normalize(const QString& code);
// The code in its display form (groups of four joined by hyphens), or none.
std::optional<QString> displayForm(const QString& code);
// A new random code in display form.
QString generateCode();

std::optional<QByteArray> psk(const QString& code);
std::optional<QString> discoveryTag(const QString& code);
using TextRecord = QMap<QString, QString>;
std::optional<TextRecord> txt(const QString& code, CatchRole role);
bool matches(const TextRecord& record, const QString& code, CatchRole role);
QString iOSDeviceID(const QString& uuid);

}  // namespace CatchKeys

// The parameters of every phone-link listener and connection: TLS 1.2 only,
// the one pre-shared-key cipher suite, the fixed identity with the derived
// key, TCP keep-alive after 5 s idle. No certificate, no verification, no
// identity hint, no ALPN.
struct CatchTlsParameters {
  QByteArray psk;                                           // 32 bytes
  QByteArray identity = QByteArray(CatchKeys::pskIdentity);  // "nbdtm-qjcis-e0"
  QString cipher = QStringLiteral("PSK-AES128-GCM-SHA256");  // TLS_PSK_WITH_AES_128_GCM_SHA256 (0x00A8)
  int keepAliveIdleSeconds = 5;
  bool includePeerToPeer = true;
  bool operator==(const CatchTlsParameters&) const = default;
};

namespace CatchConnection {
std::optional<CatchTlsParameters> parameters(const QString& code);
}

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::CatchRole, mac, iphone);
