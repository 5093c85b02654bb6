#pragma once
// The application's one shared network session, made on first use on the
// GUI thread and kept for the life of the application object.

class QNetworkAccessManager;

namespace zazur::platform {

QNetworkAccessManager& sharedNetworkSession();

}  // namespace zazur::platform
