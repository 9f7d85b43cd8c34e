/*
 * Creates a fresh RSA key with a certificate signed by that same key, and checks whether a stored
 * certificate and key belong together. The builder fills in the certificate field by field, signs
 * it last, and returns both parts as PEM text. OpenSSL objects are held by owning pointers, so a
 * step that fails can throw from anywhere without leaking them. Creation reports failure by
 * exception, whereas the check answers false for input it cannot parse.
 */
#include "core/security/self_signed_certificate.h"

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QStringList>

namespace wispline {

namespace {

// Turns an OpenSSL free function into a stateless deleter type, so each alias below frees with its
// matching function and stays the size of a plain pointer.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T *p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;

// Takes the oldest entry of OpenSSL's error queue, usually the root cause, as the detail. The rest
// is dropped so that it cannot be blamed on a later call. With an empty queue, the message names
// just the step.
[[noreturn]] void fail(const char *step)
{
    QString message = QStringLiteral("cannot create the TLS identity (%1)").arg(QString::fromLatin1(step));
    if (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        message += QStringLiteral(": ") + QString::fromLatin1(text);
    }
    ERR_clear_error();
    throw TlsIdentityError(message.toStdString());
}

PkeyPtr generateRsaKey()
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0)
        fail("key generation");
    // The set1 call below copies the exponent, so this pointer keeps ownership and frees it on
    // return.
    BignumPtr exponent(BN_new());
    if (!exponent || !BN_set_word(exponent.get(), 65537)
        || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) <= 0
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0)
        fail("key parameters");
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &key) <= 0)
        fail("key generation");
    return PkeyPtr(key);
}

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

void addEntry(X509_NAME *name, int nid, const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    const int type = isAscii(value) ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
    // A plain (non-MBSTRING) type stores the bytes as they are under exactly that string type.
    if (!X509_NAME_add_entry_by_NID(name, nid, type, reinterpret_cast<const unsigned char *>(bytes.constData()),
                                    static_cast<int>(bytes.size()), -1, 0))
        fail("subject");
}

// Encodes in two passes: the first call, without a buffer, returns the size and the second fills
// the buffer. i2d_X509 moves the pointer it is given past the written bytes, so it gets the
// separate variable out.
QByteArray derOf(X509 *certificate)
{
    const int size = i2d_X509(certificate, nullptr);
    if (size <= 0)
        fail("certificate encoding");
    QByteArray der(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_X509(certificate, &out) != size)
        fail("certificate encoding");
    return der;
}

// Wraps the key in PKCS#8, the structure that the "PRIVATE KEY" label stands for, then encodes it
// with the same two passes as derOf.
QByteArray pkcs8DerOf(EVP_PKEY *key)
{
    Pkcs8Ptr info(EVP_PKEY2PKCS8(key));
    if (!info)
        fail("key encoding");
    const int size = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
    if (size <= 0)
        fail("key encoding");
    QByteArray der(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_PKCS8_PRIV_KEY_INFO(info.get(), &out) != size)
        fail("key encoding");
    return der;
}

} // namespace

// Cuts the base64 text into lines of 64 characters: 100 DER bytes give 136 characters, so lines of
// 64, 64 and 8. The separator goes between body lines only; the BEGIN and END lines are set off by
// a plain line feed, and no line end follows the last one.
QString pemEncode(const QString &label, const QByteArray &der, const QString &bodySeparator)
{
    const QString base64 = QString::fromLatin1(der.toBase64());
    QStringList lines;
    for (qsizetype i = 0; i < base64.size(); i += 64)
        lines.append(base64.mid(i, 64));
    return QStringLiteral("-----BEGIN %1-----\n").arg(label) + lines.join(bodySeparator)
           + QStringLiteral("\n-----END %1-----").arg(label);
}

