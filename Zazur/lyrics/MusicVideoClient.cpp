/*
 * Runs one catalogue search for a track and passes the caller a clip address, an empty value for
 * no clip, or an error. Bad statuses, transport failures and unreadable bodies stay distinct error
 * kinds until they become log text.
 */
#include "Zazur/lyrics/MusicVideoClient.h"

namespace zazur {

QString MusicVideoClient::country(const QLocale& locale) {
  // Some territories have numeric codes, such as 419 for Latin America; the length check below
  // turns these, and the empty code, into US.
  const QString code = locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
  return code.size() == 2 ? code : QStringLiteral("US");
}

QString MusicVideoClient::reason(const Error& error) {
  if (const auto* failed = std::get_if<LookupFailed>(&error)) return QStringLiteral("HTTP %1").arg(failed->status);
  if (const auto* transport = std::get_if<TransportFailed>(&error))
    return QStringLiteral("URLError %1").arg(int(transport->code));
  return QStringLiteral("invalid response");
}

void MusicVideoClient::previewURL(const Track& track, const std::shared_ptr<LookupHandle>& handle, QObject* context,
                                  std::function<void(const Answer&)> done) const {
  const QUrl url = MusicVideoSearch::searchURL(track, country(options_.locale), options_.searchURL);
  webGet(session_, url, options_.timeoutMs, handle, context, [done = std::move(done), track](const HttpAnswer& answer) {
    // Tested before the network error because Qt also sets one for statuses such as 404, which
    // would otherwise be reported as a transport code.
    if (answer.status && *answer.status != 200) return done(std::unexpected(Error(LookupFailed{*answer.status})));
    if (answer.error != QNetworkReply::NoError) return done(std::unexpected(Error(TransportFailed{answer.error})));
    if (!answer.status) return done(std::unexpected(Error(LookupFailed{0})));
    auto picked = MusicVideoSearch::previewURL(answer.body, track);
    if (!picked) return done(std::unexpected(Error(picked.error())));
    done(*picked);
  });
}

}  // namespace zazur
