/*
 * Takes the process-wide SDK through start-up and shutdown and compares the exact error text when
 * the calls come in the wrong order. globalInit and globalDestroy must alternate, and the weak
 * pointer from getQim shows which of the two states holds. The lifecycle tests work in a temporary
 * directory, since start-up creates its log folder under the path it is given. The format checks
 * are static and need no start-up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "sdk/AudioSdk.h"
#include "sdk/QimAdapter.h"
#include "support/TestProcModels.h"

namespace {

namespace fs = std::filesystem;
using namespace Tolva::AudioSdk;

template <typename F>
std::string logicErrorOf(F&& f) {
    // Only logic errors are turned into text; another exception type escapes and fails the test.
    // The sentinel returned when nothing is thrown matches no expected message.
    try {
        f();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "<no exception>";
}

// The SDK is process-wide: each test leaves it uninitialised for the next one.
struct ShutDownAtEnd {
    ~ShutDownAtEnd() {
        if (!QimAdapter::getInstance().getQim().expired()) globalDestroy();
    }
};

TEST(Adapter, InitDestroyCycle) {
    ShutDownAtEnd shutDown;
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    EXPECT_TRUE(QimAdapter::getInstance().getQim().expired());
    EXPECT_EQ(logicErrorOf([] { globalDestroy(); }), "QimAdapter::globalDestroy: SDK not initialized");

    globalInit(L"");  // empty: the current directory
    EXPECT_TRUE(fs::is_directory(dir.path() / "QIM" / "logs"));
    // A weak pointer does not keep the object alive, so its expiry after globalDestroy proves that
    // the last owner let go.
    auto first = QimAdapter::getInstance().getQim();
    EXPECT_FALSE(first.expired());
    EXPECT_EQ(logicErrorOf([] { globalInit(L"./"); }), "QimAdapter::globalInit: SDK already initialized");

    globalDestroy();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(logicErrorOf([] { globalDestroy(); }), "QimAdapter::globalDestroy: SDK not initialized");

    const auto other = dir.path() / "elsewhere";
    fs::create_directory(other);
    globalInit(other.wstring());
    EXPECT_TRUE(fs::is_directory(other / "QIM" / "logs"));
    EXPECT_FALSE(QimAdapter::getInstance().getQim().expired());
}

TEST(Adapter, StartUpWithoutWorkingDirectorySucceeds) {
    tolva_test::TempDir dir;
    // Locals die in reverse order: cwd goes first, then this object ends the SDK, and dir goes
    // last.
    ShutDownAtEnd shutDown;
    const auto gone = dir.path() / "gone";
    fs::create_directory(gone);
    tolva_test::CwdGuard cwd(gone);
    fs::remove(gone);  // the current directory no longer exists: the engine runs without QIM
    EXPECT_NO_THROW(globalInit(L""));
    EXPECT_FALSE(QimAdapter::getInstance().getQim().expired());
}

TEST(Adapter, SessionBeforeStartUpIsRefused) {
    tolva_test::TempDir dir;
    const auto path = tolva_test::writeTestModel(dir.path(), "m.tiv");
    ModelInfo model{path.wstring(), nullptr, 0};
    NcSessionConfig config{SamplingRate::Hz48000, FrameDuration::Ms10, SamplingRate::Hz48000, &model, false, nullptr};
    EXPECT_EQ(logicErrorOf([&] { Nc<float>::create(config); }), "QimForNc::createStream: SDK is not initialized");
}

TEST(Adapter, AcceptedFormats) {
    for (int rate : {8000, 16000, 24000, 32000, 44100, 48000, 88200, 96000}) {
        EXPECT_TRUE(QimAdapter::isSupportedSampleRate(static_cast<SamplingRate>(rate))) << rate;
    }
    for (int rate : {0, 12000, 22050, 192000, -8000}) {
        EXPECT_FALSE(QimAdapter::isSupportedSampleRate(static_cast<SamplingRate>(rate))) << rate;
    }
    for (int ms : {10, 15, 20, 30, 32}) {
        EXPECT_TRUE(QimAdapter::isSupportedFrameDuration(static_cast<FrameDuration>(ms))) << ms;
    }
    for (int ms : {0, 5, 25, 40}) {
        EXPECT_FALSE(QimAdapter::isSupportedFrameDuration(static_cast<FrameDuration>(ms))) << ms;
    }
}

}  // namespace
