// Two names for one object on the medium: what a move between folders that a
// pulled drive cut short leaves on FAT and exFAT. A hard link stands in for
// the damaged pair here; it is the same thing, one object under two names.
#include <gtest/gtest.h>

#include "engine/detail/naming.h"
#include "engine/engine.h"
#include "engine/engine_fixture.h"
#include "engine/hooked_fs.h"
#include "platform/text.h"
#include "store/layout.h"
#include "support/test_files.h"

namespace enginetest {
namespace {

using testsupport::HardLink;

// What the volume says of where data lies.
enum class Starts { Unknown, ByName, AllDifferent };

class SameObjectTest : public EngineTest {
  protected:
    void UseVolume(plat::FileSystem::Format format, Starts starts) {
        fs_.volume = [format](plat::FileSystem::VolumeState* v) {
            v->format = format;
            v->freeBytes = uint64_t(1) << 40;
            return true;
        };
        fs_.storageStart = [starts](const std::wstring& path, uint64_t* start) {
            if (starts == Starts::Unknown) return false;
            // By name: a name's data begins where the same name's does.
            *start = starts == Starts::ByName ? std::hash<std::wstring>()(plat::LeafName(path))
                                              : std::hash<std::wstring>()(path);
            return true;
        };
    }
    void EncryptNormal() {
        WriteFile(plat::JoinPath(folder_, L"a.txt"), "alpha");
        MakeDir(plat::JoinPath(folder_, L"photos"));
        WriteFile(plat::JoinPath(folder_, L"photos/p.jpg"), std::string(1024, 'p'));
        ASSERT_TRUE(engine::EncryptFolder(
                        Ctx(folder_, plat::Secret(L"pw"), ui_, state_, store::Strength::Normal))
                        .ok());
    }
    bool LogHas(const std::wstring& line) {
        const auto lines = LogLines(log_);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    HookedFs fs_;
};

// A restore meeting a name that is the store's own object again moves
// neither name, keeps the store and says why; two objects are numbered as
// ever. Only FAT and exFAT (or a volume that does not say) can hold such a
// pair.
TEST_F(SameObjectTest, RestoreMovesNeitherNameOfOneObject) {
    using F = plat::FileSystem::Format;
    struct Case {
        const char* what;
        F format;
        Starts starts;
        bool linked;  // root/a.txt is the store's a.txt under a second name
        bool refused;
    } cases[] = {
        {"the volume places both names alike", F::FatFamily, Starts::ByName, false, true},
        {"the volume places them apart", F::FatFamily, Starts::AllDifferent, true, false},
        {"the volume does not say; same bytes and times", F::FatFamily, Starts::Unknown, true,
         true},
        {"the volume does not say; a different file", F::FatFamily, Starts::Unknown, false, false},
        {"a format that cannot cross-link", F::Other, Starts::ByName, true, false},
        {"a volume that does not say its format", F::Unknown, Starts::Unknown, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(folder_);
        MakeDir(folder_);
        (void)plat::Fs().DeleteFile(log_);
        EncryptNormal();
        const std::wstring data = store::DataDir(folder_);
        const std::wstring inStore = plat::JoinPath(data, L"a.txt");
        const std::wstring atRoot = plat::JoinPath(folder_, L"a.txt");
        if (c.linked)
            ASSERT_TRUE(HardLink(inStore, atRoot));
        else
            WriteFile(atRoot, "new one");
        plat::ScopedFileSystem use(fs_);
        UseVolume(c.format, c.starts);

        const auto s = engine::RestoreFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
        EXPECT_TRUE(s.started);
        EXPECT_EQ(c.refused, !s.ok());
        EXPECT_EQ(c.refused, LogHas(engine::SameObjectText(inStore, atRoot)));
        EXPECT_EQ(c.refused, store::IsEncryptedFolder(folder_));
        EXPECT_EQ(c.refused, plat::Fs().Exists(inStore));
        EXPECT_EQ(!c.refused, plat::Fs().Exists(plat::JoinPath(folder_, L"a[1].txt")));
        EXPECT_EQ(c.linked ? "alpha" : "new one", ReadFile(atRoot));
        // Everything else came out.
        EXPECT_EQ(std::string(1024, 'p'), ReadFile(plat::JoinPath(folder_, L"photos/p.jpg")));
    }
}

// A folder that is the store's folder under a second name lists the same
// entries: neither moves.
TEST_F(SameObjectTest, RestoreMovesNeitherNameOfOneFolder) {
    EncryptNormal();
    const std::wstring data = store::DataDir(folder_);
    MakeDir(plat::JoinPath(folder_, L"photos"));
    ASSERT_TRUE(
        HardLink(plat::JoinPath(data, L"photos/p.jpg"), plat::JoinPath(folder_, L"photos/p.jpg")));
    plat::ScopedFileSystem use(fs_);
    UseVolume(plat::FileSystem::Format::FatFamily, Starts::Unknown);

    const auto s = engine::RestoreFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_));
    EXPECT_EQ(1, s.moveFailed);
    EXPECT_TRUE(LogHas(engine::SameObjectText(plat::JoinPath(data, L"photos"),
                                              plat::JoinPath(folder_, L"photos"))));
    EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(folder_, L"photos[1]")));
    EXPECT_EQ(std::string(1024, 'p'), ReadFile(plat::JoinPath(data, L"photos/p.jpg")));
    EXPECT_EQ("alpha", ReadFile(plat::JoinPath(folder_, L"a.txt")));
    EXPECT_TRUE(store::IsEncryptedFolder(folder_));
}

