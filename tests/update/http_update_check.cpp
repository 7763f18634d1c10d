// The self-update through Windows' own web client (under Wine), against the
// local web server http_update.sh starts: a real program file installed, a
// missing file asked for three times, files that fail their checks, hostile
// names and a base address that must be refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/globals.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win32/win.h"
#include "support/test_files.h"
#include "update/auto_upgrade.h"
#include "update/update_rules.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

std::wstring Env(const wchar_t* name) {
    return plat::EnvironmentValue(name);
}

// Records what was asked and passes loopback addresses to the system's
// client; anything else fails at once (the test must not wait on the web).
class LoopbackOnly final : public plat::Downloader {
  public:
    // Cache entries are removed through the system client for every address, loopback or not; only
    // downloads are filtered.
    void RemoveCacheEntry(const std::wstring& url) override {
        plat::OsDownloader()->RemoveCacheEntry(url);
    }
    bool DownloadToFile(const std::wstring& url, const std::wstring& path) override {
        // The address is recorded before the check, so refused requests also appear in `asked`;
        // the refused-base test compares this list exactly.
        asked.push_back(url);
        if (url.rfind(L"http://127.0.0.1:", 0) != 0) return false;
        return plat::OsDownloader()->DownloadToFile(url, path);
    }
    // Every address passed to DownloadToFile, in call order; tests clear it between runs.
    std::vector<std::wstring> asked;
};

class HttpUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty port means the server script is not running, so the whole suite is skipped
        // rather than failed.
        if (Env(L"ULX_HTTP_PORT").empty())
            GTEST_SKIP() << "needs the web server of tests/update/http_update.sh";
        ASSERT_NE(plat::OsDownloader(), nullptr);
        ASSERT_TRUE(testsupport::ReadFileBytes(Env(L"ULX_HTTP_PROGRAM"), &program_));
        // Every later step writes into these folders, so SetUp stops at the first one that cannot
        // be made.
        ASSERT_TRUE(plat::Fs().CreateDir(prog_) && plat::Fs().CreateDir(tmp_));
        ASSERT_TRUE(plat::Fs().CreateDir(www_));
        // The installed program starts as the text kRunning, so later checks can tell whether it
        // was replaced and whether the old copy was kept.
        ASSERT_TRUE(WriteFileBytes(exe_, kRunning));
    }

    // Serves `bytes` as `rel` ("a/b.txt") below this test's own folder.
    void Serve(const std::string& rel, const std::string& bytes) {
        std::wstring path = www_;
        size_t start = 0;
        const std::wstring wrel = plat::FromUtf8(rel);
        for (size_t slash; (slash = wrel.find(L'/', start)) != std::wstring::npos;
             start = slash + 1) {
            // The result of CreateDir is ignored, so a folder left by an earlier Serve does not
            // stop the write; only the final file write is asserted.
            path += L"\\" + wrel.substr(start, slash - start);
            (void)plat::Fs().CreateDir(path);
        }
        ASSERT_TRUE(WriteFileBytes(path + L"\\" + wrel.substr(start), bytes));
    }
    void Offer(const std::vector<std::string>& urls, const std::vector<std::string>& lengths) {
        // VER=3070 is one above the version the updater asks about, so CheckVersion sees an offer.
        // COUNTS follows `urls` even when `lengths` is shorter; the hostile-names test lists five
        // addresses with one length.
        std::string ini =
            "[VERSION]\r\nVER=3070\r\nCOUNTS=" + std::to_string(urls.size()) + "\r\n[SOURCE]\r\n";
        for (size_t i = 0; i < urls.size(); ++i)
            ini += "URL" + std::to_string(i) + "=" + urls[i] + "\r\n";
        ini += "[LENGTH]\r\n";
        for (size_t i = 0; i < lengths.size(); ++i)
            ini += "LEN" + std::to_string(i) + "=" + lengths[i] + "\r\n";
        // Served at the path DescriptionUrl builds for version 3069: base, then
        // "/rlxjm/ver/3069.ini".
        Serve("rlxjm/ver/3069.ini", ini);
    }
    std::string Url(const std::string& file) const {
        // Url("more.txt") gives base_ + "/files/more.txt", which is where Serve("files/more.txt")
        // put the file.
        return plat::ToUtf8(base_) + "/files/" + file;
    }

    int Run(const std::wstring& overrideText) {
        // The override takes the same route through the environment and AcceptedBase as in the
        // program. The variable is cleared at once, so it cannot reach a later test.
        SetEnvironmentVariableW(update::kBaseVariable, overrideText.c_str());
        const std::wstring base = update::AcceptedBase(Env(update::kBaseVariable));
        SetEnvironmentVariableW(update::kBaseVariable, nullptr);
        update::CAutoUpgrade upgrade(web_, exe_, tmp_, base, app::kVersion);
        const int offered = upgrade.CheckVersion();
        // -1 means no download was tried because CheckVersion reported nothing above 3069.
        // Otherwise DownloadAndReplace's result is returned: the tests expect 1 when files are
        // installed and 0 when one is refused.
        return offered > 3069 ? upgrade.DownloadAndReplace() : -1;
    }
    // The default base is this test's own loopback folder, which AcceptedBase accepts.
    int Run() { return Run(base_); }

    // Requests the server saw for this test's folder.
    std::vector<std::string> Requests() const {
        // The log is read afresh on each call. Only lines containing "/<test name>/" are kept, so
        // requests made by other tests in the same log are not counted.
        std::ifstream in(plat::ToUtf8(Env(L"ULX_HTTP_LOG")));
        const std::string mine = "/" + plat::ToUtf8(name_) + "/";
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.find(mine) != std::string::npos) out.push_back(line);
        return out;
    }
    int Gets(const std::string& url) const {
        const std::string get = " GET " + url.substr(url.find('/', url.find("//") + 2)) + " ";
        int n = 0;
        // Each matching line adds 1, since the bool converts to 0 or 1.
        for (const std::string& r : Requests()) n += r.find(get) != std::string::npos;
        return n;
    }
    // The program still holds kRunning, and prog_ holds exactly one entry, so neither an .old copy
    // nor a downloaded file was left beside it.
    void ExpectProgramUntouched() {
        EXPECT_EQ(ReadFileBytes(exe_), kRunning);
        std::vector<plat::DirEntry> entries;
        ASSERT_TRUE(plat::Fs().ListDir(prog_, &entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, L"ulxjm.exe");
    }

    // Written as the installed program in SetUp; after a swap these bytes must appear in
    // ulxjm.exe.old.
    const std::string kRunning = "the running program";
    // One folder of the server per test, so requests tell the tests apart.
    const std::wstring name_ =
        plat::FromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::wstring www_ = Env(L"ULX_HTTP_ROOT") + L"\\" + name_;
    const std::wstring base_ = L"http://127.0.0.1:" + Env(L"ULX_HTTP_PORT") + L"/" + name_;
    testsupport::TempFolder root_;
    // prog_, tmp_ and exe_ are built from root_, which is declared before them; members are
    // initialised in declaration order, so that order matters here.
    const std::wstring prog_ = root_ / L"prog";
    const std::wstring tmp_ = root_ / L"tmp";
    const std::wstring exe_ = prog_ + L"\\ulxjm.exe";
    std::string program_;
    // Every CAutoUpgrade in these tests uses this client, so no request leaves the machine.
    LoopbackOnly web_;
};

