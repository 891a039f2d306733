#pragma once

// What one test may change for the whole test process (the current folder, the default
// locale, the program-wide options and language manager, ...), each read as a text. The
// widget tests' application compares them before and after every test: a test that leaves
// one changed fails, and the state is put back for the tests after it.
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct TSharedState {
    std::string Name;
    std::function<std::string()> Read;
    // Puts back a state read before; empty when only a failure can be reported.
    std::function<void(const std::string&)> Restore;
};

inline std::vector<TSharedState>& SharedStates() {
    static std::vector<TSharedState> states;
    return states;
}

// For a static initialiser: returns true so that it can initialise a constant.
inline bool AddSharedState(TSharedState state) {
    SharedStates().push_back(std::move(state));
    return true;
}

} // namespace testsupport
