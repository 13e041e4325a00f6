// The runner as a process: its exit codes and messages, the arguments the application library gets,
// and the resources of the executable.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/win32/win32_test_support.h"

using solv::host::testing::testFolder;
namespace fs = std::filesystem;

namespace {

// Outcome of one child run. exitCode stays 0xFFFFFFFF when the pipe or the process could not be
// created, and standardError holds everything the child wrote to either output stream.
struct Finished {
    DWORD exitCode = 0xFFFFFFFF;
    std::string standardError;
};

// Quoting keeps spaces inside one argument and lets an empty argument reach the child as ""
// instead of vanishing.
std::wstring quoted(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

// Runs `program` with `arguments` from `folder`, with `environment` added to this process's.
Finished runProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                    const std::wstring& folder,
                    const std::vector<std::pair<std::wstring, std::wstring>>& environment = {}) {
    Finished run;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    // Both ends were made inheritable; only the write end is meant for the child, so the read end
    // loses the flag.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = quoted(program);
    for (const auto& argument : arguments) commandLine += L" " + quoted(argument);
    // The child gets a copy of this process's environment (the environment block is nullptr), so
    // the variables are set here only around CreateProcessW and removed right after it.
    for (const auto& [name, value] : environment) SetEnvironmentVariableW(name.c_str(), value.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command-line buffer, hence data() on a non-const string;
    // bInheritHandles TRUE hands the pipe's write end to the child as both stdout and stderr.
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, folder.c_str(), &startup, &process);
    for (const auto& [name, value] : environment) SetEnvironmentVariableW(name.c_str(), nullptr);
    // The parent's copy of the write end must be closed, or ReadFile would never reach end of file
    // and the loop below would block after the child exits.
    CloseHandle(writeEnd);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        // Draining the pipe before waiting keeps a child that fills the pipe's buffer from
        // blocking both processes.
        while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
            run.standardError.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

// Splits on '\n' and drops one trailing '\r' per line, so "a\r\nb\r\n" gives {"a", "b"}: a final
// newline adds no empty line, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
    }
    return result;
}

