#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Password-keyed double encryption of the bookmark copy kept in the cloud store:
// CAST-128-CBC(AES-CBC(clear)), PKCS#7 padding, zero IVs, no header. The byte format is shared
// between installations, so it stays as it is. It carries no integrity check: a wrong password
// is usually caught by a padding check but can pass, so callers must reject decrypted bytes
// that do not parse as the record they expect.

// Absent when a cipher step fails. An empty password is a person's choice: its keys are all zeros.
std::optional<std::string> doubleEncryptedDataUsingKey(std::string_view data, std::string_view password);
std::optional<std::string> decryptedDoubleDataUsingKey(std::string_view data, std::string_view password);

// The keys made from the password's UTF-8 bytes: AES 16, 24 or 32 bytes by the password's
// length; CAST-128 at the password's own length within 5 to 16 bytes (its rounds depend on it).
std::string aesKeyForPassword(std::string_view password);
std::string castKeyForPassword(std::string_view password);

// The single steps with a zero IV and PKCS#7 padding; absent on a cipher error or a bad padding.
std::optional<std::string> aesCBC(std::string_view key, std::string_view data, bool encrypt);
std::optional<std::string> cast128CBC(std::string_view key, std::string_view data, bool encrypt);

}  // namespace tw
