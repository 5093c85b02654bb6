// libsecret (glib) first: its headers use names that Qt defines as macros.
#include <libsecret/secret.h>

#include "platform/SecretServiceKeychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace zazur::platform {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"app.zazur.Keychain",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

KeychainError fromGError(GError* error) {
  KeychainError e = KeychainError::make(KeychainError::Code::unavailable);
  if (error) g_error_free(error);
  return e;
}

}  // namespace

std::unique_ptr<SecretServiceKeychain> SecretServiceKeychain::connect() {
  // Only ask libsecret when a Secret Service is on the session bus (running
  // or activatable); otherwise its calls could wait for a bus that is absent.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return nullptr;
  const QString name = QStringLiteral("org.freedesktop.secrets");
  const bool registered = bus.interface()->isServiceRegistered(name).value();
  const bool activatable = bus.interface()->activatableServiceNames().value().contains(name);
  if (!registered && !activatable) return nullptr;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) {
    if (error) g_error_free(error);
    return nullptr;
  }
  g_object_unref(service);
  return std::unique_ptr<SecretServiceKeychain>(new SecretServiceKeychain);
}

std::expected<QByteArray, KeychainError> SecretServiceKeychain::read(const QString& service,
                                                                     const QString& account) {
  GError* error = nullptr;
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                              a.constData(), nullptr);
  if (error) return std::unexpected(fromGError(error));
  if (!secret) return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  QByteArray data = QByteArray::fromBase64(QByteArray(secret));
  secret_password_free(secret);
  return data;
}

std::expected<void, KeychainError> SecretServiceKeychain::write(const QString& service, const QString& account,
                                                                const QByteArray& data) {
  GError* error = nullptr;
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  const QByteArray label = (QStringLiteral("Zazur: ") + service + QStringLiteral(" (") + account + QLatin1Char(')')).toUtf8();
  QByteArray encoded = data.toBase64();
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                 encoded.constData(), nullptr, &error, "service", s.constData(),
                                                 "account", a.constData(), nullptr);
  encoded.fill('\0');
  if (!ok || error) return std::unexpected(fromGError(error));
  return {};
}

std::expected<void, KeychainError> SecretServiceKeychain::add(const QString& service, const QString& account,
                                                              const QByteArray& data) {
  auto existing = read(service, account);
  if (existing) return std::unexpected(KeychainError::make(KeychainError::Code::duplicateItem));
  if (existing.error().code != KeychainError::Code::notFound) return std::unexpected(existing.error());
  return write(service, account, data);
}

std::expected<void, KeychainError> SecretServiceKeychain::update(const QString& service, const QString& account,
                                                                 const QByteArray& data) {
  auto existing = read(service, account);
  if (!existing) return std::unexpected(existing.error());
  return write(service, account, data);
}

std::expected<void, KeychainError> SecretServiceKeychain::remove(const QString& service, const QString& account) {
  GError* error = nullptr;
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                                      a.constData(), nullptr);
  if (error) return std::unexpected(fromGError(error));
  if (!removed) return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  return {};
}

std::shared_ptr<Keychain> makeApplicationKeychain() {
  if (auto secret = SecretServiceKeychain::connect()) return std::shared_ptr<Keychain>(std::move(secret));
  return std::make_shared<InMemoryKeychain>();
}

}  // namespace zazur::platform