CertificateAndKey buildSelfSignedCertificate(const QString &name, const QString &country,
                                             const QString &serialDecimal, std::time_t notBefore)
{
    // Errors left in this thread's queue by earlier OpenSSL work would otherwise turn up in the
    // message of fail().
    ERR_clear_error();
    const PkeyPtr key = generateRsaKey();

    X509Ptr certificate(X509_new());
    if (!certificate || !X509_set_version(certificate.get(), X509_VERSION_3))
        fail("version");

    // BN_to_ASN1_INTEGER encodes a non-negative number as a positive INTEGER, adding the
    // leading zero byte DER needs when the top bit is set.
    const QByteArray serialText = serialDecimal.toLatin1();
    BIGNUM *serialNumber = nullptr;
    // BN_dec2bn stops at the first non-digit and returns how many characters it used, so "12x4"
    // gives 2 against a size of 4 and is refused. A minus sign is counted as well, so "-5" passes
    // the length test and needs the sign test. Empty text gives 0, which ends the condition before
    // the null number is examined.
    const int digits = BN_dec2bn(&serialNumber, serialText.constData());
    // Ownership is taken before the checks, so the number is freed even when fail() throws.
    BignumPtr serialOwner(serialNumber);
    if (digits <= 0 || digits != serialText.size() || BN_is_negative(serialNumber))
        fail("serial number");
    IntegerPtr serial(BN_to_ASN1_INTEGER(serialNumber, nullptr));
    if (!serial || !X509_set_serialNumber(certificate.get(), serial.get()))
        fail("serial number");

    NamePtr subject(X509_NAME_new());
    if (!subject)
        fail("subject");
    // Entries are appended, so the order of these calls is their order in the encoded name.
    addEntry(subject.get(), NID_commonName, name);
    addEntry(subject.get(), NID_organizationName, name);
    addEntry(subject.get(), NID_countryName, country);
    // Subject and issuer are the same name, as a self-signed certificate requires. Both setters
    // copy it, so subject still owns its object.
    if (!X509_set_subject_name(certificate.get(), subject.get())
        || !X509_set_issuer_name(certificate.get(), subject.get()))
        fail("subject");

    // ASN1_UTCTIME_set always yields UTCTime (and fails outside 1950..2049) where the generic
    // setters would switch to GeneralizedTime.
    TimePtr from(ASN1_UTCTIME_set(nullptr, notBefore));
    // The cast makes the whole product a time_t; in 32-bit arithmetic it would overflow from 24856
    // days on.
    TimePtr until(ASN1_UTCTIME_set(nullptr, notBefore + std::time_t(kCertificateValidityDays) * 24 * 60 * 60));
    if (!from || !until || !X509_set1_notBefore(certificate.get(), from.get())
        || !X509_set1_notAfter(certificate.get(), until.get()))
        fail("validity");

    if (!X509_set_pubkey(certificate.get(), key.get()))
        fail("public key");
    // Signing comes last because the signature covers the fields set above; changing one
    // afterwards would invalidate it.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
        fail("signature");

    CertificateAndKey result;
    // The certificate body is joined with CR LF and the key body with LF. fingerprintOfCertBytes
    // trims each line, so it accepts this mix.
    result.certPem = pemEncode(QStringLiteral("CERTIFICATE"), derOf(certificate.get()), QStringLiteral("\r\n"));
    result.keyPem = pemEncode(QStringLiteral("PRIVATE KEY"), pkcs8DerOf(key.get()), QStringLiteral("\n"));
    return result;
}

bool privateKeyMatchesCertificate(const QByteArray &certificateDer, const QByteArray &keyPem)
{
    // d2i_X509 advances the pointer it reads from, so it works on this local one.
    const auto *in = reinterpret_cast<const unsigned char *>(certificateDer.constData());
    X509Ptr certificate(d2i_X509(nullptr, &in, static_cast<long>(certificateDer.size())));
    BioPtr bio(BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())));
    // An empty password callback result: an encrypted key is refused rather than prompted for.
    static constexpr auto noPassword = [](char *, int, int, void *) { return 0; };
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr) : nullptr);
    // A certificate or key that failed to parse is null here and makes the result false before
    // OpenSSL compares them.
    const bool matches = certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
    // Failed parsing or a mismatch leaves queue entries that later OpenSSL calls on this thread
    // could mistake for their own.
    ERR_clear_error();
    return matches;
}

} // namespace wispline