// Putting files into a store: an object that already is in the store under
// the same name stays where it is, under both names, and the pass says so.
TEST_F(SameObjectTest, PutInMovesNeitherNameOfOneObject) {
#ifdef _WIN32
    // Under Wine a rename of one hard link onto another of the same file
    // succeeds and changes nothing (POSIX rename), so the plain move a
    // normal store tries first cannot stand in for the damaged pair there.
    const store::Strength kinds[] = {store::Strength::Highest};
#else
    const store::Strength kinds[] = {store::Strength::Normal, store::Strength::Highest};
#endif
    for (store::Strength kind : kinds) {
        SCOPED_TRACE(plat::ToUtf8(store::KindText(kind)));
        RemoveTree(folder_);
        MakeDir(folder_);
        WriteFile(plat::JoinPath(folder_, L"a.txt"), "alpha");
        ASSERT_TRUE(
            engine::EncryptFolder(Ctx(folder_, plat::Secret(L"pw"), ui_, state_, kind)).ok());
        const std::wstring from = Path(L"incoming");
        RemoveTree(from);
        MakeDir(from);
        // The store's name of the object: plain in a normal store, with the
        // suffix a strength store gives.
        const std::wstring inStore = plat::JoinPath(
            store::DataDir(folder_), store::EncryptsContent(kind) ? L"a.txt.zpwenc0" : L"a.txt");
        const std::wstring outside =
            plat::JoinPath(from, store::EncryptsContent(kind) ? L"a.txt.zpwenc0" : L"a.txt");
        const std::string before = ReadFile(inStore);
        ASSERT_TRUE(HardLink(inStore, outside));
        plat::ScopedFileSystem use(fs_);
        UseVolume(plat::FileSystem::Format::FatFamily, Starts::Unknown);

        engine::PutInOptions in;
        in.from = from;
        in.items = {plat::LeafName(outside)};
        const auto s =
            engine::PutIntoStore(Ctx(folder_, plat::Secret(L"pw"), ui_, state_, kind), in);
        EXPECT_FALSE(s.ok());
        EXPECT_EQ(before, ReadFile(inStore));
        EXPECT_EQ(before, ReadFile(outside));
        EXPECT_TRUE(LogHas(engine::SameObjectText(outside, inStore)));
        EXPECT_FALSE(plat::Fs().Exists(plat::JoinPath(store::DataDir(folder_), L"a[1].txt")));
    }
}

}  // namespace
}  // namespace enginetest
