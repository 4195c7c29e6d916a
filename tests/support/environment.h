// Environment changes for a child process a test starts: "NAME=value" sets a variable,
// "NAME" alone removes it. Called in the child, between fork and exec.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

inline void applyEnvironmentChanges(const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
        const auto eq = change.find('=');
        if (eq == std::string::npos) {
            unsetenv(change.c_str());
        } else {
            setenv(change.substr(0, eq).c_str(), change.substr(eq + 1).c_str(), 1);
        }
    }
}