// A temporary folder deleted with its contents on destruction; the process id plus a per-instance
// counter give each instance, and each concurrent test process, its own name.
class ScratchFolder {
public:
    ScratchFolder() {
        path_ = fs::temp_directory_path() / ("solvantine-runner-" + std::to_string(GetCurrentProcessId()) +
                                             "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // Errors are swallowed so the destructor never throws.
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Built once, on first use.
const std::wstring& runner() {
    static const std::wstring path = testFolder() + L"\\solvantine.exe";
    return path;
}

}  // namespace

// The runner hands its arguments to the application library's entry point in order and exits with
// 0 once the test application closes its window. In the expected list, the second argument comes
// back as its UTF-8 bytes. The empty argument comes back as an empty line, and so does the one
// holding an unpaired UTF-16 surrogate. The program name is not passed, and "end" is the line the
// test application writes last.
TEST(RunnerProcessTest, PassesItsArgumentsAndEndsWithZeroWhenClosed) {
    ScratchFolder scratch;
    const fs::path received = scratch.path() / "arguments.txt";
    // Started from another folder: "data" is still found beside the executable.
    const Finished run =
        runProcess(runner(), {L"--x", L"\u1000\u102C", L"", L"a\xD800", L"last"}, scratch.path().wstring(),
                   {{L"SOLV_TEST_APP_ARGUMENTS", received.wstring()}, {L"SOLV_TEST_APP_CLOSE", L"1"}});
    EXPECT_EQ(run.exitCode, 0u) << run.standardError;
    std::ifstream file(received, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    const std::vector<std::string> expected{"--x", "\xE1\x80\x80\xE1\x80\xAC", "", "", "last", "end"};
    EXPECT_EQ(lines(content.str()), expected);
}

// Files of the tests' folder, each with the name it gets beside a runner in a scratch folder.
using Files = std::vector<std::pair<const wchar_t*, const wchar_t*>>;

// Each pair is the file's name in the tests' folder, then its name in the scratch folder.
const Files kApp{{L"data\\app.so", L"data\\app.so"}};
// Every plug-in library but the permissions one.
const Files kOtherPlugIns{{L"video_native_libraries_plugin.dll", L"video_native_libraries_plugin.dll"},
                          {L"video_playback_plugin.dll", L"video_playback_plugin.dll"},
                          {L"url_launcher_plugin.dll", L"url_launcher_plugin.dll"}};

// The runner and the engine, and `parts`.
Files runnerWith(std::initializer_list<Files> parts) {
    // The runner and the engine always come first, then each part in the order given.
    Files files{{L"solvantine.exe", L"solvantine.exe"}, {L"solvantine_engine.dll", L"solvantine_engine.dll"}};
    for (const Files& part : parts) files.insert(files.end(), part.begin(), part.end());
    return files;
}

struct FailureCase {
    // Becomes the test's name through the generator passed to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // None: the runner in the tests' folder.
    Files files;
    // Name of one more variable set to "1", or nullptr for none.
    const wchar_t* environment;
    // Text that the single line of standard error must contain.
    const char* message;
};

class RunnerFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RunnerFailureTest, EndsWithOneAndOneMessage) {
    const FailureCase& c = GetParam();
    std::wstring program = runner();
    ScratchFolder scratch;
    // The data folder is made first because copy_file does not create parent folders; in the
    // without_data case it stays empty.
    if (!c.files.empty()) {
        fs::create_directories(scratch.path() / "data");
        for (const auto& [from, to] : c.files)
            fs::copy_file(fs::path(testFolder()) / from, scratch.path() / to);
        program = (scratch.path() / L"solvantine.exe").wstring();
    }
    // A runner that starts after all closes at once, so the test fails instead of waiting.
    std::vector<std::pair<std::wstring, std::wstring>> environment{{L"SOLV_TEST_APP_CLOSE", L"1"}};
    if (c.environment) environment.emplace_back(c.environment, L"1");
    const Finished run = runProcess(program, {}, scratch.path().wstring(), environment);
    EXPECT_EQ(run.exitCode, 1u);
    const auto errorLines = lines(run.standardError);
    // Stops before errorLines[0] is read when the output is not exactly one line.
    ASSERT_EQ(errorLines.size(), 1u) << run.standardError;
    EXPECT_NE(errorLines[0].find(c.message), std::string::npos) << errorLines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RunnerFailureTest,
    ::testing::Values(
        FailureCase{"without_data", runnerWith({}), nullptr, "data\\app.so"},
        FailureCase{"engine_cannot_start", {}, L"SOLV_TEST_ENGINE_FAIL_VIEW", "could not be created"},
        // Each plug-in library is looked for before any registers; one missing ends the start.
        FailureCase{"plugin_library_missing", runnerWith({kApp, kOtherPlugIns}), nullptr,
                    "permissions_plugin.dll"},
        FailureCase{
            "plugin_library_without_its_registration",
            runnerWith({kApp, kOtherPlugIns, {{L"url_launcher_plugin.dll", L"permissions_plugin.dll"}}}),
            nullptr, "solvPermissionsPluginRegister"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunnerProcessTest, CarriesItsIconVersionAndManifest) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(runner().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(runner().c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    // The file version 1.0.22.2033 packs two 16-bit parts per field: MS is 1 and 0, LS is 22 and
    // 2033, matching the string "1.0.22+2033" checked below.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, (22u << 16) | 2033u);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    wchar_t* text = nullptr;
    UINT textSize = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904e4\\ProductVersion",
                               reinterpret_cast<void**>(&text), &textSize));
    EXPECT_EQ(std::wstring(text), L"1.0.22+2033");

    HMODULE image =
        LoadLibraryExW(runner().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(101), RT_GROUP_ICON), nullptr);
    HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    // The resource is not null-terminated, so the string's length comes from SizeofResource.
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(image, manifest)));
    const std::string xml(bytes, SizeofResource(image, manifest));
    EXPECT_NE(xml.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(xml.find(">true/pm</dpiAware>"), std::string::npos);
    EXPECT_NE(xml.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(xml.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
    FreeLibrary(image);
}
