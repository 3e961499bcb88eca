// The test kit's folder variables: while one lives its variable names an empty folder of its
// own; after it the variable is as it was and the folder is gone with what was written there.
#include "os_testing/os_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

constexpr const char* kVariable = "VX_TEST_KIT_PROBE_DIR";

std::optional<std::string> Variable() {
    const char* v = std::getenv(kVariable);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

} // namespace

TEST(TestKit, LogFolderNamesItsOwnFolderAndPutsTheVariableBack) {
    const std::optional<std::string> cases[] = {std::nullopt, std::string("/var/empty/elsewhere")};
    for (const auto& before : cases) {
        SCOPED_TRACE(before.value_or("<unset>"));
        if (before) {
            ::setenv(kVariable, before->c_str(), 1);
        } else {
            ::unsetenv(kVariable);
        }
        std::string folder;
        {
            ostesting::TemporaryLogFolder logs(kVariable);
            folder = logs.path();
            ASSERT_FALSE(folder.empty());
            EXPECT_EQ(Variable(), folder);
            EXPECT_TRUE(std::filesystem::is_empty(folder));
            std::ofstream(folder + "/written.log") << "a line\n";
        }
        EXPECT_EQ(Variable(), before);
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    ::unsetenv(kVariable);
}
