// The self-update end to end over a folder standing for the web: what lands
// in the program's folder, what never does, and that the folder always
// keeps a program.
#include "update/auto_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/startup.h"
#include "engine/hooked_fs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "store/layout.h"
#include "support/folder_downloader.h"
#include "support/pe_image.h"
#include "support/test_files.h"
#include "update/update_rules.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Every check that the program was left alone compares exe_ with these bytes.
const std::string kRunning = "the running program";

// prog_ holds the program, tmp_ is the scratch folder for the update, and web_ is served by the
// FolderDownloader under base_. The version description sits at web_/rlxjm/ver/3069.ini.
class AutoUpgradeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::wstring& d : {prog_, tmp_, web_, web_ + L"rlxjm", web_ + L"files"})
            ASSERT_TRUE(plat::Fs().CreateDir(d));
        ASSERT_TRUE(plat::Fs().CreateDir(web_ + L"rlxjm" + plat::kSep + L"ver"));
        ASSERT_TRUE(WriteFileBytes(exe_, kRunning));
    }

    // The description of the version after ours.
    void Offer(int version, const std::vector<std::wstring>& urls,
               const std::vector<std::string>& lengths = {}) {
        // For example, Offer(3070, {a, b}, {"10", "5"}) writes VER=3070, COUNTS=2, URL0=a, URL1=b,
        // LEN0=10 and LEN1=5. With fewer lengths than URLs, the later URLs get no LEN entry.
        std::string ini = "[VERSION]\r\nDLLVER=1700\r\nVER=" + std::to_string(version) +
                          "\r\nCOUNTS=" + std::to_string(urls.size()) + "\r\n[SOURCE]\r\n";
        for (size_t i = 0; i < urls.size(); ++i)
            ini += "URL" + std::to_string(i) + "=" + plat::ToAnsi(urls[i]) + "\r\n";
        ini += "[LENGTH]\r\n";
        for (size_t i = 0; i < lengths.size(); ++i)
            ini += "LEN" + std::to_string(i) + "=" + lengths[i] + "\r\n";
        ASSERT_TRUE(WriteFileBytes(DescriptionFile(), ini));
    }
    std::wstring DescriptionFile() const {
        // The description is looked up under the running version's number, 3069, as the expected
        // requests in the first test show.
        return web_ + L"rlxjm" + plat::kSep + L"ver" + plat::kSep + L"3069.ini";
    }
    void Serve(const std::wstring& name, const std::string& bytes) {
        ASSERT_TRUE(WriteFileBytes(web_ + L"files" + plat::kSep + name, bytes));
    }
    // Url names a file under base_/files, which Serve fills from web_/files.
    std::wstring Url(const std::wstring& name) const { return base_ + L"/files/" + name; }

    // Runs the thread's work; the result of DownloadAndReplace, or -1 when
    // nothing newer was offered.
    int Run() {
        update::CAutoUpgrade upgrade(web, exe_, tmp_, base_, app::kVersion);
        // Only an offer above 3069 reaches DownloadAndReplace. An equal or lower offer, or a
        // missing one, returns -1.
        const int offered = upgrade.CheckVersion();
        return offered > 3069 ? upgrade.DownloadAndReplace() : -1;
    }

    // The names are sorted so that comparisons do not depend on the order of the listing.
    static std::vector<std::wstring> Names(const std::wstring& folder) {
        std::vector<plat::DirEntry> entries;
        EXPECT_TRUE(plat::Fs().ListDir(folder, &entries));
        std::vector<std::wstring> names;
        for (const auto& e : entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    void ExpectProgramUntouched() {
        EXPECT_EQ(ReadFileBytes(exe_), kRunning);
        EXPECT_EQ(Names(prog_), std::vector<std::wstring>{L"ulxjm.exe"});
        EXPECT_TRUE(Names(tmp_).empty());
    }

    testsupport::TempFolder root_;
    const std::wstring prog_ = root_ / L"prog" + plat::kSep;
    const std::wstring tmp_ = root_ / L"tmp" + plat::kSep;
    const std::wstring web_ = root_ / L"web" + plat::kSep;
    const std::wstring exe_ = prog_ + L"ulxjm.exe";
    const std::wstring base_ = update::AcceptedBase(L"");
    testsupport::FolderDownloader web{base_, web_};
    // newProgram_ is a program image that passes the download checks, as the successful installs
    // show.
    const std::string newProgram_ = testsupport::PeImage();
};

TEST_F(AutoUpgradeTest, NewerVersionReplacesTheProgramAndAddsItsFiles) {
    // The listed lengths match the served sizes exactly; "help!" is 5 bytes.
    Offer(3070, {Url(L"ulxjm.exe"), Url(L"帮助.chm")}, {std::to_string(newProgram_.size()), "5"});
    Serve(L"ulxjm.exe", newProgram_);
    Serve(L"帮助.chm", "help!");
    // The existing .old is overwritten with the running program's bytes when the new program takes
    // its place.
    ASSERT_TRUE(WriteFileBytes(prog_ + L"ulxjm.exe.old", "from an earlier upgrade"));

    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ReadFileBytes(exe_), newProgram_);
    EXPECT_EQ(ReadFileBytes(prog_ + L"ulxjm.exe.old"), kRunning);
    EXPECT_EQ(ReadFileBytes(prog_ + L"帮助.chm"), "help!");
    EXPECT_EQ(Names(prog_),
              (std::vector<std::wstring>{L"ulxjm.exe", L"ulxjm.exe.old", L"帮助.chm"}));
    EXPECT_TRUE(Names(tmp_).empty()) << "the description is never kept";

    // Every download asks past the cache.
    const std::vector<std::wstring> expected = {L"drop " + base_ + L"/rlxjm/ver/3069.ini",
                                                L"get " + base_ + L"/rlxjm/ver/3069.ini",
                                                L"drop " + Url(L"ulxjm.exe"),
                                                L"get " + Url(L"ulxjm.exe"),
                                                L"drop " + Url(L"帮助.chm"),
                                                L"get " + Url(L"帮助.chm")};
    // Each file is dropped from the cache and then fetched: first the description, then every
    // listed file in order.
    EXPECT_EQ(web.Requests(), expected);
}

