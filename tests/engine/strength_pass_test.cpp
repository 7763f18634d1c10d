// Strength encryption and decryption over real temporary folders.
#include "engine/detail/strength_pass.h"

#include <gtest/gtest.h>

#include "app/settings_keys.h"
#include "crypto/content_cipher.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/hooked_fs.h"
#include "engine/progress_model.h"
#include "store/layout.h"

namespace enginetest {
namespace {

class StrengthPassTest : public EngineTest {
  protected:
    void Fill() {
        WriteFile(plat::JoinPath(folder_, L"empty.bin"), "");
        WriteFile(plat::JoinPath(folder_, L"b1023.bin"), Bytes(1023, 1));
        WriteFile(plat::JoinPath(folder_, L"b1024.dat"), Bytes(1024, 2));
        WriteFile(plat::JoinPath(folder_, L"b1025.jpg"), Bytes(1025, 3));
        WriteFile(plat::JoinPath(folder_, L"notes.TXT"), Bytes(3000, 4));
        MakeDir(plat::JoinPath(folder_, L"相册"));
        MakeDir(plat::JoinPath(folder_, L"相册/2020.v[1]"));
        WriteFile(plat::JoinPath(folder_, L"相册/2020.v[1]/deep.html"), Bytes(2049, 5));
        WriteFile(plat::JoinPath(folder_, L"相册/a.b.c"), Bytes(10, 6));
    }
    static std::string Bytes(size_t n, int seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 17) & 0xFF);
        return s;
    }
    std::wstring Data(const std::wstring& rel) const {
        return plat::JoinPath(store::DataDir(folder_), rel);
    }
    std::wstring Param(const std::wstring& rel) const {
        return plat::JoinPath(store::ParamDir(folder_), rel);
    }
    // Drops "ulxjm.exe" from the snapshot so that entry never takes part in the tree comparisons
    // against the folder's state before encryption.
    std::map<std::wstring, std::string> Content() const {
        auto m = Snapshot(folder_);
        m.erase(L"ulxjm.exe");
        return m;
    }
    // The watch window's end of image use: the whole store (password "pw")
    // encrypted again where it is.
    void ReEncryptWhereItIs() {
        state_.Reset();
        engine::StrengthEncryption pass(ui_, state_, app::PassHost());
        engine::StrengthJob job;
        job.root = folder_;
        job.password = L"pw";
        job.strength = store::Strength::Highest;
        job.moveIn = false;
        // ASSERT_TRUE in a void helper returns from the helper only; the calling test keeps
        // running and reports the failure.
        ASSERT_TRUE(pass.Run(job));
    }
    std::wstring Marker() {
        return plat::UserSettings().GetWinIniString(app::kWinIniSection, app::WinIniKeys::Error,
                                                    L"<none>");
    }
};

