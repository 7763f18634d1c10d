// A drive that keeps no hidden/system marks (exFAT under a Linux driver
// without the FAT ioctls): the store is made, nothing is lost, and the
// command says that Windows users will see it and ends with exit code 1.
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/hooked_fs.h"
#include "store/layout.h"

namespace {

using enginetest::FsOp;
using testsupport::Ctx;

// Keeps everything written to stderr for the assertions and reports that neither stream is a
// terminal. Of the three reads, only the stdin password succeeds.
class CapturingConsole : public cli::Console {
  public:
    std::wstring err;
    std::wstring input;
    void Out(const std::wstring&) override {}
    void Err(const std::wstring& text) override { err += text; }
    bool StdinIsTerminal() override { return false; }
    bool StderrIsTerminal() override { return false; }
    int Width() override { return 80; }
    bool ReadSecret(const std::wstring&, plat::Secret*) override { return false; }
    bool ReadAnswer(const std::wstring&, std::wstring*) override { return false; }
    // Hands the text over once and then empties input, so a second read returns false instead of
    // giving the same password again.
    bool ReadStdinSecret(plat::Secret* out) override {
        if (input.empty()) return false;
        *out = plat::Secret(std::move(input));
        input.clear();
        return true;
    }
};

class StoreMarksTest : public enginetest::EngineTest {};

TEST_F(StoreMarksTest, AStoreTheDriveCannotHideIsReportedAndKept) {
    // A two-byte file stands in for the program that encryption places in the folder; it is passed
    // on through o.exe.
    const std::wstring exe = Path(L"ulxjm.exe");
    enginetest::WriteFile(exe, "MZ");
    enginetest::MakeDir(plat::JoinPath(folder_, L"文档"));
    enginetest::WriteFile(plat::JoinPath(folder_, L"文档/报告.txt"), std::string(3000, 'r'));
    enginetest::WriteFile(plat::JoinPath(folder_, L"a.bin"), std::string(2000, 'a'));
    // The tree is recorded before encryption so each strength's decrypted result can be compared
    // with it at the end.
    const auto before = enginetest::Snapshot(folder_);

    // What the exFAT driver does: every hidden/system mark is refused.
    enginetest::HookedFs fs;
    // Refuses SetAttributes with the not-supported error on the folder itself, the store root and
    // the desktop.ini leaf. Every other operation or path gets 0, so nothing else changes.
    // WithoutSep lets the folder match with or without a trailing separator.
    fs.hook = [&](FsOp op, const std::wstring& path) -> uint32_t {
        const std::wstring leaf = plat::LeafName(plat::WithoutSep(path));
        const bool marked = plat::EqualsNoCase(plat::WithoutSep(path), plat::WithoutSep(folder_)) ||
                            leaf == store::kStoreRoot || leaf == store::kDesktopIni;
        return op == FsOp::SetAttributes && marked ? uint32_t{plat::kErrNotSupported} : 0u;
    };
    // Both strengths run on the same folder. Each turn decrypts and tidies up, so the next turn
    // starts from the same tree.
    for (const wchar_t* strength : {L"normal", L"highest"}) {
        SCOPED_TRACE(plat::ToUtf8(strength));
        CapturingConsole con;
        con.input = L"pw";
        cli::Options o;
        o.folder = folder_;
        o.strength = strength;
        o.passwordStdin = true;
        o.exe = exe;
        int code;
        {
            // The console and the hooked file system are scoped to RunEncrypt only; the decryption
            // check below runs on the real file system.
            cli::ScopedConsole useConsole(con);
            plat::ScopedFileSystem useFs(fs);
            code = cli::RunEncrypt(o);
        }
        // The command ends with the failures code even though the store is made and no file is
        // lost.
        EXPECT_EQ(code, cli::kExitFailures) << plat::ToUtf8(con.err);
        EXPECT_NE(con.err.find(L"该磁盘不能隐藏加密存储区，Windows 用户将能看到它。"),
                  std::wstring::npos)
            << plat::ToUtf8(con.err);
        EXPECT_NE(con.err.find(L"不能隐藏加密存储区，原因如下"), std::wstring::npos)
            << "the log's reason is shown";
        EXPECT_TRUE(store::IsEncryptedFolder(folder_));
        // The reader's absent-file marker shows that a.bin no longer sits at its plain path.
        EXPECT_EQ(enginetest::ReadFile(plat::JoinPath(folder_, L"a.bin")), "<missing>");

        // Decrypting with the same password must succeed. Removing the program and the readme that
        // encryption left must then give back exactly the snapshot.
        auto dec = engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
        EXPECT_TRUE(dec.ok());
        (void)plat::Fs().DeleteFile(plat::JoinPath(folder_, store::kExeName));
        (void)plat::Fs().DeleteFile(plat::JoinPath(folder_, store::kReadmeTxt));
        EXPECT_TRUE(enginetest::SameTree(before, enginetest::Snapshot(folder_)));
    }
}

}  // namespace