TEST_F(AutoUpgradeTest, NothingNewerNothingListedOrNoDescriptionLeavesTheProgram) {
    struct Case {
        const char* what;
        int version;
        bool listed;
    };
    // "no version" writes VER=-1. In the last case DownloadAndReplace still runs and returns 1,
    // yet fetches nothing.
    const Case cases[] = {{"same version", 3069, true},
                          {"older version", 2000, true},
                          {"no version", -1, true},
                          {"newer, nothing listed", 3070, false}};
    Serve(L"ulxjm.exe", newProgram_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::wstring> urls;
        if (c.listed) urls.push_back(Url(L"ulxjm.exe"));
        Offer(c.version, urls);
        EXPECT_EQ(Run(), c.version > 3069 ? 1 : -1);
        EXPECT_EQ(web.Gets(Url(L"ulxjm.exe")), 0);
        ExpectProgramUntouched();
    }
    // With the description gone, CheckVersion gives -1 and nothing is touched.
    ASSERT_TRUE(plat::Fs().DeleteFile(DescriptionFile()));
    update::CAutoUpgrade upgrade(web, exe_, tmp_, base_, app::kVersion);
    EXPECT_EQ(upgrade.CheckVersion(), -1);
    ExpectProgramUntouched();
}

TEST_F(AutoUpgradeTest, ProgramFileThatFailsItsChecksIsNeverInstalled) {
    using testsupport::PeFields;
    PeFields console;
    // This image differs from the default one only in its subsystem field.
    console.subsystem = 3;
    struct Case {
        const char* what;
        std::wstring url;
        std::string served;  // empty: not served (404)
        std::string length;
        int gets;
    };
    // A 404 is tried three times. A listed length larger than the served size is refused, and "0"
    // skips the size check. Bytes that are not a program image are refused even when they are
    // longer than the listed 100. The console image is refused as well. A wrong host, plain http,
    // a name with no slash and an empty name are refused before any request.
    const Case cases[] = {
        {"missing: three attempts", Url(L"ulxjm.exe"), "", "0", 3},
        {"shorter than listed", Url(L"ulxjm.exe"), newProgram_,
         std::to_string(newProgram_.size() + 1), 1},
        {"not a program, no size check", Url(L"ulxjm.exe"), std::string(9000, 'x'), "0", 1},
        {"not a program, long enough", Url(L"ulxjm.exe"), std::string(9000, 'x'), "100", 1},
        {"console program", Url(L"ulxjm.exe"), testsupport::PeImage(console), "0", 1},
        {"other host", L"https://evil.example/files/ulxjm.exe", newProgram_, "0", 0},
        {"plain http", L"http://www.ulxjm.example/files/ulxjm.exe", newProgram_, "0", 0},
        {"no slash", L"ulxjm.exe", newProgram_, "0", 0},
        {"empty name", Url(L""), newProgram_, "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)plat::Fs().DeleteFile(web_ + L"files" + plat::kSep + L"ulxjm.exe");
        if (!c.served.empty()) Serve(L"ulxjm.exe", c.served);
        Offer(3070, {c.url}, {c.length});
        // Gets keeps counting across cases, so only the increase from this run is compared.
        const int before = web.Gets(c.url);
        // A return of 0 means a newer version was offered but nothing was installed.
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(web.Gets(c.url) - before, c.gets);
        ExpectProgramUntouched();
    }
}

// With "0" there is no size check, and a valid image still installs.
TEST_F(AutoUpgradeTest, ProgramFileWithoutSizeCheckIsInstalled) {
    Offer(3070, {Url(L"ulxjm.exe")}, {"0"});
    Serve(L"ulxjm.exe", newProgram_);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ReadFileBytes(exe_), newProgram_);
}

