/*
 * Makes and checks salted password hashes of the form pbkdf2-sha256$iterations$salt$key. make()
 * derives a key from the upper-cased password with a random salt and writes the four fields.
 * verify() and isHash() share parse(), which refuses any out-of-bounds text before a key is
 * derived. verify() then derives again using the stored salt, iteration count and key length.
 */
#include "database/PasswordHash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
// Bounds a stored row may name; a larger work factor would stall the log-in.
constexpr int kMaxIterations = 10000000;

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

QByteArray derive(const QString &password, const QByteArray &salt, int iterations, int keyBytes)
{
    // Upper-casing here makes "secret" and "SECRET" derive the same key.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUpper().toUtf8(), salt, iterations,
                                              quint64(keyBytes));
}

bool decodeBase64(const QString &text, QByteArray *out)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding
                                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *out = *result;
    // An empty salt or key counts as malformed.
    return !out->isEmpty();
}

bool parse(const QString &stored, Parsed *out)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Exactly four parts are allowed, so a text with an extra '$' is refused.
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    Parsed p;
    p.iterations = iterations;
    if (!decodeBase64(parts[2], &p.salt) || !decodeBase64(parts[3], &p.key))
        return false;
    // The stored key length sets how many bytes verify() derives, so it is capped at 64.
    if (p.key.size() > 64)
        return false;
    *out = p;
    return true;
}

// Compares two keys of equal length without leaving early, so the time taken tells nothing about
// how many leading bytes matched.
bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QString PasswordHash::make(const QString &password, int iterations)
{
    // Zero or a negative count falls back to the default work factor.
    if (iterations < 1)
        iterations = kDefaultIterations;
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // The sixteen salt bytes are filled as four 32-bit words.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / int(sizeof(quint32)));
    const QByteArray key = derive(password, salt, iterations, kKeyBytes);
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

bool PasswordHash::verify(const QString &password, const QString &stored)
{
    Parsed p;
    if (!parse(stored, &p))
        return false;
    // Deriving as many bytes as the stored key keeps rows with another key length verifiable.
    const QByteArray key = derive(password, p.salt, p.iterations, int(p.key.size()));
    return constantTimeEqual(key, p.key);
}

bool PasswordHash::isHash(const QString &stored)
{
    Parsed p;
    return parse(stored, &p);
}
