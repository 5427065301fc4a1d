/*
 * Runs the two command-line tools as a round trip: one builds a weight container from a JSON
 * recipe, and the other's printed listing is compared with the records that went in.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "support/TempDir.h"

using namespace tolva_test;

TEST(WeightTools, InspectorListsTheRecordsOfABuiltWeightFile) {
    TempDir dir;
    writeFile(dir.path() / "recipe.json", R"({
      "mainConfig": {"inferConfigs": [{"name": "nc", "files": [{"name": "model", "fileUid": "w"}]}]},
      "files": [
        {"fileUid": "w", "weights": [
          {"name": "Version", "string": "0.0.7"},
          {"name": "dense", "matrix": {"rows": 1, "cols": 2, "values": [1, 2]}},
          {"name": "gru", "tensors": [{"shape": [2], "values": [3, 4]}]}]},
        {"fileUid": "cfg", "json": {"a": 1}}
      ]})");
    const auto tiv = dir.path() / "w.tiv";
    // The single quotes keep a path with spaces as one shell argument.
    const std::string build = std::string(TOLVA_TIVBUILD) + " '" + (dir.path() / "recipe.json").string() + "' '" +
                              tiv.string() + "'";
    ASSERT_EQ(std::system(build.c_str()), 0);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((std::string(TOLVA_TIVINSPECT) + " '" + tiv.string() + "'").c_str(), "r"),
                                               pclose);
    std::string out;
    std::array<char, 4096> buf{};
    // The buffer is not null-terminated, so each chunk is appended by its count; a count of 0 ends
    // the loop.
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0;) out.append(buf.data(), n);
    EXPECT_NE(out.find("    weight Version=0.0.7\n"
                       "      Version: string\n"
                       "      dense: Matrix\n"
                       "      gru: vector<Tensor>\n"),
              std::string::npos)
        << out;
    // Searching from the cfg entry onwards skips w's own record and shows that the plain JSON file
    // gets no weight listing.
    EXPECT_EQ(out.find("weight Version", out.find("cfg size=")), std::string::npos) << out;
}
