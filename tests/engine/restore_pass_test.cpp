// Restore of normal-strength stores over real temporary folders.
#include "engine/detail/restore_pass.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/hooked_fs.h"
#include "engine/progress_model.h"
#include "store/layout.h"

namespace enginetest {
namespace {

class RestorePassTest : public EngineTest {
  protected:
    // Lays out three top-level entries (a.txt, the empty 空.bin and the photos folder), which is
    // why a full restore reports moved == 3: the folder counts once, with its file inside it.
    void Fill() {
        WriteFile(plat::JoinPath(folder_, L"a.txt"), "alpha");
        WriteFile(plat::JoinPath(folder_, L"空.bin"), "");
        MakeDir(plat::JoinPath(folder_, L"photos"));
        // The file name already ends in "[1]", and the collision test expects it back unchanged
        // inside photos[1], so the restore renames only the top-level object, never what it holds.
        WriteFile(plat::JoinPath(folder_, L"photos/p[1].jpg"), std::string(1024, 'p'));
    }
    void Encrypt() {
        auto s = engine::EncryptFolder(
            Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Normal));
        // Both checks are needed: a pass can report success, and the folder must also be
        // recognised as a store before any restore test means anything.
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(store::IsEncryptedFolder(folder_));
    }
};

TEST_F(RestorePassTest, RoundTripGivesBackEverythingAndRemovesTheStore) {
    Fill();
    // Taken before encryption, so SameTree compares the restored names and bytes with the user's
    // untouched tree.
    const auto before = Snapshot(folder_);
    Encrypt();
    auto s = engine::RestoreFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(3, s.moved);
    EXPECT_TRUE(state_.done);
    // The program copy stays with the folder; the store and decorations go.
    auto after = Snapshot(folder_);
    // The program copy is expected to remain after a restore, so it is dropped from the snapshot
    // before the comparison.
    after.erase(L"ulxjm.exe");
    EXPECT_TRUE(SameTree(before, after));
    // Encryption marks the folder SYSTEM, and a completed restore must clear that mark.
    EXPECT_FALSE(plat::Fs().GetAttributes(folder_) & plat::kAttrSystem);
    // An empty log shows that nothing was renamed and nothing failed.
    EXPECT_TRUE(LogLines(log_).empty());
}

// A folder's own "desktop.ini" and "readme.txt" are the user's: they travel
// into the store and come back byte-exact, while ours are taken away, even
// when the settings changed in between.
TEST_F(RestorePassTest, TheUsersFilesUnderOurNamesComeBackAndOursGo) {
    // The same folder_ serves both strengths, so the end of each iteration rebuilds the folder and
    // sets ReadMe back to 0 for the next one.
    for (store::Strength kind : {store::Strength::Normal, store::Strength::Highest}) {
        SCOPED_TRACE(plat::ToUtf8(store::KindText(kind)));
        (void)plat::Fs().SetAttributes(folder_, plat::kAttrNormal);
        Fill();
        WriteFile(plat::JoinPath(folder_, L"desktop.ini"), "[.ShellClassInfo]\r\nIconFile=my.ico");
        WriteFile(plat::JoinPath(folder_, L"readme.txt"), "my own notes");
        const auto before = Snapshot(folder_);
        // With ReadMe on and a tip set, encryption writes its own readme.txt and desktop.ini, and
        // the two checks after the encryption confirm that they replaced the user's files in the
        // folder.
        ASSERT_TRUE(plat::UserSettings().WriteProfileInt(L"", L"ReadMe", 1));
        ASSERT_TRUE(plat::UserSettings().WriteProfileString(L"", L"szTips", L"tip one"));
        ASSERT_TRUE(
            engine::EncryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_, kind)).ok());
        EXPECT_NE(ReadFile(plat::JoinPath(folder_, L"readme.txt")), "my own notes");
        EXPECT_NE(ReadFile(plat::JoinPath(folder_, L"desktop.ini")).find("tip one"),
                  std::string::npos);

        // The settings change between encryption and decryption, so removing our files cannot
        // depend on the texts the settings now give.
        ASSERT_TRUE(plat::UserSettings().WriteProfileString(L"", L"szTips", L"tip two"));
        ASSERT_TRUE(plat::UserSettings().WriteProfileString(L"", L"szReadme", L"another text"));
        auto s = engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
        EXPECT_TRUE(s.ok());
        EXPECT_FALSE(store::IsEncryptedFolder(folder_));
        auto after = Snapshot(folder_);
        after.erase(L"ulxjm.exe");
        EXPECT_TRUE(SameTree(before, after));
        // A zero renamed count means the user's files found their names free, so our files were
        // gone before they came back.
        EXPECT_EQ(0, state_.renamed.load()) << "nothing came back under another name";
        RemoveTree(folder_);
        MakeDir(folder_);
        ASSERT_TRUE(plat::UserSettings().WriteProfileInt(L"", L"ReadMe", 0));
    }
}

TEST_F(RestorePassTest, WrongPasswordStartsNothing) {
    Fill();
    Encrypt();
    // "PW" differs from the real password only by case, and it must still be refused before
    // anything moves.
    auto s = engine::RestoreFolder(Ctx(folder_, plat::Secret(L"PW"), ui_, state_));
    EXPECT_FALSE(s.started);
    EXPECT_EQ(s.refused, engine::PassSummary::Refusal::Password);
    EXPECT_EQ(1, ui_.Count(L"输入的密码不正确。"));
    // The data stays in the store at its stored path, which shows that nothing was moved.
    EXPECT_EQ("alpha", ReadFile(plat::JoinPath(store::DataDir(folder_), L"a.txt")));
}