// Any failing step returns a marker in angle brackets instead of a version, so a failed EXPECT_EQ
// shows which step stopped.
std::wstring FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A size of 0 means no version resource could be read from the file.
    if (size == 0) return L"<none>";
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return L"<unreadable>";
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed)
        return L"<no fixed part>";
    wchar_t* text = nullptr;
    if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\080404b0\\FileVersion",
                        reinterpret_cast<void**>(&text), &len) ||
        !text)
        return L"<no text>";
    // HIWORD and LOWORD split each 32-bit half into two 16-bit numbers. For example,
    // dwFileVersionMS 0x00030000 gives "3.0". The text from the string table follows after a
    // space.
    return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionLS)) + L" " + text;
}

// Two listed files with matching sizes. The program is fetched exactly once, the previous file is
// kept as .old, the extra file lands beside the program, and tmp_ ends empty.
TEST_F(HttpUpdateTest, RealProgramIsInstalledWithItsFiles) {
    Serve("files/ulxjm.exe", program_);
    Serve("files/more.txt", "more");
    Offer({Url("ulxjm.exe"), Url("more.txt")}, {std::to_string(program_.size()), "4"});
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(ReadFileBytes(exe_) == program_) << "the served program was not installed";
    EXPECT_EQ(ReadFileBytes(exe_ + L".old"), kRunning);
    EXPECT_EQ(ReadFileBytes(prog_ + L"\\more.txt"), "more");
    EXPECT_EQ(Gets(Url("ulxjm.exe")), 1);
    // The installed program tells its version as Explorer would read it.
    EXPECT_EQ(FileVersion(exe_), L"3.0.6.9 3069");
    std::vector<plat::DirEntry> left;
    ASSERT_TRUE(plat::Fs().ListDir(tmp_, &left));
    EXPECT_TRUE(left.empty()) << "the description stays behind";
}