TEST_F(StrengthPassTest, HighestStrengthRoundTrip) {
    Fill();
    const auto before = Content();
    auto enc = engine::EncryptFolder(Ctx(folder_, plat::Secret(L"密码pw"), ui_, state_,
                                         store::Strength::Highest, L"me@example.com"));
    EXPECT_TRUE(enc.ok());
    // Seven is every file from Fill, the empty one included, so an empty file still counts as
    // encrypted.
    EXPECT_EQ(7, enc.total);
    EXPECT_EQ(7, enc.strengthDone);
    // Every file is in the store under its suffixed name, none in plain.
    EXPECT_EQ("<missing>", ReadFile(Data(L"b1025.jpg")));
    // For a 1025-byte file, the stored copy is longer than the source. Only its first 1024 bytes
    // differ, and the byte at index 1024 is kept as it was.
    const std::string enc1025 = ReadFile(Data(L"b1025.jpg.zpwenc0"));
    ASSERT_GT(enc1025.size(), 1025u);
    EXPECT_NE(Bytes(1025, 3).substr(0, 1024), enc1025.substr(0, 1024));
    EXPECT_EQ(Bytes(1025, 3)[1024], enc1025[1024]);  // first-block mode: the rest stays
    EXPECT_NE("<missing>", ReadFile(Data(L"相册/2020.v[1]/deep.html.zpwenc0")));
    // Records: sealed password, kind, mail; no plain password left.
    EXPECT_EQ(18u, ReadFile(Param(L"imimff.ulxjm.zpwenc0")).size());
    EXPECT_EQ("<missing>", ReadFile(Param(L"imimff.ulxjm")));
    EXPECT_EQ(L"fftype=2", store::ReadFirstLine(Param(L"typeff.ulxjm")));
    EXPECT_EQ("<missing>", ReadFile(Param(L"renamefail.ulxjm")));
    EXPECT_TRUE(plat::Fs().GetAttributes(folder_) & plat::kAttrSystem);

    // A wrong password is refused before the pass starts, and exactly one message says so; the
    // correct attempt that follows then succeeds.
    EXPECT_FALSE(engine::DecryptFolder(Ctx(folder_, plat::Secret(L"wrong"), ui_, state_)).started);
    EXPECT_EQ(1, ui_.Count(L"密码不正确，本次解密失败。"));

    auto dec = engine::DecryptFolder(Ctx(folder_, plat::Secret(L"密码pw"), ui_, state_));
    EXPECT_TRUE(dec.ok());
    EXPECT_EQ(7, dec.strengthDone);
    // After decryption the tree must match the pre-encryption snapshot exactly, names and bytes,
    // and no log lines may be left.
    EXPECT_TRUE(SameTree(before, Content()));
    EXPECT_FALSE(store::IsEncryptedFolder(folder_));
    EXPECT_TRUE(LogLines(log_).empty());
}

// An encryption with no files still writes the records, and the progress view must report 100
// percent and close its window rather than wait.
TEST_F(StrengthPassTest, StoreWithoutFilesStillGetsSealedRecords) {
    auto enc = engine::EncryptFolder(
        Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Higher));
    EXPECT_TRUE(enc.ok());
    EXPECT_EQ(0, enc.total);
    EXPECT_EQ(18u, ReadFile(Param(L"imimff.ulxjm.zpwenc0")).size());
    EXPECT_EQ(L"fftype=1", store::ReadFirstLine(Param(L"typeff.ulxjm")));
    engine::ProgressModel model(state_, app::LogPath());
    auto view = model.Poll();
    EXPECT_EQ(100, view.overallPercent);
    EXPECT_EQ(engine::EndAction::CloseWindow, view.end);
}

TEST_F(StrengthPassTest, CancelKeepsEncryptedFilesAndLeavesTheRestPlainAndCounted) {
    Fill();
    const auto before = Content();
    HookedFs fs;
    plat::ScopedFileSystem use(fs);
    // The user presses cancel while the first file encrypted whole
    // (notes.TXT, fifth in order) is being written.
    fs.hook = [&](FsOp op, const std::wstring& path) -> uint32_t {
        if (op == FsOp::OpenWrite && path.find(L"ffffff") != std::wstring::npos &&
            plat::EndsWithNoCase(path, L".tmp"))
            state_.cancelRequested = true;
        return 0;
    };
    auto enc = engine::EncryptFolder(
        Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Highest));
    EXPECT_TRUE(enc.cancelled);
    EXPECT_EQ(1, ui_.Count(L"操作已被取消。"));
    // The file in hand when cancel came is put back; the ones before it are
    // encrypted, the rest skipped.
    EXPECT_EQ(4, enc.strengthDone);
    EXPECT_EQ(7, enc.strengthDone + enc.strengthSkipped);
    // Everything is hidden; exactly the encrypted ones carry the suffix.
    int suffixed = 0, plain = 0;
    for (const auto& [rel, bytes] : Snapshot(store::DataDir(folder_))) {
        // Snapshot keys folders with a trailing '/'; only files are counted.
        if (rel.back() == L'/') continue;
        (plat::EndsWithNoCase(rel, L".zpwenc0") ? suffixed : plain)++;
    }
    EXPECT_EQ(enc.strengthDone, suffixed);
    EXPECT_EQ(enc.strengthSkipped, plain);
    // Removes the hook before decryption so the cancel flag cannot be raised again.
    fs.hook = nullptr;
    // Decrypting tells the files it decrypted from those that were plain.
    const auto dec = engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
    EXPECT_TRUE(dec.ok());
    // Decryption counts plain files in strengthDone too, so strengthPlain is subtracted to get the
    // files it actually decrypted.
    EXPECT_EQ(enc.strengthDone, dec.strengthDone - dec.strengthPlain);
    EXPECT_EQ(enc.strengthSkipped, dec.strengthPlain);
    EXPECT_TRUE(SameTree(before, Content()));
}

