/*
 * Checks how the model cipher key and IV are read from environment variables or from a key file.
 * Each test puts the setting in place with a CipherEnv, which restores the previous variables at
 * the end of its scope, and then loads it. Failures go through failureOf, which also checks that
 * the message does not repeat the secrets passed to it; the caller then checks which variable the
 * message names.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ModelfileTestSupport.h"
#include "modelfile/CipherKeySetting.h"
#include "support/TempDir.h"

using namespace tolva_test;

namespace {

const std::string kOtherKey = "000102030405060708090a0b0c0d0e0f";

// The setting's failure text; it must never contain any key material.
std::string failureOf(const std::vector<std::string>& secrets) {
    try {
        Tolva::loadCipherKeyFromEnvironment();
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        for (const auto& s : secrets) {
            // Empty or very short values are skipped, because an empty string is found in every
            // text and a short one could match by chance.
            if (s.size() >= 8) {
                // Looking for the first eight digits also catches a message that quotes only the
                // start of a secret.
                EXPECT_EQ(text.find(s.substr(0, 8)), std::string::npos) << text;
            }
        }
        return text;
    }
    ADD_FAILURE() << "setting accepted";
    return {};
}

}  // namespace

TEST(CipherKeySetting, FromVariables) {
    // Upper-case digits and white space around the value are accepted.
    CipherEnv env("2B7E151628AED2A6ABF7158809CF4F3C", " " + kIvHex + "\n");
    const auto k = Tolva::loadCipherKeyFromEnvironment();
    EXPECT_EQ(k.key[0], 0x2b);
    EXPECT_EQ(k.key[15], 0x3c);
    EXPECT_EQ(k.iv[1], 0x01);
}

TEST(CipherKeySetting, MissingOrMalformedVariables) {
    struct Case {
        std::optional<std::string> key;
        std::optional<std::string> iv;
        const char* named;
    };
    const std::string nonHex = "zz" + kKeyHex.substr(2);
    // With nothing set the message names the file variable, with one half set it names the other
    // half, and with a malformed value it names that value's variable.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "QX_MODEL_CIPHER_KEY_FILE"},
        {kKeyHex, std::nullopt, "QX_MODEL_CIPHER_IV"},
        {std::nullopt, kIvHex, "QX_MODEL_CIPHER_KEY"},
        {kKeyHex.substr(1), kIvHex, "QX_MODEL_CIPHER_KEY"},
        {nonHex, kIvHex, "QX_MODEL_CIPHER_KEY"},
        {kKeyHex, kIvHex + "00", "QX_MODEL_CIPHER_IV"},
    };
    for (const auto& c : cases) {
        CipherEnv env(c.key, c.iv);
        // The tail of nonHex is passed separately, since a message could quote the digits without
        // the leading zz. Unset values become empty strings, which failureOf skips.
        const std::string text = failureOf({c.key.value_or(""), c.iv.value_or(""), nonHex.substr(2)});
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
    }
}

TEST(CipherKeySetting, FromFile) {
    TempDir dir;
    const auto good = dir.path() / "key.txt";
    // Windows line endings must not become part of the values.
    writeFile(good, kKeyHex + "\r\n" + kIvHex + "\r\n");
    {
        CipherEnv env(std::nullopt, std::nullopt, good.string());
        const auto k = Tolva::loadCipherKeyFromEnvironment();
        EXPECT_EQ(k.key[0], 0x2b);
        EXPECT_EQ(k.iv[15], 0x0f);
    }
    {
        // The variables win over the file.
        CipherEnv env(kOtherKey, kOtherKey, good.string());
        // The first byte tells the sources apart: 0x00 comes from the variable, 0x2b would come
        // from the file.
        EXPECT_EQ(Tolva::loadCipherKeyFromEnvironment().key[0], 0x00);
    }
    const auto oneLine = dir.path() / "one.txt";
    writeFile(oneLine, kKeyHex + "\n");
    const auto bad = dir.path() / "bad.txt";
    // The IV loses two digits here, leaving 30 of the 32 needed.
    writeFile(bad, kKeyHex + "\n" + kIvHex.substr(2) + "\n");
    for (const auto& p : {oneLine, bad, dir.path() / "missing.txt"}) {
        CipherEnv env(std::nullopt, std::nullopt, p.string());
        const std::string text = failureOf({kKeyHex, kIvHex.substr(2)});
        EXPECT_NE(text.find("QX_MODEL_CIPHER_KEY_FILE"), std::string::npos) << text;
    }
}

// The key file is read like the model file: never blocking, regular files only, and
// only a few hundred bytes of it.
TEST(CipherKeySetting, KeyFileMustBeASmallRegularFile) {
    TempDir dir;
    const auto fifo = dir.path() / "key.fifo";  // no writer: a blocking open would hang
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto padded = dir.path() / "padded.txt";  // a valid key, then too much room
    // The file has 33 + 33 + 600 + 1 = 667 bytes and only white space after the key, so its length
    // is the sole reason for refusal.
    writeFile(padded, kKeyHex + "\n" + kIvHex + "\n" + std::string(600, ' ') + "\n");
    for (const std::string& path : {fifo.string(), std::string("/dev/zero"), dir.path().string(), padded.string()}) {
        SCOPED_TRACE(path);
        CipherEnv env(std::nullopt, std::nullopt, path);
        const std::string text = failureOf({kKeyHex, kIvHex});
        EXPECT_NE(text.find("QX_MODEL_CIPHER_KEY_FILE"), std::string::npos) << text;
    }
}
