#pragma once

// Figures compared in pairs: this host's speed drifts by up to twice over seconds, so a figure and
// the one it is compared with are taken one right after the other, and of several such pairs the
// one of the median ratio is given, where the best of each figure could come from different states.

#include <algorithm>
#include <vector>

namespace BenchSupport {

// One figure of ours and the one it is compared with, taken one right after the other.
struct Pair {
    double ours;
    double peer;
};

// The pair of the median ratio ours / peer; give an odd number of pairs.
inline Pair MedianPair(std::vector<Pair> pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.ours / a.peer < b.ours / b.peer; });
    return pairs[pairs.size() / 2];
}

} // namespace BenchSupport