TEST_F(StrengthPassTest, ReadOnlyFileThatStaysReadOnlyIsSkippedOnce) {
    WriteFile(plat::JoinPath(folder_, L"ro.doc"), "read only");
    WriteFile(plat::JoinPath(folder_, L"rw.doc"), "writable");
    ASSERT_TRUE(plat::Fs().SetAttributes(plat::JoinPath(folder_, L"ro.doc"), plat::kAttrReadOnly));
    HookedFs fs;
    plat::ScopedFileSystem use(fs);
    // Denying SetAttributes on ro.doc keeps its read-only bit from being cleared. The pass skips
    // that file, leaves it plain in the store, and writes exactly one log line about it.
    fs.hook = [](FsOp op, const std::wstring& path) -> uint32_t {
        return op == FsOp::SetAttributes && plat::LeafName(path) == L"ro.doc"
                   ? uint32_t(plat::kErrAccessDenied)
                   : 0;
    };
    auto enc = engine::EncryptFolder(
        Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Higher));
    EXPECT_EQ(1, enc.strengthSkipped);
    EXPECT_EQ(1, enc.strengthDone);
    EXPECT_EQ("read only", ReadFile(Data(L"ro.doc")));
    EXPECT_EQ(std::vector<std::wstring>{plat::JoinPath(folder_, L"ro.doc") + L" 为只读,未强度加密"},
              LogLines(log_));
    engine::ProgressModel model(state_, app::LogPath());
    // The non-empty log makes the progress view open the log before closing.
    EXPECT_EQ(engine::EndAction::OpenLogAndClose, model.Poll().end);
    fs.hook = nullptr;
    EXPECT_TRUE(engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok());
    EXPECT_EQ("read only", ReadFile(plat::JoinPath(folder_, L"ro.doc")));
    EXPECT_EQ("writable", ReadFile(plat::JoinPath(folder_, L"rw.doc")));
}

TEST_F(StrengthPassTest, RunningProgramInsideTheStoreIsNeverEncrypted) {
    WriteFile(plat::JoinPath(folder_, L"x.bin"), "x");
    // Creates the store folders first so the module file can be placed inside the data folder
    // before encryption.
    ASSERT_TRUE(store::CreateStoreFolders(folder_));
    // Points the running module's path into the store; encryption must leave that file untouched
    // and count only x.bin in total.
    app::Globals().ModulePath = Data(L"tool.exe");
    WriteFile(app::Globals().ModulePath, "MZ self");
    auto enc = engine::EncryptFolder(
        Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Highest));
    EXPECT_TRUE(enc.ok());
    EXPECT_EQ(1, enc.total);
    EXPECT_EQ("MZ self", ReadFile(Data(L"tool.exe")));
}

// The profile's crash marker of older versions belongs to no folder: a
// value left there by another folder's interrupted run skips nothing here.
TEST_F(StrengthPassTest, ProfileCrashMarkerNeverSkipsFiles) {
    Fill();
    const auto before = Content();
    ASSERT_TRUE(engine::EncryptFolder(
                    Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Higher))
                    .ok());
    // Writes a value into the profile's crash marker after encryption; decryption must skip
    // nothing and show no message.
    ASSERT_TRUE(
        plat::UserSettings().WriteWinIniString(app::kWinIniSection, app::WinIniKeys::Error, L"3"));
    auto dec = engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
    EXPECT_TRUE(dec.ok());
    EXPECT_EQ(0, dec.strengthSkipped);
    EXPECT_TRUE(ui_.Messages().empty());
    EXPECT_FALSE(store::IsEncryptedFolder(folder_));
    EXPECT_TRUE(SameTree(before, Content()));
}

