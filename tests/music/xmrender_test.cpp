// xmrender as a user runs it: exit statuses, the reason on standard error, and no
// output file left behind by a failed render. Skipped when the tool is not built.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xm_builder.h"

namespace {

// `text` in single quotes, for the shell.
std::string quoted(const std::string& text) {
    // The quotes keep a path with spaces as one shell word, so the tool path and the file paths
    // reach xmrender unsplit.
    std::string q;
    q.reserve(text.size() + 2);
    q.push_back('\'');
    q.append(text);
    q.push_back('\'');
    return q;
}

// MIRAL_BINARY_DIR comes from the build; the test skips at its start when nothing exists at this
// path, so a build without the tool still passes.
const std::filesystem::path kTool = std::filesystem::path(MIRAL_BINARY_DIR) / "tools" / "xmrender" / "xmrender";

struct ToolRun {
    // Stays -1 when the shell did not exit normally, a value no case expects, so such a run fails
    // every status check.
    int status = -1;
    std::string err;
};

// Runs xmrender with `arguments` (already quoted), standard error captured, standard
// output into `outFile` when given.
ToolRun run(const std::string& arguments, const std::filesystem::path& folder, const std::filesystem::path& outFile = "/dev/null") {
    const std::filesystem::path errFile = folder / "stderr.txt";
    std::string command = quoted(kTool.string());
    // Standard error always goes to stderr.txt in `folder`, overwritten on each run; standard
    // output goes to /dev/null unless a file is given, as the trace check does.
    command.append(" ").append(arguments).append(" > ").append(quoted(outFile.string())).append(" 2> ").append(quoted(errFile.string()));
    // system() runs the line through the shell, so the redirections apply there; its result is a
    // wait status, decoded with the <sys/wait.h> macros.
    const int raw = std::system(command.c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile);
    // An absent or unreadable stderr.txt leaves err empty, which then fails the message check.
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

}  // namespace

TEST(Xmrender, ExitStatusesReasonsAndOutput) {
    if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "xmrender is not built";
    // The process id keeps parallel runs from sharing a folder; it is removed only at the end, so
    // an ASSERT that stops the test early leaves it in place.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("miral_xmrender_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    xmtest::Module m;
    m.channels = 1;
    m.instruments = {xmtest::simpleInstrument(xmtest::loopedSample(64))};
    m.cell(0, 0, 0) = xmtest::note(49, 1);
    m.patterns[0].rows = 8;
    const std::vector<std::uint8_t> good = xmtest::build(m);
    // old.xm is the same module built again with version 0x0101, the one the tool must refuse with
    // status 1.
    m.version = 0x0101;
    const std::vector<std::uint8_t> old = xmtest::build(m);
    auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return quoted((folder / name).string());
    };
    const std::string goodXm = write("good.xm", good);
    const std::string oldXm = write("old.xm", old);
    const std::string wav = quoted((folder / "out.wav").string());

    struct Case {
        std::string arguments;
        int status;
        const char* message;  // expected in standard error
        bool wavExists;
    } cases[] = {
        {goodXm + " -o " + wav, 0, "rendered 0.96 s (one pass)", true},
        {goodXm + " -o " + wav + " --seconds 0.5 --rate 8000", 0, "rendered 0.50 s at 8000 Hz", true},
        {oldXm + " -o " + wav, 1, "XM version 1.01 is not supported", false},
        {quoted((folder / "missing.xm").string()) + " -o " + wav, 1, "cannot read", false},
        {goodXm, 2, "no output file given", false},
        {goodXm + " -o " + wav + " --rate 12", 2, "--rate", false},
        {goodXm + " -o " + wav + " --seconds x", 2, "--seconds", false},
        {goodXm + " -o " + wav + " --frobnicate", 2, "unknown option", false},
    };
    for (const Case& c : cases) {
        // Removing the file first makes wavExists reflect this run alone, so cases with status 1
        // or 2 show that a failed render leaves no file.
        std::filesystem::remove(folder / "out.wav");
        const ToolRun r = run(c.arguments, folder);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
        // Only a substring must appear, so "--rate" matches any message that names the option.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
        EXPECT_EQ(std::filesystem::exists(folder / "out.wav"), c.wavExists) << c.arguments;
    }
    // 8 rows at speed 6, 125 BPM: 8 x 6 x 882 frames of 4 bytes behind a 44-byte header.
    run(goodXm + " -o " + wav, folder);
    // 6 ticks a row times 882 frames a tick is 5292 frames a row; 8 rows give 42336 frames, 169344
    // bytes, 169388 with the header. The same 42336 frames are the 0.96 s of the first case at
    // 44100 Hz.
    EXPECT_EQ(std::filesystem::file_size(folder / "out.wav"), 44u + 8 * 6 * 882 * 4);
    // The trace: frame, order, pattern, row, speed, BPM for each of the 8 rows.
    const std::filesystem::path traceFile = folder / "trace.txt";
    // The trace is written to standard output, hence traceFile as outFile; one line per row is
    // expected.
    EXPECT_EQ(run(goodXm + " -o " + wav + " --trace", folder, traceFile).status, 0);
    std::ifstream trace(traceFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "0\t0\t0\t0\t6\t125");
    // Row 7 starts at 7 x 5292 = 37044 frames, still in order 0, pattern 0.
    EXPECT_EQ(lines[7], "37044\t0\t0\t7\t6\t125");
    std::size_t leftovers = 0;
    // rfind at position 0 matches only at the start, so this counts names beginning with
    // "out.wav."; none may remain beside the output after all the runs above.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) leftovers += entry.path().filename().string().rfind("out.wav.", 0) == 0;
    EXPECT_EQ(leftovers, 0u);
    std::filesystem::remove_all(folder);
}
