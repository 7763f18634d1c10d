// The drive letters both windows map: one owner that reserves, records and
// always releases its letter, and the sweep at start that releases what a
// killed run left.
#include "ui/logic/drive_letters.h"

#include <map>
#include <vector>

#include "app/settings_keys.h"
#include "platform/text.h"
#include "store/layout.h"
#include "ui_logic/ui_logic_fixture.h"

namespace uilogictest {
namespace {

using namespace ui::logic;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class DriveLettersTest : public UiLogicTest {};

// A drive table of our own: letters in use, and what each maps.
class FakeDrives : public DriveTable {
  public:
    std::wstring inUse = L"CD";
    std::map<std::wstring, std::wstring> mapped;
    std::vector<std::wstring> released;
    bool refuse = false;

    std::wstring LettersInUse() override {
        std::wstring s = inUse;
        for (auto& [d, f] : mapped) s += d[0];
        return s;
    }
    bool Reserve(const std::wstring& d) override {
        return !refuse && LettersInUse().find(d[0]) == std::wstring::npos;
    }
    bool Map(const std::wstring& d, const std::wstring& f) override {
        if (refuse) return false;
        mapped[d] = f;
        return true;
    }
    void Release(const std::wstring& d) override {
        released.push_back(d);
        if (!stuck) mapped.erase(d);
    }
    bool stuck = false;
    std::wstring Root(const std::wstring& d) override { return mapped.count(d) ? mapped[d] : L""; }
    std::wstring MappedFolder(const std::wstring& d) override {
        return mapped.count(d) ? mapped[d] : L"";
    }
};

TEST_F(DriveLettersTest, DriveLetterIsReservedRecordedAndAlwaysReleased) {
    EXPECT_EQ(L"Y:", FreeDriveName(L"CDZ"));
    EXPECT_EQ(L"Z:", FreeDriveName(L""));
    EXPECT_EQ(L"A:", FreeDriveName(L"BCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(L"", FreeDriveName(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(L"Y:", MapDriverWithout(L"Z:Y:Z:", L"Z:"));
    EXPECT_EQ(L"Z:Y:", MapDriverWith(L"Y:", L"Z:"));

    FakeDrives table;
    table.inUse = L"CDZ";
    (void)Settings().WriteProfileString(L"", app::ProfileKeys::MapDriver, L"W:");
    {
        ImageDrive drive(table);
        ASSERT_TRUE(drive.Reserve());
        EXPECT_EQ(L"Y:", drive.Name());
        EXPECT_EQ(L"Y:W:", app::Settings::MapDriver());
        ASSERT_TRUE(drive.Map(dir_.path()));
        EXPECT_TRUE(drive.Reachable());
    }  // gone with its owner, whatever happened
    EXPECT_EQ(std::vector<std::wstring>{L"Y:"}, table.released);
    EXPECT_EQ(L"W:", app::Settings::MapDriver());

    // A letter the system keeps stays recorded for the next start.
    table.stuck = true;
    {
        ImageDrive drive(table);
        ASSERT_TRUE(drive.Reserve());
        ASSERT_TRUE(drive.Map(dir_.path()));
    }
    EXPECT_EQ(L"Y:W:", app::Settings::MapDriver());
    table.stuck = false;
    table.mapped.clear();
    (void)Settings().WriteProfileString(L"", app::ProfileKeys::MapDriver, L"W:");

    table.inUse = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ImageDrive none(table);
    EXPECT_FALSE(none.Reserve());
    EXPECT_EQ(L"", none.Name());
    EXPECT_FALSE(none.Map(dir_.path()));
    EXPECT_EQ(L"W:", app::Settings::MapDriver());
}

bool g_heldFolderFree = false;
bool IsFree(const std::wstring& folder) {
    return folder.find(L"held") == std::wstring::npos || g_heldFolderFree;
}

TEST_F(DriveLettersTest, StaleLettersOfKilledRunsAreReleased) {
    FakeDrives table;
    const std::wstring sep(1, plat::kSep);
    const std::wstring tail = sep + L"ulxjm" + sep + L"ffffff";
    table.mapped[L"Y:"] = dir_ / (L"stale" + tail);  // a killed run's
    table.mapped[L"X:"] = dir_ / (L"held" + tail);   // a run still using it
    table.mapped[L"V:"] = dir_ / L"someone-else";    // not a store: not ours
    // A killed browse window's letter, onto the store's working folder.
    table.mapped[L"U:"] = dir_ / (L"browsed" + tail + sep + L"working");
    table.mapped[L"T:"] = dir_ / (L"held" + tail + sep + L"working");
    table.mapped[L"S:"] = dir_ / (L"x" + sep + L"notulxjm" + sep + L"ffffff");  // not ours
    // A killed image use of a store an earlier version made.
    table.mapped[L"R:"] = dir_ / (L"earlier" + sep + L"岚栩目~1" + sep + L"ffffff");
    (void)Settings().WriteProfileString(L"", app::ProfileKeys::MapDriver, L"Y:X:W:V:U:T:S:R:");
    EXPECT_EQ(3, ReleaseStaleDrives(table, &IsFree));
    EXPECT_EQ((std::vector<std::wstring>{L"Y:", L"U:", L"R:"}), table.released);
    EXPECT_EQ(L"X:V:T:S:", app::Settings::MapDriver());  // W: was no longer defined
    g_heldFolderFree = true;
    EXPECT_EQ(2, ReleaseStaleDrives(table, &IsFree));
    EXPECT_EQ(L"V:S:", app::Settings::MapDriver());
    g_heldFolderFree = false;
}

// Wine names a folder through the deepest letter over it: while the letter
// on a store's data folder is there, the one on its working folder reads as
// "Y:\working". Both go at one start, in any order.
TEST_F(DriveLettersTest, ALetterNamedThroughAnotherGoesOnceThatOneHasGone) {
    class NamingThrough : public FakeDrives {
      public:
        std::wstring MappedFolder(const std::wstring& d) override {
            if (d == L"R:" && mapped.count(L"Y:"))
                return L"Y:" + std::wstring(1, plat::kSep) + L"working";
            return FakeDrives::MappedFolder(d);
        }
    } table;
    const std::wstring sep(1, plat::kSep);
    const std::wstring data = dir_ / (L"stale" + sep + L"ulxjm" + sep + L"ffffff");
    table.mapped[L"Y:"] = data;
    table.mapped[L"R:"] = data + sep + L"working";
    (void)Settings().WriteProfileString(L"", app::ProfileKeys::MapDriver, L"R:Y:");
    EXPECT_EQ(2, ReleaseStaleDrives(table, &IsFree));
    EXPECT_EQ((std::vector<std::wstring>{L"Y:", L"R:"}), table.released);
    EXPECT_EQ(L"", app::Settings::MapDriver());
}

// A drive left on purpose (copies still open at close) stays recorded for
// the next start.
TEST_F(DriveLettersTest, LeftDriveStaysRecordedAndMapped) {
    FakeDrives table;
    (void)Settings().WriteProfileString(L"", app::ProfileKeys::MapDriver, L"");
    {
        ImageDrive d(table);
        ASSERT_TRUE(d.Reserve());
        ASSERT_TRUE(d.Map(dir_ / L"w"));
        d.Leave();
    }
    EXPECT_TRUE(table.released.empty());
    EXPECT_EQ(L"Z:", app::Settings::MapDriver());
    EXPECT_EQ(1u, table.mapped.count(L"Z:"));
}

#ifndef _WIN32
// The posix stand-in for drive letters carries the same image use.
TEST_F(DriveLettersTest, ImageDriveOnThisMachine) {
    const std::wstring data = dir_ / L"data";
    ASSERT_TRUE(plat::Fs().CreateDir(data));
    ASSERT_TRUE(WriteFileBytes(plat::JoinPath(data, L"文.txt"), "plain"));
    std::wstring name;
    {
        ImageDrive drive(OsDriveTable());
        ASSERT_TRUE(drive.Reserve());
        name = drive.Name();
        ASSERT_TRUE(drive.Map(data));
        ASSERT_TRUE(drive.Reachable());
        EXPECT_EQ("plain", ReadFileBytes(drive.Root() + L"文.txt"));
        EXPECT_EQ(data, OsDriveTable().MappedFolder(name));
    }
    EXPECT_EQ(L"", OsDriveTable().MappedFolder(name));
    EXPECT_EQ(std::wstring::npos, OsDriveTable().LettersInUse().find(name[0]));
}
#endif

}  // namespace
}  // namespace uilogictest