TEST_F(HttpUpdateTest, FilesFailingTheirChecksAreNeverInstalled) {
    struct Case {
        const char* what;
        std::string served;  // empty: not served, the server answers 404
        std::string length;
        int gets;
    };
    const std::string testProgram = ReadFileBytes(plat::ModulePath());  // a console program
    // A listed length of "0" means no size check, so the missing and console cases fail on other
    // grounds. Only the missing file is requested three times; each of the others is fetched once
    // and then refused.
    const Case cases[] = {
        {"missing: three attempts", "", "0", 3},
        {"shorter than listed", program_, std::to_string(program_.size() + 1), 1},
        {"not a program", std::string(300000, 'x'), "1000", 1},
        {"console program", testProgram, "0", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own path p0, p1 and so on, because all cases share one test folder
        // and Gets must count only this case's requests.
        const std::string file = "p" + std::to_string(n++) + "/ulxjm.exe";
        if (!c.served.empty()) Serve("files/" + file, c.served);
        Offer({Url(file)}, {c.length});
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(Gets(Url(file)), c.gets);
        ExpectProgramUntouched();
    }
}

TEST_F(HttpUpdateTest, HostileNamesAreNeverAskedFor) {
    Serve("files/ulxjm.exe", program_);
    Serve("evil.txt", "evil");
    // Only ulxjm.exe may be fetched. Run still returns 1 because the program itself installs; the
    // other names must never reach the server, and nothing is written outside prog_.
    Offer({Url("ulxjm.exe"), Url("..\\evil.txt"), Url("%2e%2e/evil.txt"), Url("../evil.txt"),
           Url("mima.dat")},
          {"0"});
    EXPECT_EQ(Run(), 1);
    for (const std::string& r : Requests()) {
        EXPECT_EQ(r.find("evil"), std::string::npos) << r;
        EXPECT_EQ(r.find("mima"), std::string::npos) << r;
    }
    EXPECT_FALSE(plat::Fs().Exists(root_ / L"evil.txt"));
    EXPECT_FALSE(plat::Fs().Exists(prog_ + L"\\mima.dat"));
}

TEST_F(HttpUpdateTest, ReleaseBuildRefusesABaseThatIsNotLoopback) {
    Serve("files/ulxjm.exe", program_);
    Offer({Url("ulxjm.exe")}, {"0"});
    const std::wstring port = Env(L"ULX_HTTP_PORT");
    // Each refused base falls back to the real https base. LoopbackOnly refuses that description,
    // so Run returns -1 and the one address asked is the description's.
    for (const std::wstring& refused :
         {std::wstring(L"http://www.ulxjm.example"), L"http://10.1.2.3:" + port + L"/" + name_,
          L"http://127.0.0.2:" + port + L"/" + name_}) {
        SCOPED_TRACE(plat::ToUtf8(refused));
        web_.asked.clear();
        EXPECT_EQ(Run(refused), -1);
        EXPECT_EQ(web_.asked,
                  std::vector<std::wstring>{L"https://www.ulxjm.example/rlxjm/ver/3069.ini"});
    }
    if (Env(L"ULX_HTTP_SECOND") == L"1") {
        // 127.0.0.2 serves too: had the updater used it, the server would know.
        EXPECT_TRUE(Requests().empty());
    }
    ExpectProgramUntouched();
}

TEST_F(HttpUpdateTest, RunningProgramIsSwapped) {
    // A copy of this test program stands for the running ulxjm.exe: Windows
    // lets a running program's file be renamed, not deleted or replaced.
    ASSERT_TRUE(CopyFileW(plat::ModulePath().c_str(), exe_.c_str(), FALSE));
    const std::string running = ReadFileBytes(exe_);
    // A writable buffer is used because CreateProcessW may modify its command line.
    std::wstring command = L"\"" + exe_ + L"\" --wait";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // The child runs from prog_ and sleeps in main's --wait branch, keeping exe_ in use while Run
    // swaps it.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               prog_.c_str(), &si, &pi));
    Serve("files/ulxjm.exe", program_);
    Offer({Url("ulxjm.exe")}, {std::to_string(program_.size())});
    const int result = Run();
    // The child is ended and waited on for up to ten seconds, and its handles are closed, before
    // the results are checked.
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(ReadFileBytes(exe_) == program_);
    EXPECT_TRUE(ReadFileBytes(exe_ + L".old") == running);
}

}  // namespace

int main(int argc, char** argv) {
    // The stand-in for a running program (RunningProgramIsSwapped).
    if (argc == 2 && std::string(argv[1]) == "--wait") {
        Sleep(60000);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
