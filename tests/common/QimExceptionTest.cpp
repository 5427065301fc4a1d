/*
 * Checks the text that QimException returns from what(), with and without a source position, and
 * that its derived kinds can be caught as the base or as std::exception without losing that text.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "common/QimException.h"

using namespace TOLVA::COMMON;

TEST(QimException, PositionConstructorBuildsFullText) {
    const QimException e("Wrong input frame duration.", "tolva_audio_stream_config", 69, "validateStreamDescriptor");
    EXPECT_STREQ(e.what(),
                 "QIM exception was thrown in file tolva_audio_stream_config:69\n"
                 "Function: validateStreamDescriptor\n"
                 "Message: Wrong input frame duration.");
}

TEST(QimException, EmptyMessages) {
    // Empty parts keep their labels, so the text ends with the space after "Message:". Without a
    // position there are no labels at all.
    EXPECT_STREQ(QimException("", "f", 0, "g").what(), "QIM exception was thrown in file f:0\nFunction: g\nMessage: ");
    EXPECT_STREQ(QimException("").what(), "");
}

TEST(QimException, PlainConstructorKeepsMessageAndCopies) {
    const QimException a("x: y");
    const QimException b = a;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_STREQ(a.what(), "x: y");
    EXPECT_STREQ(b.what(), "x: y");
}

// The typed suite runs the same body once for each type in Kinds, so a new exception kind is
// covered by adding it to that list.
template <typename Kind>
class QimExceptionKinds : public ::testing::Test {};

using Kinds = ::testing::Types<QimInitializationException, QimFinalizationException, QimModelLoadingException,
                               QimInvalidInputFrameException, QimInvalidConfigurationException,
                               QimInvalidPerFrameConfiguration, QimFrameProcessingException,
                               QimInvalidParameterException, QimOutOfRangeException, QimInvalidRangeException,
                               QimFileReadFailureException, QimRuntimeErrorException>;
TYPED_TEST_SUITE(QimExceptionKinds, Kinds);

TYPED_TEST(QimExceptionKinds, CaughtAsBaseAndStandardWithSameText) {
    static_assert(std::is_base_of_v<QimException, TypeParam>);
    // Derived kinds cannot be built with a file, line and function, so their text is the bare
    // message.
    static_assert(!std::is_constructible_v<TypeParam, const std::string&, const char*, int, const char*>);
    try {
        throw TypeParam("kind text");
    } catch (const QimException& e) {
        EXPECT_STREQ(e.what(), "kind text");
    }
    try {
        throw TypeParam("kind text");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "kind text");
    }
}
