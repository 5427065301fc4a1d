#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tolva_fuzz {

// What became of each seed of a corpus, by file name: whether it went the whole way
// through its target (each entry says what that means).
using SeedOutcomes = std::map<std::string, bool>;

// Runs every file of a corpus folder through a fuzz entry, then a fixed number of
// deterministic mutations of each (byte changes, insertions, cuts), so that the
// normal builds exercise the same entry for a bounded time. A crash or a sanitizer
// report ends the process and so fails the test that replays. Returns the seeds'
// outcomes, which a replay compares with what its corpus was made for: a seed that
// stops early would leave the code behind it unexercised.
template <typename Entry>
SeedOutcomes replayCorpus(const std::filesystem::path& dir, Entry&& entry, int mutationsPerSeed) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    SeedOutcomes outcomes;
    std::mt19937 rng(12345);
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        outcomes[path.filename().string()] = entry(seed.data(), seed.size());
        for (int m = 0; m < mutationsPerSeed; ++m) {
            std::vector<uint8_t> data = seed;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < edits; ++k) {
                const std::size_t pos = data.empty() ? 0 : rng() % data.size();
                switch (rng() % 4) {
                    case 0:
                        if (!data.empty()) data[pos] = static_cast<uint8_t>(rng());
                        break;
                    case 1:
                        if (!data.empty()) data[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
                        break;
                    case 2:
                        data.insert(data.begin() + static_cast<std::ptrdiff_t>(pos), static_cast<uint8_t>(rng()));
                        break;
                    default:
                        data.resize(pos);
                        break;
                }
            }
            entry(data.data(), data.size());
        }
    }
    return outcomes;
}

}  // namespace tolva_fuzz