// Enough files for a batch to be shared among threads (where the machine
// has more than one processor): first-block and whole files, empty and
// read-only ones, in several folders, through every kind of pass.
TEST_F(StrengthPassTest, ABatchSharedAmongThreadsNothingLost) {
    int files = 0;
    // 丙 is made first so 丙/丁 has a parent; three folders of 140 files make 420 files in all.
    MakeDir(plat::JoinPath(folder_, L"丙"));
    for (const wchar_t* dir : {L"甲", L"乙", L"丙/丁"}) {
        MakeDir(plat::JoinPath(folder_, dir));
        for (int i = 0; i < 140; ++i, ++files) {
            // i%5==0 gives .txt, other odd i give .jpg, and the rest .bin; for example, i=15 is
            // .txt and i=7 is .jpg.
            const std::wstring name = std::wstring(L"f") + std::to_wstring(i) +
                                      (i % 5 == 0 ? L".txt"
                                       : i % 2    ? L".jpg"
                                                  : L".bin");
            const std::wstring path = plat::JoinPath(plat::JoinPath(folder_, dir), name);
            // Sizes are i*37 % 3100, so i=0 is empty and the others spread below 3100 bytes across
            // the 1024-byte boundary.
            WriteFile(path, Bytes(size_t(i * 37 % 3100), i));
            // i = 3, 20, 37, 54, ... are read-only; unlike the hooked test, their attributes can
            // change, so all are expected to be encrypted.
            if (i % 17 == 3) {
                ASSERT_TRUE(plat::Fs().SetAttributes(path, plat::kAttrReadOnly));
            }
        }
    }
    const auto before = Content();
    auto enc = engine::EncryptFolder(
        Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Highest));
    EXPECT_TRUE(enc.ok());
    EXPECT_EQ(files, enc.total);
    EXPECT_EQ(files, enc.strengthDone);
    int suffixed = 0;
    for (const auto& [rel, bytes] : Snapshot(store::DataDir(folder_)))
        if (plat::EndsWithNoCase(rel, L".zpwenc0")) ++suffixed;
    EXPECT_EQ(files, suffixed);

    // Out as copies, in place for image use and back, then out for good.
    engine::DecryptOptions o;
    o.destination = Path(L"out");
    MakeDir(o.destination);
    EXPECT_TRUE(engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                     engine::DecryptMode::Copies, o)
                    .ok());
    EXPECT_TRUE(SameTree(before, Snapshot(o.destination)));
    EXPECT_TRUE(engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                     engine::DecryptMode::Image)
                    .ok());
    // Image mode leaves the plain bytes inside the store under the unsuffixed name.
    EXPECT_EQ(Bytes(37, 1), ReadFile(Data(L"甲/f1.jpg")));
    ReEncryptWhereItIs();
    // ReEncryptWhereItIs resets the state, so this count covers only the re-encryption.
    EXPECT_EQ(files, state_.strengthDone);
    auto dec = engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
    EXPECT_TRUE(dec.ok());
    EXPECT_EQ(files, dec.strengthDone);
    EXPECT_TRUE(SameTree(before, Content()));
    EXPECT_TRUE(LogLines(log_).empty());
}

TEST_F(StrengthPassTest, CopyOutLeavesTheStoreAsItIs) {
    Fill();
    const auto before = Content();
    ASSERT_TRUE(engine::EncryptFolder(
                    Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Highest))
                    .ok());
    // Snapshot of the encrypted store; copying out must leave it byte for byte the same.
    const auto store = Snapshot(store::DataDir(folder_));
    engine::DecryptOptions o;
    o.destination = Path(L"out");
    MakeDir(o.destination);
    // A file of the user's already sits at empty.bin, so the decrypted empty file must arrive as
    // "empty[1].bin" instead.
    WriteFile(plat::JoinPath(o.destination, L"empty.bin"), "mine");  // never overwritten
    auto dec = engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                    engine::DecryptMode::Copies, o);
    EXPECT_TRUE(dec.ok());
    EXPECT_TRUE(SameTree(store, Snapshot(store::DataDir(folder_))));
    auto out = Snapshot(o.destination);
    EXPECT_EQ("mine", out[L"empty.bin"]);
    EXPECT_EQ("", out[L"empty[1].bin"]);
    // Undoes the renaming so the copies can be compared with the original tree.
    out.erase(L"empty[1].bin");
    out[L"empty.bin"] = "";
    EXPECT_TRUE(SameTree(before, out));
}

