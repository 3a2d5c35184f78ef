#pragma once

#include <QString>

// Salted PBKDF2-SHA256 hashes of operator passwords, kept in OPERATOR "PASSWORD" as the
// self-describing text
//     pbkdf2-sha256$<iterations>$<salt, base64>$<derived key, base64>
// so the work factor can be raised later without breaking the rows already stored.
//
// Operator passwords are compared without regard to case (a password typed in lower case logs in
// an operator whose password was set in upper case), so the text is upper-cased before the key is
// derived; make() and verify() do that themselves and callers pass the text as typed.
class PasswordHash {
public:
    static constexpr int kDefaultIterations = 100000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;
    // The longest text make() produces with the default work factor is well below this; the
    // OPERATOR "PASSWORD" column holds 200 characters.
    static constexpr int kMaxStoredLength = 200;

    // A new hash of the password with a fresh random salt from the system's generator.
    static QString make(const QString &password, int iterations = kDefaultIterations);

    // True when the stored text is a well-formed hash and the password derives the same key.
    // The keys are compared in constant time. Malformed or foreign text (for example a password
    // kept in the clear) never verifies.
    static bool verify(const QString &password, const QString &stored);

    // True when the text has the form make() writes.
    static bool isHash(const QString &stored);
};
