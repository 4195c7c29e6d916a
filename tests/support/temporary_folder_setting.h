// Points the system's temporary folder at a folder of the test's choosing for the life
// of the object, as a user's setting would (TMPDIR on POSIX systems, TMP and TEMP on
// Windows), and puts the previous settings back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/system_calls.h"

class TemporaryFolderSetting {
public:
    explicit TemporaryFolderSetting(const std::string& folder) {
        for (Saved& s : saved_) {
            if (const char* value = std::getenv(s.name)) s.value = value;
            platform::setEnvironment(s.name, folder.c_str());
        }
    }
    ~TemporaryFolderSetting() {
        for (const Saved& s : saved_) platform::setEnvironment(s.name, s.value ? s.value->c_str() : nullptr);
    }
    TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
    TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    Saved saved_[3] = {{"TMPDIR", {}}, {"TMP", {}}, {"TEMP", {}}};
};