TEST_F(StrengthPassTest, ImageModeDecryptsInsideTheStoreAndReEncryptionRestoresIt) {
    Fill();
    ASSERT_TRUE(engine::EncryptFolder(
                    Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Highest))
                    .ok());
    const auto encrypted = Snapshot(store::DataDir(folder_));
    auto dec = engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                    engine::DecryptMode::Image);
    EXPECT_TRUE(dec.ok());
    EXPECT_EQ(Bytes(1025, 3), ReadFile(Data(L"b1025.jpg")));
    // Image mode keeps the folder an encrypted store.
    EXPECT_TRUE(store::IsEncryptedFolder(folder_));
    state_.kind = engine::kKindHighestEncrypt;
    ReEncryptWhereItIs();
    EXPECT_TRUE(state_.done);
    auto again = Snapshot(store::DataDir(folder_));
    // Re-encryption restores the same set of names; only names are compared, not bytes.
    ASSERT_EQ(encrypted.size(), again.size());
    for (const auto& [rel, bytes] : encrypted) EXPECT_TRUE(again.count(rel)) << plat::ToUtf8(rel);
}

// Browse window: selected items move out of the store into a chosen folder at
// their place relative to the store.
TEST_F(StrengthPassTest, SelectedFolderMovesOutWithItsContent) {
    Fill();
    ASSERT_TRUE(engine::EncryptFolder(
                    Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Highest))
                    .ok());
    engine::DecryptOptions o;
    // Items are given relative to the store; 相册 leaves the store with everything below it, while
    // the other files stay encrypted in place.
    o.items = {L"相册"};
    o.destination = Path(L"chosen");
    MakeDir(o.destination);
    auto dec = engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                    engine::DecryptMode::OutOfStore, o);
    EXPECT_TRUE(dec.ok());
    EXPECT_EQ(Bytes(2049, 5), ReadFile(Path(L"chosen/相册/2020.v[1]/deep.html")));
    EXPECT_EQ(Bytes(10, 6), ReadFile(Path(L"chosen/相册/a.b.c")));
    EXPECT_FALSE(plat::Fs().Exists(Data(L"相册")));
    EXPECT_NE("<missing>", ReadFile(Data(L"b1025.jpg.zpwenc0")));
    EXPECT_TRUE(store::IsEncryptedFolder(folder_));
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// The browse window's round trips: a file decrypted into the working area
// comes back encrypted to its own place (job mode 1), and files from another
// folder are added below the position shown (job mode 2).
TEST_F(StrengthPassTest, BrowseReturnsWorkingCopiesAndAddsNewFiles) {
    Fill();
    ASSERT_TRUE(engine::EncryptFolder(
                    Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Highest))
                    .ok());
    const std::wstring work = store::WorkingDir(folder_);
    engine::DecryptOptions o;
    // The item names the stored file, with its suffix and the platform separator; the copy arrives
    // in the working area without the suffix.
    o.items = {L"相册" + std::wstring(1, plat::kSep) + L"a.b.c.zpwenc0"};
    o.destination = work;
    o.operation = engine::kOpBrowse;
    ASSERT_TRUE(engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                     engine::DecryptMode::OutOfStore, o)
                    .ok());
    const std::wstring copy = plat::JoinPath(work, L"相册/a.b.c");
    ASSERT_EQ(Bytes(10, 6), ReadFile(copy));
    WriteFile(copy, "edited");

    state_.Reset();
    state_.kind = engine::kKindHighestEncrypt;
    state_.operation = engine::kOpBrowse;
    {
        engine::StrengthEncryption pass(ui_, state_, app::PassHost());
        engine::StrengthJob job;
        job.root = work;
        job.items = {L"相册" + std::wstring(1, plat::kSep) + L"a.b.c"};
        job.password = L"pw";
        job.strength = store::Strength::Highest;
        // FromWorkingArea puts the edited copy back at its own place in the store and removes the
        // copy.
        job.mode = engine::PutMode::FromWorkingArea;
        job.storeFolder = folder_;
        ASSERT_TRUE(pass.Run(job));
    }
    EXPECT_EQ(1, state_.strengthDone);
    EXPECT_FALSE(plat::Fs().Exists(copy));
    EXPECT_NE("<missing>", ReadFile(Data(L"相册/a.b.c.zpwenc0")));

    MakeDir(Path(L"incoming"));
    WriteFile(Path(L"incoming/new.txt"), "brand new");
    state_.Reset();
    state_.kind = engine::kKindHighestEncrypt;
    state_.operation = engine::kOpBrowse;
    {
        engine::StrengthEncryption pass(ui_, state_, app::PassHost());
        engine::StrengthJob job;
        job.root = Path(L"incoming");
        job.items = {L"new.txt"};
        job.password = L"pw";
        job.strength = store::Strength::Highest;
        // AddToStore moves new.txt from a folder that is not a store into the store below subPath.
        // The source file disappears and the source folder does not become a store.
        job.mode = engine::PutMode::AddToStore;
        job.storeFolder = folder_;
        job.subPath = L"相册";
        ASSERT_TRUE(pass.Run(job));
    }
    EXPECT_FALSE(plat::Fs().Exists(Path(L"incoming/new.txt")));
    EXPECT_FALSE(store::IsEncryptedFolder(Path(L"incoming")));
    EXPECT_NE("<missing>", ReadFile(Data(L"相册/new.txt.zpwenc0")));

    ASSERT_TRUE(engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok());
    // The emptied working area does not follow the files into the folder.
    EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(folder_, L"working")));
    EXPECT_EQ("edited", ReadFile(plat::JoinPath(folder_, L"相册/a.b.c")));
    EXPECT_EQ("brand new", ReadFile(plat::JoinPath(folder_, L"相册/new.txt")));
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// No memory for the work buffer: the pass says so, touches nothing and still
// ends, so that the progress display does not wait forever.
template <class Pass>
class NoMemoryPass : public Pass {
  public:
    using Pass::Pass;