TEST_F(RestorePassTest, CollisionIsRenamedAndLogged) {
    Fill();
    Encrypt();
    // An entry at a.txt and an empty photos folder now occupy the names that the restore brings
    // back.
    WriteFile(plat::JoinPath(folder_, L"a.txt"), "new one");
    MakeDir(plat::JoinPath(folder_, L"photos"));
    auto s = engine::RestoreFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
    EXPECT_TRUE(s.ok());
    // Two renames: the returning a.txt becomes a[1].txt and photos becomes photos[1], while the
    // objects already present keep their names.
    EXPECT_EQ(2, s.renamed);
    EXPECT_EQ("new one", ReadFile(plat::JoinPath(folder_, L"a.txt")));
    EXPECT_EQ("alpha", ReadFile(plat::JoinPath(folder_, L"a[1].txt")));
    EXPECT_EQ(std::string(1024, 'p'), ReadFile(plat::JoinPath(folder_, L"photos[1]/p[1].jpg")));
    const auto lines = LogLines(log_);
    const std::wstring want = L"对象" + plat::JoinPath(folder_, L"a.txt") + L" 已经更名为" +
                              plat::JoinPath(folder_, L"a[1].txt");
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), want));
    // A rename opens the log at the end.
    engine::ProgressModel model(state_, app::LogPath());
    EXPECT_EQ(engine::EndAction::OpenLogAndClose, model.Poll().end);
}

TEST_F(RestorePassTest, FailedObjectKeepsStoreAndRecords) {
    Fill();
    Encrypt();
    HookedFs fs;
    plat::ScopedFileSystem use(fs);
    // Refuses every Move whose leaf is a.txt with access denied, and returns 0 for all other
    // operations so that they go ahead normally.
    fs.hook = [](FsOp op, const std::wstring& path) -> uint32_t {
        return op == FsOp::Move && plat::LeafName(path) == L"a.txt"
                   ? uint32_t(plat::kErrAccessDenied)
                   : 0;
    };
    auto s = engine::RestoreFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
    EXPECT_TRUE(s.started);
    EXPECT_EQ(1, s.moveFailed);
    EXPECT_TRUE(state_.done);
    // The failed object stays at its store path, and the other objects still come out, as the
    // empty 空.bin check shows.
    EXPECT_EQ("alpha", ReadFile(plat::JoinPath(store::DataDir(folder_), L"a.txt")));
    EXPECT_EQ("", ReadFile(plat::JoinPath(folder_, L"空.bin")));
    // The password record survives because the store still holds content.
    EXPECT_EQ(L"pw",
              store::ReadFirstLine(plat::JoinPath(store::ParamDir(folder_), L"imimff.ulxjm")));
    EXPECT_TRUE(plat::Fs().GetAttributes(folder_) & plat::kAttrSystem);
    // The folder still shows as protected: its icon and tip stay with the store.
    EXPECT_TRUE(store::IsOurDecoration(folder_, L"desktop.ini"));
    const auto lines = LogLines(log_);
    // Exactly two lines; the first names the file by its store path, not by its folder path.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(
        L"文件" + plat::JoinPath(store::DataDir(folder_), L"a.txt") + L",解密失败，原因如下：",
        lines[0]);
    // Once the obstacle is gone, a second restore finishes the job.
    fs.hook = nullptr;
    EXPECT_TRUE(engine::RestoreFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok());
    EXPECT_EQ("alpha", ReadFile(plat::JoinPath(folder_, L"a.txt")));
    EXPECT_FALSE(store::IsEncryptedFolder(folder_));
}

// Clearing, not toggling: a folder that lost its SYSTEM mark keeps it off.
TEST_F(RestorePassTest, SystemMarkIsClearedNotToggled) {
    Fill();
    Encrypt();
    const uint32_t a = plat::Fs().GetAttributes(folder_);
    // Takes away SYSTEM and also the directory bit before the value goes back to SetAttributes; if
    // the restore toggled SYSTEM instead of clearing it, the mark would come back on.
    ASSERT_TRUE(plat::Fs().SetAttributes(folder_, a & ~plat::kAttrSystem & ~plat::kAttrDirectory));
    EXPECT_TRUE(engine::RestoreFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok());
    EXPECT_FALSE(plat::Fs().GetAttributes(folder_) & plat::kAttrSystem);
}

// A store that still holds something after the moves (here: an object the
// pass did not list) keeps its records.
TEST_F(RestorePassTest, StoreWithContentLeftIsNotRemoved) {
    Fill();
    Encrypt();
    // No pass runs here: RemoveStore is called directly after SetFolder, and late.txt is written
    // after SetFolder, so it is content the pass never listed.
    engine::RestorePass pass(ui_, state_, app::PassHost());
    pass.SetFolder(folder_);
    WriteFile(plat::JoinPath(store::DataDir(folder_), L"late.txt"), "late");
    // The store is not removed, and the password record still reads pw.
    EXPECT_FALSE(pass.RemoveStore());
    EXPECT_EQ(L"pw",
              store::ReadFirstLine(plat::JoinPath(store::ParamDir(folder_), L"imimff.ulxjm")));
}

}  // namespace
}  // namespace enginetest
