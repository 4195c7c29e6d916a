// Every test program works in a folder of its own (linked into each of them).
//
// The start-up writes each picture, the point cloud and the tune to a file of the same
// name in the working directory, reads it back and deletes it. CTest runs every test as
// a separate process, side by side: in one shared folder one process
// would truncate or delete a file another is still reading (a picture then loads
// empty and the frames go wrong). Before main, the program moves to a fresh folder
// under the system's temporary directory; at exit it moves back and removes it.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateWorkingDirectory {
public:
    PrivateWorkingDirectory() {
        std::error_code error;
        previous_ = std::filesystem::current_path(error);
        folder_ = std::filesystem::temp_directory_path(error) / ("miral-test-" + std::to_string(getpid()));
        if (std::filesystem::create_directories(folder_, error) || std::filesystem::is_directory(folder_)) {
            std::filesystem::current_path(folder_, error);
        }
    }
    ~PrivateWorkingDirectory() {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        std::filesystem::remove_all(folder_, error);
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

const PrivateWorkingDirectory privateWorkingDirectory;

}  // namespace
