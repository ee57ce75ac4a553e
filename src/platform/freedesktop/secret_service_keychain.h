#pragma once

#include "platform/platform.h"

// The Secret Service (or KWallet) through QtKeychain. A locked keyring can
// wait forever on a prompt nobody sees, so every call gives up after 5 s.
class SecretServiceKeychain : public platform::Keychain {
  public:
    platform::KeychainSecret read(const QString& service, const QString& account) override;
    platform::KeychainStore write(const QString& service, const QString& account,
                                  const QByteArray& data) override;
    bool remove(const QString& service, const QString& account) override;
};
