#include "protocols/sftp/PuttyKey.h"

#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/TestSupport.h"

namespace tw {
namespace {

using test::readFile;
using test::ScratchDir;
using test::writeFile;

const char* kPass = "Secret123";

// Keys made by PuTTY's own generator, in every combination of format version and protection.
class PuttyKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir("ppk");
        writeFile(*dir_ / "pass", kPass);
        for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
            for (int v : {2, 3}) {
                for (bool enc : {false, true}) {
                    std::string name = keyName(type, v, enc);
                    std::string path = (*dir_ / name).string();
                    std::string cmd = "puttygen -q -t " + std::string(type) + (std::string(type) == "rsa" ? " -b 1024" : "") +
                                      " -O private -o " + path + " --ppk-param version=" + std::to_string(v) +
                                      // small Argon2 parameters keep the suite quick; the code path is the same
                                      (v == 3 ? ",memory=1024,passes=2" : "") + " --new-passphrase " +
                                      (enc ? (*dir_ / "pass").string() : "/dev/null");
                    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
                    std::string pub = "puttygen " + path + " -O public-openssh -o " + path + ".pub" +
                                      (enc ? " --old-passphrase " + (*dir_ / "pass").string() : "");
                    ASSERT_EQ(std::system(pub.c_str()), 0) << pub;
                }
            }
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string keyName(const std::string& type, int v, bool enc) {
        return type + "_v" + std::to_string(v) + (enc ? "_enc" : "") + ".ppk";
    }
    static ScratchDir* dir_;
};
ScratchDir* PuttyKeyTest::dir_ = nullptr;

std::string publicBase64(const std::string& opensshText) {
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(opensshText.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) return "";
    char* b64 = nullptr;
    ssh_pki_export_pubkey_base64(key, &b64);
    std::string out = b64 ? b64 : "";
    ssh_string_free_char(b64);
    ssh_key_free(key);
    return out;
}

std::string secondField(const std::string& line) {
    std::istringstream in(line);
    std::string a, b;
    in >> a >> b;
    return b;
}

TEST_F(PuttyKeyTest, ConvertsEveryVersionAndProtectionToALoadableKeyWithTheSamePublicHalf) {
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        for (int v : {2, 3}) {
            for (bool enc : {false, true}) {
                std::string name = keyName(type, v, enc);
                SCOPED_TRACE(name);
                std::string text = readFile(*dir_ / name);
                ASSERT_TRUE(PuttyKey::looksLikePuttyKey(text));
                auto r = PuttyKey::toOpenSSH(text, enc ? kPass : "");
                ASSERT_EQ(r.status, PuttyKey::Status::ok) << r.error;
                EXPECT_EQ(publicBase64(r.opensshKey), secondField(readFile(*dir_ / (name + ".pub"))));
            }
        }
    }
}

TEST_F(PuttyKeyTest, BlanksInsideBodyLinesAreIgnored) {
    std::string text = readFile(*dir_ / "rsa_v3_enc.ppk");
    for (const char* header : {"Public-Lines:", "Private-Lines:"}) {
        size_t p = text.find('\n', text.find(header)) + 5;
        text.insert(p, " \t\r");
    }
    auto r = PuttyKey::toOpenSSH(text, kPass);
    ASSERT_EQ(r.status, PuttyKey::Status::ok) << r.error;
    EXPECT_EQ(publicBase64(r.opensshKey), secondField(readFile(*dir_ / "rsa_v3_enc.ppk.pub")));
}

TEST_F(PuttyKeyTest, RefusesWrongMissingPassphrasesAndDamagedFiles) {
    struct Case {
        const char* file;
        std::string (*edit)(std::string);
        const char* pass;
        PuttyKey::Status want;
    };
    auto same = [](std::string t) { return t; };
    // One base64 character of the private part changed: the MAC must catch it.
    auto flipPrivate = [](std::string t) {
        size_t p = t.find("Private-Lines:");
        p = t.find('\n', p) + 3;
        t[p] = t[p] == 'A' ? 'B' : 'A';
        return t;
    };
    auto truncate = [](std::string t) { return t.substr(0, t.find("Private-Lines:") + 20); };
    auto notBase64 = [](std::string t) {
        size_t p = t.find("Private-Lines:");
        t[t.find('\n', p) + 3] = '*';
        return t;
    };
    auto hugeMemory = [](std::string t) {
        size_t p = t.find("Argon2-Memory: ");
        return t.substr(0, p) + "Argon2-Memory: 99999999\n" + t.substr(t.find('\n', p) + 1);
    };
    auto unknownDerivation = [](std::string t) {
        size_t p = t.find("Key-Derivation: ");
        return t.substr(0, p) + "Key-Derivation: scrypt\n" + t.substr(t.find('\n', p) + 1);
    };
    const Case cases[] = {
        {"ed25519_v3_enc.ppk", same, "wrong", PuttyKey::Status::wrongPassphrase},
        {"rsa_v2_enc.ppk", same, "wrong", PuttyKey::Status::wrongPassphrase},
        {"ecdsa_v2_enc.ppk", same, "", PuttyKey::Status::needsPassphrase},
        {"ed25519_v3.ppk", flipPrivate, "", PuttyKey::Status::malformed},
        {"rsa_v2.ppk", flipPrivate, "", PuttyKey::Status::malformed},
        {"ed25519_v2.ppk", truncate, "", PuttyKey::Status::malformed},
        {"ecdsa_v3.ppk", notBase64, "", PuttyKey::Status::malformed},
        {"ecdsa_v3_enc.ppk", notBase64, "", PuttyKey::Status::malformed},
        {"ed25519_v3_enc.ppk", hugeMemory, kPass, PuttyKey::Status::malformed},
        {"ecdsa_v3_enc.ppk", unknownDerivation, kPass, PuttyKey::Status::unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = PuttyKey::toOpenSSH(c.edit(readFile(*dir_ / c.file)), c.pass);
        EXPECT_EQ(r.status, c.want) << r.error;
        EXPECT_TRUE(r.opensshKey.empty());
    }
    EXPECT_EQ(PuttyKey::toOpenSSH("-----BEGIN OPENSSH PRIVATE KEY-----\n", "").status, PuttyKey::Status::notPutty);
    EXPECT_EQ(PuttyKey::toOpenSSH("PuTTY-User-Key-File-2: ssh-rsa\nnonsense", "").status, PuttyKey::Status::malformed);
}

}  // namespace
}  // namespace tw