TEST_F(AutoUpgradeTest, FailedSwapAlwaysLeavesAProgramUnderItsName) {
    struct Case {
        const char* what;
        bool programStays, newFileStays, oldStays;
        std::vector<std::wstring> left;
    };
    const Case cases[] = {
        {"program cannot move", true, false, false, {L"ulxjm.exe"}},
        {"new file cannot move", false, true, false, {L"ulxjm.exe"}},
        // Then a copy of the running program takes its name.
        {"new file and old program cannot move",
         false,
         true,
         true,
         {L"ulxjm.exe", L"ulxjm.exe.old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Offer(3070, {Url(L"ulxjm.exe")});
        Serve(L"ulxjm.exe", newProgram_);
        enginetest::HookedFs fs;
        fs.hook = [&](enginetest::FsOp op, const std::wstring& path) -> uint32_t {
            if (op != enginetest::FsOp::Move) return 0u;
            // Moves of the program, of its .old name, or of any file carrying the update's
            // temporary name fail with a sharing violation. Every other operation proceeds.
            const bool blocked =
                (c.programStays && path == exe_) || (c.oldStays && path == exe_ + L".old") ||
                (c.newFileStays && store::IsUpdateTemporaryName(plat::LeafName(path)));
            return blocked ? uint32_t(plat::kErrSharingViolation) : 0u;
        };
        {
            plat::ScopedFileSystem use(fs);
            EXPECT_EQ(Run(), 0);
        }
        // In every case the program's name still holds the running program's bytes, and the
        // scratch folder is left empty.
        EXPECT_EQ(ReadFileBytes(exe_), kRunning);
        EXPECT_EQ(Names(prog_), c.left);
        EXPECT_TRUE(Names(tmp_).empty());
        (void)plat::Fs().DeleteFile(exe_ + L".old");
    }
}

TEST_F(AutoUpgradeTest, HostileNamesWriteNothing) {
    // The list covers path tricks, a colon, bare and empty names, names already found beside the
    // program, the program's own .old, a subfolder and a foreign host. None is requested, while
    // the first URL still installs.
    const std::vector<std::wstring> hostile = {Url(L"..\\x.txt"),
                                               Url(L"a:b"),
                                               Url(L"."),
                                               Url(L""),
                                               Url(L"ulxjm"),
                                               Url(L"mima.dat"),
                                               Url(L"desktop.ini"),
                                               Url(L"imimff.ulxjm"),
                                               base_ + L"/files/b/ulxjm.exe",
                                               Url(L"ulxjm.exe.old"),
                                               base_ + L"/files/../x.txt",
                                               L"https://evil.example/x.txt"};
    std::vector<std::wstring> urls = {Url(L"ulxjm.exe")};
    urls.insert(urls.end(), hostile.begin(), hostile.end());
    Serve(L"ulxjm.exe", newProgram_);
    // These names are served, so a refusal cannot be put down to a 404.
    for (const wchar_t* name :
         {L"ulxjm", L"mima.dat", L"desktop.ini", L"imimff.ulxjm", L"ulxjm.exe.old"})
        Serve(name, "hostile");
    Offer(3070, urls);

    EXPECT_EQ(Run(), 1);
    for (const std::wstring& url : hostile) EXPECT_EQ(web.Gets(url), 0) << url;
    EXPECT_EQ(ReadFileBytes(exe_), newProgram_);
    EXPECT_EQ(Names(prog_), (std::vector<std::wstring>{L"ulxjm.exe", L"ulxjm.exe.old"}));
    // Nothing appears beside the three folders, so the "..", which point outside the program's
    // folder, wrote no file there.
    EXPECT_EQ(Names(root_.path()), (std::vector<std::wstring>{L"prog", L"tmp", L"web"}));
}

TEST_F(AutoUpgradeTest, ExistingFilesStayAndTheNewCopyGoesAside) {
    ASSERT_TRUE(WriteFileBytes(prog_ + L"notes.txt", "mine"));
    ASSERT_TRUE(WriteFileBytes(prog_ + L"notes.txt.bak", "my backup"));
    Serve(L"ulxjm.exe", newProgram_);
    Serve(L"notes.txt", "new notes");
    Offer(3070, {Url(L"ulxjm.exe"), Url(L"notes.txt")});
    EXPECT_EQ(Run(), 1);
    // The existing file stays. The first copy goes to .new, and the second goes to .new1 because
    // .new already exists.
    Serve(L"notes.txt", "newer notes");
    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(ReadFileBytes(prog_ + L"notes.txt"), "mine");
    EXPECT_EQ(ReadFileBytes(prog_ + L"notes.txt.bak"), "my backup");
    EXPECT_EQ(ReadFileBytes(prog_ + L"notes.txt.new"), "new notes");
    EXPECT_EQ(ReadFileBytes(prog_ + L"notes.txt.new1"), "newer notes");
    EXPECT_EQ(Names(prog_),
              (std::vector<std::wstring>{L"notes.txt", L"notes.txt.bak", L"notes.txt.new",
                                         L"notes.txt.new1", L"ulxjm.exe", L"ulxjm.exe.old"}));
}

TEST_F(AutoUpgradeTest, NextStartRemovesOnlyLeftoversOfEndedRuns) {
    const uint32_t self = plat::CurrentProcessId();
    const uint32_t ended = 0x7FFFFFF0u;  // no process has this id
    ASSERT_FALSE(plat::IsProcessRunning(ended));
    // The second argument gives the names distinct suffixes. The dead run's partial download sits
    // beside the program and its description in tmp_, while ownPart belongs to this process.
    const std::wstring deadPart = store::UpdateTemporaryName(ended, 0);
    const std::wstring deadIni = store::UpdateTemporaryName(ended, 1);
    const std::wstring ownPart = store::UpdateTemporaryName(self, 900);
    // These user names only resemble the temporary pattern and must survive. ulxjm.exe already
    // exists from SetUp, so it is not written.
    const std::vector<std::wstring> users = {L"x.bak", L"~ulxjm-upd.tmp", L"~ulxjm-upd.1.tmp",
                                             L"~ulxjm-upd.1.2.tmp.txt", L"ulxjm.exe"};
    for (const std::wstring& n : users) {
        if (n != L"ulxjm.exe") {
            ASSERT_TRUE(WriteFileBytes(prog_ + n, "user's"));
        }
    }
    ASSERT_TRUE(WriteFileBytes(prog_ + deadPart, "partial download"));
    ASSERT_TRUE(WriteFileBytes(prog_ + ownPart, "in progress"));
    ASSERT_TRUE(WriteFileBytes(tmp_ + deadIni, "[VERSION]"));
    // A folder under our pattern is not one of our files.
    const std::wstring folderName = store::UpdateTemporaryName(ended, 2);
    ASSERT_TRUE(plat::Fs().CreateDir(prog_ + folderName));

    Offer(3069, {});
    // Nothing newer is offered, yet this call clears the dead run's files in both folders and
    // keeps files of the live process.
    EXPECT_EQ(update::RunUpdateCheck(web, exe_, tmp_, base_, app::kVersion), 1);

    std::vector<std::wstring> kept = users;
    kept.push_back(ownPart);
    kept.push_back(folderName);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(prog_), kept);
    EXPECT_TRUE(Names(tmp_).empty());
    EXPECT_EQ(ReadFileBytes(exe_), kRunning);
}

TEST_F(AutoUpgradeTest, NextStartRemovesTheOldProgramOrPutsItAside) {
    struct RecordingShell : app::Shell {
        bool InitUi() override { return true; }
        void ShowMessage(const std::wstring& text) override { messages.push_back(text); }
        void RunEncryptWindow(const plat::Secret&) override {}
        void RunDecryptWindow(const plat::Secret&) override {}
        std::vector<std::wstring> messages;
    };
    app::AppGlobals g;
    g.ModulePath = exe_;
    const std::wstring old = exe_ + L".old", del = exe_ + L".del";
    ASSERT_TRUE(WriteFileBytes(old, "previous program"));
    ASSERT_TRUE(WriteFileBytes(del, "put aside by an earlier start"));
    // Still running somewhere: it cannot be deleted, only renamed.
    enginetest::HookedFs fs;
    // Only deleting the .old fails, so it can be renamed but not removed.
    fs.hook = [&](enginetest::FsOp op, const std::wstring& path) -> uint32_t {
        return op == enginetest::FsOp::Delete && path == old ? uint32_t(plat::kErrSharingViolation)
                                                             : 0u;
    };
    RecordingShell shell;
    {
        plat::ScopedFileSystem use(fs);
        // The .old is moved over the earlier .del, and a message reports the upgrade to 3069.
        app::CleanUpAfterUpgrade(g, shell);
    }
    EXPECT_FALSE(plat::Fs().Exists(old));
    EXPECT_EQ(ReadFileBytes(del), "previous program");
    EXPECT_EQ(shell.messages, std::vector<std::wstring>{L"岚栩只读加密已经升级到 3069 版本。"});
}

}  // namespace