  protected:
    // Throws std::bad_alloc wherever the pass asks for a content cipher, so the pass must handle
    // the failure itself.
    std::unique_ptr<crypto::ContentCipher> MakeCipher(
        const std::wstring&, const crypto::ContentCipher::Options&) override {
        throw std::bad_alloc();
    }
};

TEST_F(StrengthPassTest, WorkBufferFailureStillEndsThePass) {
    WriteFile(plat::JoinPath(folder_, L"keep.doc"), "keep");
    state_.kind = engine::kKindHigherEncrypt;
    state_.operation = engine::kOpEncrypt;
    {
        // The Run result is ignored. The test checks only that the state ends, that exactly one
        // error message appears, and that the file's bytes are unchanged.
        NoMemoryPass<engine::StrengthEncryption> pass(ui_, state_, app::PassHost());
        engine::StrengthJob job;
        job.root = folder_;
        job.password = L"pw";
        (void)pass.Run(job);
    }
    EXPECT_TRUE(state_.done);
    EXPECT_EQ(
        1, ui_.Count(
               L"分配内存出错，本次加密失败。\r\n\r\n但是所有的文件已经采用快速方式进行了加密。"));
    EXPECT_EQ("keep", ReadFile(plat::JoinPath(folder_, L"keep.doc")));

    // Switches the shared state to the Higher decrypt kind before the decryption pass is tried the
    // same way.
    state_.kind = engine::kKindHigherDecrypt;
    {
        NoMemoryPass<engine::StrengthDecryption> pass(ui_, state_, app::PassHost());
        engine::DecryptJob job;
        job.root = folder_;
        job.password = L"pw";
        (void)pass.Run(job);
    }
    EXPECT_TRUE(state_.done);
    EXPECT_EQ(1, ui_.Count(L"分配内存出错，本次解密失败。"));
}

}  // namespace
}  // namespace enginetest
