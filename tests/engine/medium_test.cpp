// The medium check before a pass: a read-only or full volume is told with
// its reason; an unknown volume or one with room lets the pass start.
#include "engine/detail/medium.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/hooked_fs.h"
#include "platform/text.h"
#include "support/test_files.h"

namespace {

using enginetest::HookedFs;
using testsupport::Ctx;

// Two helpers are checked here. LargestFileBelow sizes a tree by its biggest file. MediumRefusal
// judges a destination from the volume state that the hooked file system reports.
TEST(MediumTest, ReadOnlyOrFullIsToldAndRoomOrUnknownIsNot) {
    testsupport::TempFolder dir;
    // A 5000-byte file at the top and a 1-byte file one folder down: the folder must give 5000,
    // not the sum 5001, so the size taken is the largest single file in the tree.
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / L"大.bin", std::string(5000, 'x')));
    ASSERT_TRUE(plat::Fs().CreateDir(dir / L"子"));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / L"子/小.bin", "y"));
    EXPECT_EQ(engine::LargestFileBelow(dir.path()), 5000u);
    EXPECT_EQ(engine::LargestFileBelow(dir / L"子/小.bin"), 1u);  // one file: its size
    // A path that does not exist gives 0 rather than an error.
    EXPECT_EQ(engine::LargestFileBelow(dir / L"没有"), 0u);

    HookedFs fs;
    // From here on the file-system calls in this test go through fs, so each case below sets the
    // volume state MediumRefusal sees.
    plat::ScopedFileSystem use(fs);
    // Each case sets what the hook returns (known, readOnly, free) and the bytes the pass needs;
    // the last two cases show that "exactly enough" at 4096 of 4096 passes and 4095 of 4096 is
    // refused, so room means free >= need.
    const struct Case {
        const char* what;
        bool known, readOnly;
        uint64_t free, need;
        const wchar_t* says;  // null: no refusal
    } cases[] = {
        {"room to spare", true, false, 10u << 20, 1u << 20, nullptr},
        {"exactly enough", true, false, 4096, 4096, nullptr},
        {"one byte short", true, false, 4095, 4096, L"错误代码为：112"},
        {"write-protected", true, true, 10u << 20, 1, L"错误代码为：19"},
        {"the platform cannot tell", false, true, 0, 1u << 20, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The hook captures c by reference, so it is reassigned on every iteration; it must not
        // outlive this loop body.
        fs.volume = [&](plat::FileSystem::VolumeState* vs) {
            vs->readOnly = c.readOnly;
            vs->freeBytes = c.free;
            return c.known;
        };
        // A destination not made yet is judged by its nearest folder.
        for (const std::wstring& at : {dir.path(), dir / L"还没有/更深"}) {
            const std::wstring why = engine::MediumRefusal(at, c.need);
            if (!c.says) {
                // An empty string means no refusal; any text is printed as UTF-8 so the failure
                // shows it.
                EXPECT_EQ(why, L"") << plat::ToUtf8(why);
                continue;
            }
            EXPECT_NE(why.find(c.says), std::wstring::npos) << plat::ToUtf8(why);
            // The refusal names the destination itself, without a trailing separator, even when
            // that destination does not exist yet.
            EXPECT_NE(why.find(plat::WithoutSep(at)), std::wstring::npos) << plat::ToUtf8(why);
        }
    }
}

TEST(MediumTest, SizesAsMessagesGiveThem) {
    const struct {
        uint64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0KB"}, {12 * 1024, L"12KB"}, {1536 * 1024, L"1.5MB"}, {uint64_t(20) << 30, L"20GB"}};
    // Units step by 1024: 1536 * 1024 bytes is 1.5 MB and shows as "1.5MB", and 20 << 30 shows as
    // "20GB".
    for (const auto& c : cases) EXPECT_EQ(engine::SizeText(c.bytes), c.text) << c.bytes;
}

// Every door of the engine that writes asks first: on a write-protected
// medium each is refused with the medium's reason and nothing changes.
class MediumPassTest : public enginetest::EngineTest {};

// Each writing door is tried with the volume write-protected. It must be refused before starting
// and leave the tree unchanged, then succeed once the volume is writable again.
TEST_F(MediumPassTest, AWriteProtectedMediumStartsNoPass) {
    enginetest::WriteFile(plat::JoinPath(folder_, L"照片.jpg"), std::string(3000, 'p'));
    enginetest::WriteFile(plat::JoinPath(folder_, L"notes.txt"), "notes");
    HookedFs fs;
    plat::ScopedFileSystem use(fs);
    // The hook reads readOnly at each call, so flipping it between doors changes what the next
    // door sees; 1 GiB free leaves write protection as the only reason to refuse.
    bool readOnly = false;
    fs.volume = [&](plat::FileSystem::VolumeState* vs) {
        vs->readOnly = readOnly;
        vs->freeBytes = 1u << 30;
        return true;
    };
    // Every refused door must report a medium refusal without starting, and the latest UI message
    // must carry code 19, the code the write-protected case above gives.
    auto refused = [&](const engine::PassSummary& s, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(s.started);
        EXPECT_FALSE(s.ok());
        EXPECT_EQ(s.refused, engine::PassSummary::Refusal::Medium);
        const auto msgs = ui_.Messages();
        ASSERT_FALSE(msgs.empty());
        EXPECT_NE(msgs.back().find(L"错误代码为：19"), std::wstring::npos)
            << plat::ToUtf8(msgs.back());
    };
    for (store::Strength strength : {store::Strength::Normal, store::Strength::Highest}) {
        SCOPED_TRACE(plat::ToUtf8(store::KindText(strength)));
        // before is the plain tree; it is compared after the refused encryption and again after
        // the final decryption.
        const auto before = enginetest::Snapshot(folder_);
        readOnly = true;
        refused(engine::EncryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_, strength)),
                "encrypt");
        EXPECT_TRUE(enginetest::SameTree(before, enginetest::Snapshot(folder_)));

        readOnly = false;
        ASSERT_TRUE(
            engine::EncryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_, strength)).ok());
        // stored is the encrypted tree, which none of the refused decryption doors may change.
        const auto stored = enginetest::Snapshot(folder_);
        readOnly = true;
        refused(engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)), "decrypt");
        // The image and re-encrypt doors are only tried for strengths where EncryptsContent holds.
        if (store::EncryptsContent(strength)) {
            refused(engine::DecryptStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_),
                                         engine::DecryptMode::Image),
                    "image");
            refused(engine::ReEncryptAfterImage(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)),
                    "encrypt again");
        }
        EXPECT_TRUE(enginetest::SameTree(stored, enginetest::Snapshot(folder_)));

        readOnly = false;
        ASSERT_TRUE(engine::DecryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_)).ok());
        auto after = enginetest::Snapshot(folder_);
        after.erase(L"ulxjm.exe");  // the program stays where it was placed
        EXPECT_TRUE(enginetest::SameTree(before, after));
        // Removing the program copy returns the folder to the before tree, so the next strength
        // starts from the same files.
        ASSERT_TRUE(plat::Fs().DeleteFile(plat::JoinPath(folder_, L"ulxjm.exe")));
    }
}

}  // namespace
