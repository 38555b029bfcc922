// Key strings and key files: the wrap format, reading OpenSSL's files in
// every plain form, and saving files that OpenSSL reads back.
#include <sys/stat.h>

#include <cstring>

#include "encode/encode.h"
#include "frame/error.h"
#include "morvanevelt.h"
#include "rsa/rsa_fixture.h"
#include "rsa/rsa_int.h"

using namespace rsatest;
using testutil::Bytes;

namespace {

std::string call_read(long (*fn)(char*, long, const char*, long), const std::string& in, long opts = 0,
                      long* rc = nullptr) {
    long n = fn(nullptr, 0, in.c_str(), opts);
    if (rc) *rc = n;
    if (n <= 0) return {};
    std::string s(size_t(n) + 1, '\0');
    long r = fn(s.data(), n, in.c_str(), opts);
    if (rc) *rc = r;
    s.resize(size_t(r > 0 ? r : 0));
    return s;
}

std::string read_any_private(const std::string& in, const char* pw = "", long* rc = nullptr) {
    long n = RSA_ReadAnyPrivateKey(nullptr, 0, in.c_str(), pw, 0);
    if (rc) *rc = n;
    if (n <= 0) return {};
    std::string s(size_t(n) + 1, '\0');
    RSA_ReadAnyPrivateKey(s.data(), n, in.c_str(), pw, 0);
    s.resize(size_t(n));
    return s;
}

std::string modulus_b64(const std::string& keyString) {
    char buf[1024];
    long n = RSA_KeyValue(buf, sizeof buf - 1, keyString.c_str(), "Modulus", 0);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Modulus of a key file as openssl prints it, as base64 of the octets.
std::string openssl_modulus(const std::string& args) {
    int st = 0;
    std::string out = testutil::run_command("openssl " + args + " -noout -modulus 2>&1", &st);
    EXPECT_EQ(st, 0) << out;
    size_t eq = out.find('=');
    if (eq == std::string::npos) return {};
    std::string hex = out.substr(eq + 1);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    Bytes b = testutil::from_hex(hex);
    return b64_string(b.data(), b.size());
}

std::string sh(const std::string& cmd) {
    int st = 0;
    std::string out = testutil::run_command(cmd + " 2>&1", &st);
    EXPECT_EQ(st, 0) << cmd << "\n" << out;
    return out;
}

}  // namespace

TEST(RsaKeyStrings, WrapLayoutOfA1024BitPublicKey) {
    const KeyStrings& k = our_key();
    // 140 octets of DER, P = 2: 160 octets wrapped, 163 with the prefix.
    EXPECT_EQ(k.pub.size(), 220u);
    EXPECT_EQ(k.pub.substr(0, 4), "PUBR");
    EXPECT_EQ(k.priv.substr(0, 4), "PVTR");
    EXPECT_EQ(IK_KeyTypeFromB64(k.pub.c_str()), 1);
    EXPECT_EQ(IK_KeyTypeFromB64(k.priv.c_str()), 2);
    EXPECT_EQ(IK_KeyTypeFromB64("MIIB"), 0);
    EXPECT_FALSE(IK_KeyTypeIsECC(k.priv.c_str()));
    // Every tag of the table round-trips through the prefix octets.
    const uint8_t der[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    for (int type = 1; type <= 8; ++type) {
        long len = 0;
        std::string s = IK_B64FromBytes(&len, type, der, sizeof der);
        EXPECT_EQ(IK_KeyTypeFromB64(s.c_str()), type);
        int got = 0;
        velt::SecureBytes back = IK_BytesFromB64(&len, &got, s.c_str());
        EXPECT_EQ(got, type);
        EXPECT_EQ(Bytes(back.begin(), back.end()), Bytes(der, der + sizeof der));
    }
}

TEST(RsaKeyStrings, PlainAndWrappedFormsAndTampering) {
    const KeyStrings& k = our_key();
    long n = RSA_PublicKeyFromPrivate(nullptr, 0, k.priv.c_str(), 0x2000000);
    std::string plain(size_t(n) + 1, '\0');
    RSA_PublicKeyFromPrivate(plain.data(), n, k.priv.c_str(), 0x2000000);
    plain.resize(size_t(n));
    ASSERT_EQ(plain[0], 'M');
    EXPECT_EQ(RSA_KeyBits(plain.c_str()), 1024);
    EXPECT_EQ(RSA_KeyMatch(k.priv.c_str(), plain.c_str()), 0);

    for (const std::string* s : {&k.pub, &k.priv}) {
        std::string bad = *s;
        char& c = bad[bad.size() / 2];
        c = c == 'A' ? 'B' : 'A';
        EXPECT_EQ(RSA_KeyBits(bad.c_str()), -INVALID_DATA_ERROR);
        EXPECT_EQ(RSA_CheckKey(bad.c_str(), 0), -INVALID_DATA_ERROR);
    }
}

TEST(RsaKeyStrings, UnwrapRejectsBadLengthsBeforeDecrypting) {
    const uint8_t* key = IK_GetKeyPtr();
    ASSERT_NE(key, nullptr);
    uint8_t buf[64] = {};
    uint8_t out[64];
    for (long len : {0L, 8L, 16L, 23L, 25L, 31L}) EXPECT_EQ(IK_Unwrap(out, 64, buf, len, key), -INVALID_DATA_ERROR);
    // A good wrap with too small an output buffer.
    const uint8_t der[20] = {0x30, 18};
    long wl = IK_Wrap(buf, sizeof buf, der, sizeof der, key);
    ASSERT_EQ(wl, 40);
    EXPECT_EQ(IK_Unwrap(out, 19, buf, wl, key), -SHORT_BUF_ERROR);
    EXPECT_EQ(IK_Unwrap(out, 64, buf, wl, key), 20);
    EXPECT_EQ(IK_Wrap(buf, 39, der, sizeof der, key), -SHORT_BUF_ERROR);
}

TEST(RsaKeyFiles, ReadsEveryPlainOpensslForm) {
    const KeyStrings& k = openssl_key();
    const std::string dir = testutil::temp_path("forms");
    sh("mkdir -p " + dir);
    const std::string p8 = k.pem_path;  // PKCS #8 PEM
    sh("openssl rsa -in " + p8 + " -traditional -out " + dir + "/p1.pem");
    sh("openssl rsa -in " + p8 + " -traditional -outform DER -out " + dir + "/p1.der");
    sh("openssl pkey -in " + p8 + " -outform DER -out " + dir + "/p8.der");
    sh("openssl rsa -in " + p8 + " -pubout -out " + dir + "/spki.pem");
    sh("openssl rsa -in " + p8 + " -pubout -outform DER -out " + dir + "/spki.der");
    sh("openssl rsa -in " + p8 + " -RSAPublicKey_out -out " + dir + "/pk1.pem");
    sh("openssl rsa -in " + p8 + " -RSAPublicKey_out -outform DER -out " + dir + "/pk1.der");
    const std::string mod = openssl_modulus("rsa -in " + p8);
    ASSERT_FALSE(mod.empty());

    for (const std::string& f : {p8, dir + "/p1.pem", dir + "/p1.der", dir + "/p8.der"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(modulus_b64(read_any_private(f)), mod);
        EXPECT_EQ(modulus_b64(call_read(RSA_ReadPrivateKeyInfo, f)), mod);
    }
    // A PEM string is read like the file.
    Bytes pem = testutil::read_file(dir + "/p1.pem");
    EXPECT_EQ(modulus_b64(read_any_private(std::string(pem.begin(), pem.end()))), mod);
    for (const std::string& f : {dir + "/spki.pem", dir + "/spki.der", dir + "/pk1.pem", dir + "/pk1.der"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(modulus_b64(call_read(RSA_ReadPublicKey, f)), mod);
        EXPECT_EQ(modulus_b64(call_read(RSA_ReadAnyPublicKey, f)), mod);
    }
    // A private key string read back gives the same private results.
    std::string priv = read_any_private(dir + "/p1.der");
    EXPECT_EQ(RSA_KeyMatch(priv.c_str(), k.pub.c_str()), 0);
}

TEST(RsaKeyFiles, ReadingFailuresAndUnavailableForms) {
    long rc = 0;
    read_any_private("no such file", "", &rc);
    EXPECT_EQ(rc, -INVALID_DATA_ERROR);
    read_any_private("", "", &rc);
    EXPECT_EQ(rc, -BAD_PARAM_ERROR);
    read_any_private("<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>", "", &rc);
    EXPECT_EQ(rc, -BAD_XML_ERROR);
    call_read(RSA_ReadAnyPublicKey, "{\"kty\":\"RSA\"}", 0, &rc);
    EXPECT_EQ(rc, -BAD_FORMAT_ERROR);
    call_read(RSA_GetPublicKeyFromCert, "cert.cer", 0, &rc);  // no such certificate file
    EXPECT_EQ(rc, -OPEN_ERROR);
    // An RSAPrivateKey with version 1 is not supported.
    RsaKey* key = private_record(our_key().priv);
    velt::SecureBytes der = rsaPrivateKeyDer(key);
    rsaFree(&key);
    ASSERT_EQ(der[4], 0x02);  // SEQUENCE header of 4 octets, then INTEGER 0
    der[6] = 1;
    std::string path = testutil::temp_path("v1.der");
    testutil::write_file(path, Bytes(der.begin(), der.end()));
    call_read(RSA_ReadPrivateKeyInfo, path, 0, &rc);
    EXPECT_EQ(rc, -NOT_SUPPORTED_ERROR);
}

TEST(RsaKeyFiles, SavedFilesAreReadByOpenssl) {
    const KeyStrings& k = our_key();
    const std::string mod = modulus_b64(k.pub);
    struct PubCase {
        long opts;
        const char* first_line;
        const char* openssl_args;
        bool lf_only;
    } pubs[] = {
        {0, nullptr, "rsa -RSAPublicKey_in -inform DER -in ", false},
        {0x10000, "-----BEGIN RSA PUBLIC KEY-----", "rsa -RSAPublicKey_in -in ", false},
        {0x20000, "-----BEGIN PUBLIC KEY-----", "rsa -pubin -in ", true},
        {0x30000, "-----BEGIN RSA PUBLIC KEY-----", "rsa -RSAPublicKey_in -in ", false},
    };
    for (const PubCase& c : pubs) {
        SCOPED_TRACE(c.opts);
        std::string f = testutil::temp_path("pub.key");
        ASSERT_EQ(RSA_SavePublicKey(f.c_str(), k.priv.c_str(), c.opts), 0);
        Bytes b = testutil::read_file(f);
        std::string text(b.begin(), b.end());
        if (c.first_line) {
            EXPECT_EQ(text.rfind(c.first_line, 0), 0u);
            EXPECT_EQ(text.find("\r\n") == std::string::npos, c.lf_only);
        }
        EXPECT_EQ(openssl_modulus(std::string(c.openssl_args) + f), mod);
        EXPECT_EQ(modulus_b64(call_read(RSA_ReadPublicKey, f)), mod);
    }
    struct PriCase {
        long opts;
        const char* first_line;
    } pris[] = {{0, nullptr}, {0x10000, "-----BEGIN PRIVATE KEY-----"}, {0x20000, "-----BEGIN RSA PRIVATE KEY-----"}};
    for (const PriCase& c : pris) {
        SCOPED_TRACE(c.opts);
        std::string f = testutil::temp_path("pri.key");
        ASSERT_EQ(RSA_SavePrivateKeyInfo(f.c_str(), k.priv.c_str(), c.opts), 0);
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        Bytes b = testutil::read_file(f);
        if (c.first_line) {
            EXPECT_EQ(std::string(b.begin(), b.end()).rfind(c.first_line, 0), 0u);
        }
        std::string form = c.first_line ? "" : " -inform DER";
        std::string out = sh("openssl pkey -check -noout" + form + " -in " + f);
        EXPECT_NE(out.find("valid"), std::string::npos);
        EXPECT_EQ(modulus_b64(read_any_private(f)), mod);
    }
    EXPECT_EQ(RSA_SavePublicKey("/nonexistent/dir/x.pub", k.pub.c_str(), 0), CREATE_ERROR);
    EXPECT_EQ(RSA_SavePrivateKeyInfo("/nonexistent/dir/x.p8", k.pub.c_str(), 0), INVALID_DATA_ERROR);
}

TEST(RsaKeyFiles, KeyValueFields) {
    const KeyStrings& k = our_key();
    char buf[400];
    EXPECT_EQ(RSA_KeyValue(buf, sizeof buf - 1, k.pub.c_str(), "exponent", 0), 4);
    EXPECT_STREQ(buf, "AQAB");
    long n = RSA_KeyValue(nullptr, 0, k.priv.c_str(), "Modulus", 0);
    EXPECT_EQ(n, 172);
    EXPECT_EQ(RSA_KeyValue(buf, n - 1, k.priv.c_str(), "Modulus", 0), -SHORT_BUF_ERROR);
    EXPECT_EQ(RSA_KeyValue(buf, sizeof buf - 1, k.pub.c_str(), "D", 0), -NO_MATCH_ERROR);
}
