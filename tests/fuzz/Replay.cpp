// Runs the fuzz target linked in on its seed corpus and on its regression inputs. A crash, a
// sanitizer finding or a leak ends the program, as it would end the fuzzer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const std::string& kind) {
    const fs::path folder = fs::path(TAVOLARK_SOURCE_DIR) / "fuzz" / kind / FUZZ_TARGET;
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    return files;
}

void Replay(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::string input = TestSupport::ReadFile(file);
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), 0);
    }
}

TEST(FuzzReplay, SeedCorpus) {
    const auto files = Inputs("corpus");
    EXPECT_FALSE(files.empty()) << "no seed corpus for " << FUZZ_TARGET;
    Replay(files);
}

TEST(FuzzReplay, RegressionInputs) { Replay(Inputs("regressions")); }

} // namespace
