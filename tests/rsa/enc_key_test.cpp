// Password-encrypted private keys: key generation to files, saving under
// every scheme, and reading OpenSSL's encrypted PKCS #8 files.
#include <cstring>

#include "encode/encode.h"
#include "frame/error.h"
#include "morvanevelt.h"
#include "rsa/rsa_fixture.h"

using namespace rsatest;
using testutil::Bytes;

namespace {

std::string read_enc(const std::string& file, const char* pw, long* rc = nullptr) {
    long n = RSA_ReadEncPrivateKey(nullptr, 0, file.c_str(), pw, 0);
    if (rc) *rc = n;
    if (n <= 0) return {};
    std::string s(size_t(n) + 1, '\0');
    RSA_ReadEncPrivateKey(s.data(), n, file.c_str(), pw, 0);
    s.resize(size_t(n));
    return s;
}

std::string modulus(const std::string& keyString) {
    char buf[1200];
    long n = RSA_KeyValue(buf, sizeof buf - 1, keyString.c_str(), "Modulus", 0);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string sh(const std::string& cmd, int* status = nullptr) {
    int st = 0;
    std::string out = testutil::run_command(cmd + " 2>&1", &st);
    if (status) {
        *status = st;
    } else {
        EXPECT_EQ(st, 0) << cmd << "\n" << out;
    }
    return out;
}

}  // namespace

TEST(RsaEncryptedKeys, MakeKeysWritesFilesOpensslAccepts) {
    const std::string pub = testutil::temp_path("mk.pub"), pri = testutil::temp_path("mk.p8e");
    ASSERT_EQ(RSA_MakeKeysXtd(pub.c_str(), pri.c_str(), "password", 512, 4, "count=1000;prf=hmacWithSHA256",
                              0x1000 | 0x20 | 0x10000),
              0)
        << VELT_ErrorCode();
    Bytes b = testutil::read_file(pri);
    EXPECT_EQ(std::string(b.begin(), b.end()).rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
    std::string out = sh("openssl pkey -check -noout -passin pass:password -in " + pri);
    EXPECT_NE(out.find("valid"), std::string::npos);
    sh("openssl rsa -RSAPublicKey_in -noout -in " + pub);
    std::string priv = read_enc(pri, "password");
    ASSERT_FALSE(priv.empty());
    long n = RSA_ReadPublicKey(nullptr, 0, pub.c_str(), 0);
    std::string pk(size_t(n) + 1, '\0');
    RSA_ReadPublicKey(pk.data(), n, pub.c_str(), 0);
    pk.resize(size_t(n));
    EXPECT_EQ(RSA_KeyMatch(priv.c_str(), pk.c_str()), 0);
    EXPECT_EQ(RSA_KeyBits(pk.c_str()), 512);
    long rc = 0;
    read_enc(pri, "wrong", &rc);
    EXPECT_EQ(rc, -DECRYPT_ERROR);
}

TEST(RsaEncryptedKeys, SavedUnderEverySchemeAndReadBack) {
    const KeyStrings& k = our_key();
    const std::string mod = modulus(k.pub);
    struct Case {
        long opts;
        bool openssl_default;  // readable by openssl without the legacy provider
    } cases[] = {
        {0, true},                     // pbeWithSHAAnd3-KeyTripleDES-CBC
        {0x8000001, false},            // pbeWithMD5AndDES-CBC
        {0x8000002, false},            // pbeWithMD2AndDES-CBC
        {0x8000003, false},            // pbeWithSHA1AndDES-CBC
        {0x8000004, true},             // PBES2, des-EDE3-CBC, hmacWithSHA1
        {0x1000, true},                // PBES2 des-EDE3-CBC
        {0x1000 | 0x20 | 3, true},     // aes128-CBC, hmacWithSHA256
        {0x1000 | 0x30 | 6, true},     // aes192-CBC, hmacWithSHA224
        {0x1000 | 0x40 | 4, true},     // aes256-CBC, hmacWithSHA384
        {0x1000 | 0x40 | 5, true},     // aes256-CBC, hmacWithSHA512
    };
    for (const Case& c : cases) {
        for (long pem : {0L, 0x10000L, 0x20000L}) {
            SCOPED_TRACE(std::to_string(c.opts) + "/" + std::to_string(pem));
            std::string f = testutil::temp_path("enc.key");
            ASSERT_EQ(RSA_SaveEncPrivateKey(f.c_str(), k.priv.c_str(), 1000, "pw", c.opts | pem), 0);
            EXPECT_EQ(modulus(read_enc(f, "pw")), mod);
            if (c.openssl_default && pem != 0x20000) {
                std::string form = pem ? "" : " -inform DER";
                std::string out = sh("openssl pkey -check -noout -passin pass:pw" + form + " -in " + f);
                EXPECT_NE(out.find("valid"), std::string::npos);
            }
        }
    }
    std::string f = testutil::temp_path("enc2.key");
    EXPECT_EQ(RSA_SaveEncKey(f.c_str(), k.priv.c_str(), "pw", "count=500;prf=hmacWithSHA512", 0x1000 | 0x40), 0);
    sh("openssl pkey -check -noout -passin pass:pw -inform DER -in " + f);
    EXPECT_EQ(RSA_SaveEncKey(f.c_str(), k.priv.c_str(), "pw", "prf=nonsense", 0x1000), -INVALID_DATA_ERROR);
    EXPECT_EQ(RSA_SaveEncPrivateKey("/nonexistent/x", k.priv.c_str(), 1000, "pw", 0), CREATE_ERROR);
}

TEST(RsaEncryptedKeys, ReadsOpensslEncryptedPkcs8) {
    const KeyStrings& k = openssl_key();
    const std::string mod = modulus(k.pub);
    struct Case {
        const char* args;
    } cases[] = {
        {"-v2 aes-128-cbc -v2prf hmacWithSHA1"},   {"-v2 aes-256-cbc -v2prf hmacWithSHA256"},
        {"-v2 aes-192-cbc -v2prf hmacWithSHA384"}, {"-v2 des3 -v2prf hmacWithSHA512"},
        {"-v2 aes-256-cbc -v2prf hmacWithSHA224"}, {"-v1 PBE-SHA1-3DES"},
    };
    for (const Case& c : cases) {
        for (const char* form : {"PEM", "DER"}) {
            SCOPED_TRACE(std::string(c.args) + " " + form);
            std::string f = testutil::temp_path("ossl.p8");
            sh("openssl pkcs8 -topk8 -in " + k.pem_path + " " + c.args + " -iter 2048 -passout pass:secret -outform " +
               form + " -out " + f);
            EXPECT_EQ(modulus(read_enc(f, "secret")), mod);
            long n = RSA_ReadAnyPrivateKey(nullptr, 0, f.c_str(), "secret", 0);
            EXPECT_GT(n, 0);
        }
    }
}
