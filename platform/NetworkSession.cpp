/*
 * Creates the one QNetworkAccessManager on the first call and returns that same object from then
 * on.
 */
#include "platform/NetworkSession.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

namespace zazur::platform {

QNetworkAccessManager& sharedNetworkSession() {
  static QNetworkAccessManager* session = new QNetworkAccessManager(QCoreApplication::instance());
  return *session;
}

}  // namespace zazur::platform
