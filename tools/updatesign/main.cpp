// pathmere-update-sign keygen SECRET-KEY-FILE
//     writes a new secret key (mode 0600) and prints the public key, the
//     value of the CMake cache variable PATHMERE_UPDATE_PUBLIC_KEY.
// pathmere-update-sign describe SECRET-KEY-FILE PACKAGE VERSION URL
//     prints the "OTA" section of the update description for PACKAGE,
//     published at URL as VERSION: the signed manifest (version, file name,
//     size, SHA-256) and its signature, and the keys older programs read.
// pathmere-update-sign sign SECRET-KEY-FILE PACKAGE
//     prints the Base64 signature of PACKAGE's bytes, the "Signature" key
//     older programs check (describe prints it too).
//
// SECRET-KEY-FILE is what keygen writes, or an Ed25519 private key in PEM
// (PKCS #8), as openssl genpkey -algorithm ed25519 writes it.

#include "updatemanifest.h"
#include "updateversion.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QTextStream>
#include <QUrl>

#include <sodium.h>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: pathmere-update-sign keygen SECRET-KEY-FILE\n"
               "       pathmere-update-sign describe SECRET-KEY-FILE PACKAGE VERSION URL\n"
               "       pathmere-update-sign sign SECRET-KEY-FILE PACKAGE\n", stderr);
    return 2;
}

int fail(const char *what)
{
    std::fprintf(stderr, "pathmere-update-sign: %s\n", what);
    return 1;
}

// The 64-byte libsodium secret key from either form of key file; empty when
// the file holds neither.
QByteArray readSecretKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = file.read(4096).trimmed();
    const QByteArray pemBegin = QByteArrayLiteral("-----BEGIN PRIVATE KEY-----");
    const QByteArray pemEnd = QByteArrayLiteral("-----END PRIVATE KEY-----");
    if (!text.startsWith(pemBegin)) {
        const QByteArray sk = QByteArray::fromBase64(text);
        return sk.size() == int(crypto_sign_SECRETKEYBYTES) ? sk : QByteArray();
    }
    if (!text.endsWith(pemEnd))
        return QByteArray();
    const QByteArray der = QByteArray::fromBase64(text.mid(pemBegin.size(), text.size() - pemBegin.size() - pemEnd.size()));
    // PKCS #8 of an Ed25519 key: a fixed 16-byte head, then the 32-byte seed.
    const QByteArray head = QByteArray::fromHex("302e020100300506032b657004220420");
    if (der.size() != head.size() + int(crypto_sign_SEEDBYTES) || !der.startsWith(head))
        return QByteArray();
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray sk(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(pk.data()), reinterpret_cast<unsigned char *>(sk.data()),
                             reinterpret_cast<const unsigned char *>(der.constData() + head.size()));
    return sk;
}

QByteArray signDetached(const QByteArray &data, const QByteArray &sk)
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()), quint64(data.size()),
                         reinterpret_cast<const unsigned char *>(sk.constData()));
    return signature.toBase64();
}

int keygen(const QString &path, QTextStream &out)
{
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray sk(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pk.data()), reinterpret_cast<unsigned char *>(sk.data()));
    QFile file(path);
    if (file.exists())
        return fail("the secret key file exists already");
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(sk.toBase64() + '\n') <= 0)
        return fail("the secret key file cannot be written");
    sodium_memzero(sk.data(), size_t(sk.size()));
    out << pk.toBase64() << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (sodium_init() < 0)
        return fail("libsodium cannot start");
    QTextStream out(stdout);

    if (args.size() == 2 && args.at(0) == QLatin1String("keygen"))
        return keygen(args.at(1), out);
    const bool describe = args.size() == 5 && args.at(0) == QLatin1String("describe");
    if (!describe && !(args.size() == 3 && args.at(0) == QLatin1String("sign")))
        return usage();

    QByteArray sk = readSecretKey(args.at(1));
    if (sk.isEmpty())
        return fail("the secret key file holds no secret key");
    QFile package(args.at(2));
    if (!package.open(QIODevice::ReadOnly) || package.size() <= 0 || package.size() > UpdateManifest::maxPackageSize)
        return fail("the package cannot be read, is empty or is too large");
    const QByteArray data = package.readAll();
    const QByteArray packageSignature = signDetached(data, sk);
    if (!describe) {
        sodium_memzero(sk.data(), size_t(sk.size()));
        out << packageSignature << '\n';
        return 0;
    }

    UpdateManifest manifest;
    manifest.version = args.at(3);
    const QString url = args.at(4);
    manifest.fileName = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    manifest.size = data.size();
    manifest.sha256 = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    QVector<quint32> parts;
    if (!UpdateVersion::parse(manifest.version, &parts))
        return fail("the version is not dotted numbers");
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")))
        return fail("the URL is not an http(s) URL");
    if (!UpdateManifest::usableFileName(manifest.fileName))
        return fail("the URL does not end in a plain file name (letters, digits, '.', '_', '-')");
    const QByteArray text = manifest.encode();
    const QByteArray manifestSignature = signDetached(text, sk);
    sodium_memzero(sk.data(), size_t(sk.size()));

    out << "[OTA]\n"
        << "Version=" << manifest.version << '\n'
        << "ReleaseDate=" << QDate::currentDate().toString(Qt::ISODate) << '\n'
        << "Path=" << url << '\n'
        << "FileSize=" << manifest.size << '\n'
        << "Signature=" << packageSignature << '\n'
        << "Manifest=" << text.toBase64() << '\n'
        << "ManifestSignature=" << manifestSignature << '\n';
    return 0;
}
