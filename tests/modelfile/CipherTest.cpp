/*
 * Checks the AES and TEA algorithms and the Crypto facade that runs them. Both work in place on a
 * byte vector, so each test encrypts or decrypts a buffer and then compares that same buffer with
 * known bytes. An algorithm is either built with an explicit key and handed to Crypto::create, or
 * chosen by type, in which case its key comes from the environment and a guard has to be alive
 * during the call.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "ModelfileTestSupport.h"
#include "modelfile/Crypto.h"
#include "modelfile/CryptoAlgoOpenssl.h"
#include "modelfile/CryptoAlgoTea.h"
#include "support/ExpectThrow.h"

using namespace tolva_test;
using tolva_tools::bytesFromHex;

namespace {

// Builds the key from the shared hex constants. A parse failure is reported in the calling test
// but does not stop it, so the key is returned either way.
Tolva::CipherKey cipherKey() {
    Tolva::CipherKey k;
    EXPECT_TRUE(Tolva::parseHexKey(kKeyHex, k.key));
    EXPECT_TRUE(Tolva::parseHexKey(kIvHex, k.iv));
    return k;
}

}  // namespace

TEST(CryptoAlgoOpenssl, KnownAnswersBothWays) {
    for (const auto& v : aesVectors()) {
        // Two hex digits make one byte, so the trace shows the plaintext length that identifies
        // the vector.
        SCOPED_TRACE(v.plainHex.size() / 2);
        auto crypto = Tolva::Crypto::create(std::make_shared<Tolva::CryptoAlgoOpenssl>(cipherKey()));
        auto data = bytesFromHex(v.plainHex);
        // The vector grows here, for example from 1 byte to 16, and decrypt must shrink it back.
        // One object does both, so encrypting must leave nothing behind that disturbs decrypting.
        crypto->encrypt(data);
        EXPECT_EQ(data, bytesFromHex(v.cipherHex));
        crypto->decrypt(data);
        EXPECT_EQ(data, bytesFromHex(v.plainHex));
    }
}

TEST(CryptoAlgoOpenssl, RejectsEmptyAndPartialBlocks) {
    Tolva::CryptoAlgoOpenssl algo(cipherKey());
    std::vector<uint8_t> empty;
    expectThrowWithText<std::invalid_argument>([&] { algo.decrypt(empty); },
                                               "CryptoAlgoOpenssl::decrypt: Invalid input argument");
    expectThrowWithText<std::invalid_argument>([&] { algo.encrypt(empty); },
                                               "CryptoAlgoOpenssl::encrypt: Invalid input argument");
    // Ciphertext consists of whole 16-byte blocks, so 15 bytes are refused before any work, and
    // the caller's buffer must stay as it was.
    std::vector<uint8_t> fifteen(15, 1);
    expectThrowWithText<std::invalid_argument>([&] { algo.decrypt(fifteen); },
                                               "CryptoAlgoOpenssl::decrypt: Invalid input argument");
    EXPECT_EQ(fifteen, std::vector<uint8_t>(15, 1));
}

TEST(CryptoAlgoOpenssl, WrongKeyFailsInFinalStep) {
    Tolva::CipherKey other = cipherKey();
    // The flip turns the first key byte from 0x2b into 0x7e. The padding then decrypts to garbage,
    // which OpenSSL notices only in its final step.
    other.key[0] ^= 0x55;
    Tolva::CryptoAlgoOpenssl algo(other);
    auto data = bytesFromHex(aesVectors()[2].cipherHex);
    expectThrowWithText<std::runtime_error>([&] { algo.decrypt(data); }, "Error in EVP_CipherFinal");
}

TEST(CryptoAlgoOpenssl, ReadsDeploymentSettingAndNeverShowsKey) {
    auto cipher = bytesFromHex(aesVectors()[0].cipherHex);
    {
        CipherEnv env(kKeyHex, kIvHex);
        // Work on a copy, as decrypt overwrites its buffer and the block below needs the
        // ciphertext again.
        auto data = cipher;
        Tolva::Crypto::create(Tolva::Crypto::Openssl)->decrypt(data);
        EXPECT_EQ(data, bytesFromHex("61"));
    }
    {
        CipherEnv env(std::nullopt, std::nullopt);
        auto data = cipher;
        try {
            Tolva::Crypto::create(Tolva::Crypto::Openssl)->decrypt(data);
            FAIL();
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            // The text has to begin with decrypt's own name and also tell the user which variable
            // to set.
            EXPECT_EQ(text.rfind("CryptoAlgoOpenssl::decrypt: ", 0), 0u) << text;
            EXPECT_NE(text.find("QX_MODEL_CIPHER_KEY"), std::string::npos) << text;
        }
    }
}

TEST(Crypto, FacadeChecks) {
    std::vector<uint8_t> empty;
    auto crypto = Tolva::Crypto::create(std::make_shared<Tolva::CryptoAlgoOpenssl>(cipherKey()));
    expectThrowWithText<std::invalid_argument>([&] { crypto->decrypt(empty); }, "Invalid input argument");
    expectThrowWithText<std::invalid_argument>([&] { crypto->encrypt(empty); }, "Invalid input argument");
    // An enum value that stands for no algorithm ends in the same refusal as a null pointer.
    expectThrowWithText<std::invalid_argument>([] { Tolva::Crypto::create(static_cast<Tolva::Crypto::AlgoType>(2)); },
                                               "Null crypto algorithm pointer.");
    expectThrowWithText<std::invalid_argument>([] { Tolva::Crypto::create(std::shared_ptr<Tolva::ICryptoAlgo>()); },
                                               "Null crypto algorithm pointer.");
}

TEST(CryptoAlgoTea, KnownAnswerAndIndependentBlocks) {
    // Published TEA vector: zero key and zero block give 41ea3a0a 94baa940 (words
    // stored little-endian).
    Tolva::CryptoAlgoTea zero({0, 0, 0, 0});
    std::vector<uint8_t> block(8, 0);
    zero.encrypt(block);
    EXPECT_EQ(block, bytesFromHex("0a3aea4140a9ba94"));

    Tolva::CryptoAlgoTea tea({0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210});
    // Two equal blocks must give two equal ciphertext blocks, which shows that they are not
    // chained.
    std::vector<uint8_t> twoBlocks = bytesFromHex("00010203040506070001020304050607");
    tea.encrypt(twoBlocks);
    EXPECT_EQ(twoBlocks, bytesFromHex("9f70c066698a19e79f70c066698a19e7"));
    tea.decrypt(twoBlocks);
    EXPECT_EQ(twoBlocks, bytesFromHex("00010203040506070001020304050607"));

    // Twelve bytes are three 32-bit words; TEA works on pairs of words, hence the message about an
    // even size.
    std::vector<uint8_t> twelve(12, 0);
    expectThrowWithText<std::logic_error>([&] { tea.encrypt(twelve); }, "buffer size should be even");
    expectThrowWithText<std::logic_error>([&] { tea.decrypt(twelve); }, "buffer size should be even");
}

TEST(CryptoAlgoTea, KeyFromSetting) {
    // The 32 digits are read as four words, most significant digit first. That is the key used in
    // the test above, so the same block gives the same ciphertext.
    EnvGuard key("QX_MODEL_TEA_KEY", "0123456789abcdeffedcba9876543210");
    auto data = bytesFromHex("0001020304050607");
    Tolva::Crypto::create(Tolva::Crypto::Tea)->encrypt(data);
    EXPECT_EQ(data, bytesFromHex("9f70c066698a19e7"));
    // This guard is destroyed before the first one, so the variable goes back to the test key and
    // then to its original state.
    EnvGuard none("QX_MODEL_TEA_KEY", std::nullopt);
    EXPECT_THROW(Tolva::Crypto::create(Tolva::Crypto::Tea)->decrypt(data), std::runtime_error);
}
