// The recording stand-in of the exports: it defines every export the SDK library exports (a new
// export without a line in the fake fails here), and its helper records each kind of argument.
#include "FakeSdk.h"

#include "os_testing/Command.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

using demotest::FakeSdk;

// The exports a library defines: nm's "<address> T <name>" lines (`options` "-D" for a shared
// library's dynamic symbols).
std::set<std::string> DefinedExports(const std::string& options, const std::string& library) {
    const ostesting::CommandOutput nm =
        ostesting::RunCommand("nm --defined-only " + options + " '" + library + "'");
    EXPECT_EQ(nm.status, 0) << nm.errors;
    std::set<std::string> names;
    for (const std::string& line : nm.Lines()) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type == "T" &&
            name.rfind("Tarnel_Vx7kcast_", 0) == 0) {
            names.insert(name);
        }
    }
    return names;
}

TEST(FakeSdk, DefinesEveryExportOfTheLibrary) {
    const std::set<std::string> exported = DefinedExports("-D", SDK_LIBRARY);
    const std::set<std::string> faked = DefinedExports("", DEMO_FAKE_SDK);
    EXPECT_EQ(exported.size(), 171u);
    std::string missing, extra;
    for (const std::string& name : exported) {
        missing += faked.count(name) == 0 ? " " + name : "";
    }
    for (const std::string& name : faked) {
        extra += exported.count(name) == 0 ? " " + name : "";
    }
    EXPECT_EQ(missing, "") << "exports without a line in the fake";
    EXPECT_EQ(extra, "") << "lines of the fake that the library does not export";
}

// One export of each kind of argument: numbers and handles in order, text, a rate, out-values
// (a keyed one by the first argument), the file information and the recorder's length.
TEST(FakeSdk, TheHelperRecordsEachKindOfArgument) {
    FakeSdk& fake = FakeSdk::Instance();
    fake.Reset();
    fake.SetOut("MediaPeek", 11, 0);
    fake.SetOut("MediaPeek", 22, 1);
    fake.SetOut("GetVideoRelayMode#3", 5);
    fake.SetResult("MediaSetRate", 0);
    MediaFileInformation information{};
    information.nPictureWidth = 352;
    fake.SetInformation("GetAnalyzedMediaFileInformation", information);
    TimeCode length{};
    length.nSeconds = 9;
    fake.SetRecorderLength(length);

    unsigned in = 0;
    unsigned out = 0;
    EXPECT_EQ(Tarnel_Vx7kcast_MediaPeek(&in, &out, 2), 1);
    EXPECT_EQ(in, 11u);
    EXPECT_EQ(out, 22u);
    EXPECT_EQ(Tarnel_Vx7kcast_MediaPeek(nullptr, nullptr, 2), 1);
    unsigned mode = 7;
    EXPECT_EQ(Tarnel_Vx7kcast_GetVideoRelayMode(3, &mode, 1), 1);
    EXPECT_EQ(mode, 5u);
    EXPECT_EQ(Tarnel_Vx7kcast_GetVideoRelayMode(4, &mode, 1), 1);
    EXPECT_EQ(mode, 0u) << "the keyed value is for relay 3 only";
    EXPECT_EQ(Tarnel_Vx7kcast_MediaSetRate(1.5, 0), 0);
    unsigned error = 7;
    MediaFileInformation got{};
    EXPECT_EQ(Tarnel_Vx7kcast_GetAnalyzedMediaFileInformation("a.mpg", 30, &error, &got, 1), 1);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(got.nPictureWidth, 352);
    TimeCode gotLength{};
    EXPECT_EQ(Tarnel_Vx7kcast_RecorderGetCurrentFileLength(&gotLength, 0), 1);
    EXPECT_EQ(gotLength.nSeconds, 9);
    EXPECT_EQ(Tarnel_Vx7kcast_VideoPreviewWindowSet(1, 0x4400001, 2, 3, 4, 5, 0), 1);

    const auto calls = fake.Calls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].name, "MediaPeek");
    EXPECT_EQ(calls[0].args, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(calls[2].args, (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(calls[4].name, "MediaSetRate");
    EXPECT_EQ(calls[4].real, 1.5);
    EXPECT_EQ(calls[4].args, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(calls[5].text, "a.mpg");
    EXPECT_EQ(calls[5].args, (std::vector<std::int64_t>{30, 1}));
    EXPECT_EQ(calls[7].args, (std::vector<std::int64_t>{1, 0x4400001, 2, 3, 4, 5, 0}));
    fake.Reset();
}

} // namespace
