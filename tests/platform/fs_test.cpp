/*
 * These tests check plat::Fs against Win32 rules: the exact LastError code after each refusal,
 * Move and Copy never overwriting what they must keep, DOS attributes round-tripping on files and
 * folders, directory listings, open dispositions, offset I/O, file times and the bounded
 * ReadSmallFile. Each test works inside its own temporary folder, built by the FsTest fixture and
 * reached through At(). Where the system can't hold a feature (DOS attributes, storage offsets, a
 * second volume, user xattrs), the test skips rather than failing. The POSIX-only parts also look
 * at the on-disk form underneath, namely the user.DOSATTRIB xattr and the mode bits, and cover
 * symbolic links, fifos, cross-volume moves and file names that are not UTF-8.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/env.h"
#include "platform/text.h"
#include "support/deadline.h"
#include "support/hostile_files.h"
#include "support/test_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/xattr.h>
#endif

namespace {

using plat::Fs;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The fixture gives each test a fresh temporary folder, so names like "f" or "d" never collide
// between tests.
class FsTest : public ::testing::Test {
  protected:
    // At() returns the full path of a name inside the temporary folder, built with the folder's
    // operator/.
    std::wstring At(const std::wstring& name) { return tmp_ / name; }
    testsupport::TempFolder tmp_;
};

// Where a file's data lies tells one object under two names (a hard link
// here) from a copy, where the system says; a volume of a format that
// cannot cross-link never reports two names as one object.
TEST_F(FsTest, StorageStartTellsOneObjectFromACopy) {
    // Both files hold the same 70000 bytes, so only the place their data is stored can tell a from
    // b.
    const std::string bytes(70000, 'x');
    ASSERT_TRUE(WriteFileBytes(At(L"a.bin"), bytes));
    ASSERT_TRUE(WriteFileBytes(At(L"b.bin"), bytes));
    // c.bin is a second name for a.bin's file, not a copy of it.
    ASSERT_TRUE(testsupport::HardLink(At(L"a.bin"), At(L"c.bin")));
    for (const wchar_t* name : {L"a.bin", L"b.bin"}) {
        auto f = Fs().Open(At(name), plat::Access::ReadWrite, plat::Disposition::OpenExisting);
        ASSERT_TRUE(f && f->Flush());  // data placed, not only promised
    }
    plat::FileSystem::VolumeState volume;
    ASSERT_TRUE(Fs().QueryVolume(tmp_.path(), &volume));
    // On a volume of another format the call must say no even for a true hard link, which shows
    // that the answer comes from the format and not from comparing the files.
    if (volume.format == plat::FileSystem::Format::Other)
        EXPECT_FALSE(plat::MayShareStorage(At(L"a.bin"), At(L"c.bin")));
    uint64_t a = 0, b = 0, c = 0;
    // Only this first call decides the skip; after it, b and c must also answer.
    if (!Fs().StorageStart(At(L"a.bin"), &a))
        GTEST_SKIP() << "the temporary folder's file system does not say where data lies";
    ASSERT_TRUE(Fs().StorageStart(At(L"b.bin"), &b));
    ASSERT_TRUE(Fs().StorageStart(At(L"c.bin"), &c));
    // A hard link shares its data's location, while a byte-identical copy has its own.
    EXPECT_EQ(a, c);
    EXPECT_NE(a, b);
    // A missing file must fail rather than report some offset.
    EXPECT_FALSE(Fs().StorageStart(At(L"missing.bin"), &a));
}

TEST_F(FsTest, MoveRefusesAnExistingTargetAndKeepsBoth) {
    ASSERT_TRUE(WriteFileBytes(At(L"a"), "A"));
    ASSERT_TRUE(WriteFileBytes(At(L"b"), "B"));
    ASSERT_TRUE(Fs().CreateDir(At(L"d")));
    ASSERT_TRUE(Fs().CreateDir(At(L"e")));

    // Move never replaces the target: each refusal reports kErrAlreadyExists, and the checks after
    // it show both source and target unchanged.
    EXPECT_FALSE(Fs().Move(At(L"a"), At(L"b")));
    EXPECT_EQ(plat::LastError(), plat::kErrAlreadyExists);
    EXPECT_FALSE(Fs().Move(At(L"d"), At(L"e"))) << "even onto an empty folder";
    EXPECT_EQ(plat::LastError(), plat::kErrAlreadyExists);
    // Even a file moved onto an existing folder is refused rather than placed inside that folder.
    EXPECT_FALSE(Fs().Move(At(L"a"), At(L"d")));
    EXPECT_EQ(plat::LastError(), plat::kErrAlreadyExists);
    EXPECT_EQ(ReadFileBytes(At(L"a")), "A");
    EXPECT_EQ(ReadFileBytes(At(L"b")), "B");
    EXPECT_TRUE(Fs().IsDirectory(At(L"e")));

    // A successful move takes a name with a space and non-ASCII characters, and the source name is
    // gone afterwards.
    ASSERT_TRUE(Fs().Move(At(L"a"), At(L"c 岚栩")));
    EXPECT_FALSE(Fs().Exists(At(L"a")));
    EXPECT_EQ(ReadFileBytes(At(L"c 岚栩")), "A");
    ASSERT_TRUE(WriteFileBytes(plat::JoinPath(At(L"d"), L"in"), "x"));
    // A folder moves with its contents, under a new name inside another folder.
    ASSERT_TRUE(Fs().Move(At(L"d"), plat::JoinPath(At(L"e"), L"d2")));
    EXPECT_EQ(ReadFileBytes(plat::JoinPath(plat::JoinPath(At(L"e"), L"d2"), L"in")), "x");
}

// The rule under test is Win32's: a missing last component gives kErrFileNotFound and a missing
// parent folder gives kErrPathNotFound.
TEST_F(FsTest, MissingObjectsReportFileOrPathNotFound) {
    const std::wstring missingDir = At(L"nodir");
    const std::wstring deep = plat::JoinPath(missingDir, L"f");
    ASSERT_TRUE(WriteFileBytes(At(L"f"), "F"));
    // Each check demands both a failure and the exact LastError, so a call that fails with the
    // wrong code is caught.
    auto check = [](const char* what, bool ok, uint32_t expected) {
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(plat::LastError(), expected) << what;
    };
    // GetAttributes signals failure with kInvalidAttributes rather than a bool, so the check
    // negates that comparison.
    check("GetAttributes file", Fs().GetAttributes(At(L"x")) != plat::kInvalidAttributes,
          plat::kErrFileNotFound);
    check("GetAttributes path", Fs().GetAttributes(deep) != plat::kInvalidAttributes,
          plat::kErrPathNotFound);
    check("Move from missing", Fs().Move(At(L"x"), At(L"y")), plat::kErrFileNotFound);
    check("Move into missing folder", Fs().Move(At(L"f"), deep), plat::kErrPathNotFound);
    check("Open missing",
          Fs().Open(At(L"x"), plat::Access::Read, plat::Disposition::OpenExisting) != nullptr,
          plat::kErrFileNotFound);
    check("Create in missing folder",
          Fs().Open(deep, plat::Access::ReadWrite, plat::Disposition::CreateAlways) != nullptr,
          plat::kErrPathNotFound);
    check("CreateDir in missing folder", Fs().CreateDir(deep), plat::kErrPathNotFound);
    check("DeleteFile missing", Fs().DeleteFile(At(L"x")), plat::kErrFileNotFound);
    // Removing a missing folder reports file-not-found, not path-not-found, because its parent
    // exists.
    check("RemoveDir missing", Fs().RemoveDir(At(L"x")), plat::kErrFileNotFound);
    check("Copy from missing", Fs().Copy(At(L"x"), At(L"y"), false), plat::kErrFileNotFound);
    // LongPathName signals failure with an empty string.
    check("LongPathName missing", !Fs().LongPathName(At(L"x")).empty(), plat::kErrFileNotFound);
    // For an existing path that is already in long form, the result is the path unchanged.
    EXPECT_EQ(Fs().LongPathName(At(L"f")), At(L"f"));
}

TEST_F(FsTest, CreateRemoveAndDeleteFollowWin32Rules) {
    ASSERT_TRUE(Fs().CreateDir(At(L"d")));
    // A second CreateDir on the same name fails with kErrAlreadyExists rather than succeeding
    // silently.
    EXPECT_FALSE(Fs().CreateDir(At(L"d")));
    EXPECT_EQ(plat::LastError(), plat::kErrAlreadyExists);
    ASSERT_TRUE(WriteFileBytes(plat::JoinPath(At(L"d"), L"f"), "x"));
    EXPECT_FALSE(Fs().RemoveDir(At(L"d")));
    EXPECT_EQ(plat::LastError(), plat::kErrDirNotEmpty);
    EXPECT_FALSE(Fs().DeleteFile(At(L"d"))) << "DeleteFile never removes a folder";
    // Deleting a folder as a file reports access denied, Win32's code for this case.
    EXPECT_EQ(plat::LastError(), plat::kErrAccessDenied);
    EXPECT_FALSE(Fs().RemoveDir(plat::JoinPath(At(L"d"), L"f")))
        << "RemoveDir never removes a file";
    EXPECT_TRUE(Fs().IsFile(plat::JoinPath(At(L"d"), L"f")));
    ASSERT_TRUE(Fs().DeleteFile(plat::JoinPath(At(L"d"), L"f")));
    // The folder can go once its only file is deleted.
    ASSERT_TRUE(Fs().RemoveDir(At(L"d")));
    EXPECT_FALSE(Fs().Exists(At(L"d")));
}

TEST_F(FsTest, HiddenAndSystemRoundTripOnFilesAndFolders) {
    ASSERT_TRUE(WriteFileBytes(At(L"f"), "x"));
    ASSERT_TRUE(Fs().CreateDir(At(L"d")));
    // The test sets Hidden and System together and then clears them in two steps below.
    const uint32_t hs = plat::kAttrHidden | plat::kAttrSystem;
    for (const wchar_t* name : {L"f", L"d"}) {
        SCOPED_TRACE(plat::ToUtf8(name));
        // The loop's names are "f" and "d", so the first letter tells the folder apart from the
        // file.
        const bool dir = name[0] == L'd';
        // For the folder the Directory bit is passed along with the two flags.
        if (!Fs().SetAttributes(At(name), hs | (dir ? uint32_t{plat::kAttrDirectory} : 0u))) {
            if (plat::LastError() == plat::kErrNotSupported)
                GTEST_SKIP() << "the temporary folder's file system keeps no DOS attributes";
            FAIL() << "SetAttributes failed with " << plat::LastError();
        }
        uint32_t a = Fs().GetAttributes(At(name));
        // The mask includes ReadOnly, so the check also proves that setting Hidden and System did
        // not turn ReadOnly on.
        EXPECT_EQ(a & (hs | plat::kAttrDirectory | plat::kAttrReadOnly),
                  hs | (dir ? plat::kAttrDirectory : 0u));
        std::vector<plat::DirEntry> entries;
        ASSERT_TRUE(Fs().ListDir(tmp_.path(), &entries));
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const plat::DirEntry& e) { return e.name == name; });
        ASSERT_NE(it, entries.end());
        EXPECT_EQ(it->attributes & hs, hs) << "the listing reports them too";
#ifndef _WIN32
        // The form Wine and Samba read and write.
        char buf[32] = {};
        ssize_t n = getxattr(plat::ToUtf8(At(name)).c_str(), "user.DOSATTRIB", buf, sizeof(buf));
        // When getxattr returns -1 the n > 0 guard gives an empty string instead of a negative
        // length; the test expects the exact text "0x6".
        EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "0x6");
#endif
        // Setting Hidden alone must clear System, so SetAttributes replaces the flags rather than
        // adding to them.
        ASSERT_TRUE(Fs().SetAttributes(At(name), plat::kAttrHidden));
        EXPECT_EQ(Fs().GetAttributes(At(name)) & hs, plat::kAttrHidden);
        // kAttrNormal clears both Hidden and System.
        ASSERT_TRUE(Fs().SetAttributes(At(name), plat::kAttrNormal));
        EXPECT_EQ(Fs().GetAttributes(At(name)) & hs, 0u);
    }
}

TEST_F(FsTest, ReadOnlyFileRefusesWritesAndDeletionUntilCleared) {
    ASSERT_TRUE(WriteFileBytes(At(L"f"), "keep"));
    // The ReadOnly attribute is set by the same call that Copy's test uses below.
    ASSERT_TRUE(Fs().SetAttributes(At(L"f"), plat::kAttrReadOnly));
    EXPECT_TRUE(Fs().GetAttributes(At(L"f")) & plat::kAttrReadOnly);
#ifndef _WIN32
    // Windows refuses this; Wine leaves it to the Unix permission bits,
    // which do not stop root, so the check holds only natively there.
    EXPECT_EQ(Fs().Open(At(L"f"), plat::Access::ReadWrite, plat::Disposition::OpenExisting),
              nullptr);
    EXPECT_EQ(plat::LastError(), plat::kErrAccessDenied);
#endif
    // Deletion is refused on every platform with kErrAccessDenied, unlike the write-open above.
    EXPECT_FALSE(Fs().DeleteFile(At(L"f")));
    EXPECT_EQ(plat::LastError(), plat::kErrAccessDenied);
    // Read access stays open to a ReadOnly file.
    EXPECT_NE(Fs().Open(At(L"f"), plat::Access::Read, plat::Disposition::OpenExisting), nullptr);
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(plat::ToUtf8(At(L"f")).c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others; all three must be clear.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "READONLY is the absence of write permission";
#endif
    // Clearing the attribute with kAttrNormal restores write and delete access while the content
    // stays as it was.
    ASSERT_TRUE(Fs().SetAttributes(At(L"f"), plat::kAttrNormal));
    EXPECT_FALSE(Fs().GetAttributes(At(L"f")) & plat::kAttrReadOnly);
    EXPECT_EQ(ReadFileBytes(At(L"f")), "keep");
    EXPECT_TRUE(Fs().DeleteFile(At(L"f")));
}

TEST_F(FsTest, CopyLikeCopyFile) {
    ASSERT_TRUE(WriteFileBytes(At(L"src"), "content"));
    plat::FileTimes t;
    // Only lastWrite is checked after copying; lastAccess is set so that both times are nonzero.
    t.lastWrite = 132000000000000000ULL;  // 2019
    t.lastAccess = 132000000100000000ULL;
    {
        auto f = Fs().Open(At(L"src"), plat::Access::ReadWrite, plat::Disposition::OpenExisting);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->SetTimes(t));
    }
    ASSERT_TRUE(Fs().SetAttributes(At(L"src"), plat::kAttrReadOnly));
    // The true argument refuses an existing target; here dst does not exist yet.
    ASSERT_TRUE(Fs().Copy(At(L"src"), At(L"dst"), true));
    EXPECT_EQ(ReadFileBytes(At(L"dst")), "content");
    // The copy keeps the source's ReadOnly attribute.
    EXPECT_TRUE(Fs().GetAttributes(At(L"dst")) & plat::kAttrReadOnly);
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(Fs().ListDir(tmp_.path(), &entries));
    // The folder holds just src and dst at this point, and both must carry the set write time.
    for (const auto& e : entries) EXPECT_EQ(e.times.lastWrite, t.lastWrite) << plat::ToUtf8(e.name);

    EXPECT_FALSE(Fs().Copy(At(L"src"), At(L"dst"), true));
    // Copy reports kErrFileExists, a different code from the kErrAlreadyExists that Move gives for
    // the same clash.
    EXPECT_EQ(plat::LastError(), plat::kErrFileExists);
#ifndef _WIN32  // as above: Wine run by root writes over READONLY files
    // With false an existing target may be replaced, but a ReadOnly one must stay as it is.
    EXPECT_FALSE(Fs().Copy(At(L"src"), At(L"dst"), false)) << "a READONLY target stays";
    EXPECT_EQ(plat::LastError(), plat::kErrAccessDenied);
#endif

    ASSERT_TRUE(WriteFileBytes(At(L"other"), "a longer old content"));
#ifndef _WIN32  // Windows refuses a HIDDEN target too, but Wine overwrites it
    // The Hidden check runs only if the file system took the attribute.
    if (Fs().SetAttributes(At(L"other"), plat::kAttrHidden)) {
        EXPECT_FALSE(Fs().Copy(At(L"src"), At(L"other"), false)) << "a HIDDEN target stays";
        EXPECT_EQ(plat::LastError(), plat::kErrAccessDenied);
        ASSERT_TRUE(Fs().SetAttributes(At(L"other"), plat::kAttrNormal));
    }
#endif
    // The longer old content is replaced, not overlaid: the result is exactly "content", with no
    // tail left from the old bytes.
    ASSERT_TRUE(Fs().Copy(At(L"src"), At(L"other"), false));
    EXPECT_EQ(ReadFileBytes(At(L"other")), "content");
    ASSERT_TRUE(Fs().ListDir(tmp_.path(), &entries));
    // The three entries are src, dst and other; a fourth would be a leftover temporary file from
    // the copy.
    EXPECT_EQ(entries.size(), 3u) << "no temporary file left behind";

    // Copying a folder is refused, and no target is left created.
    EXPECT_FALSE(Fs().Copy(tmp_.path(), At(L"dircopy"), true)) << "folders are not copied";
    EXPECT_FALSE(Fs().Exists(At(L"dircopy")));
}

TEST_F(FsTest, ListDirReportsEntriesWithoutDots) {
    ASSERT_TRUE(WriteFileBytes(At(L"文件.txt"), "12345"));
    ASSERT_TRUE(Fs().CreateDir(At(L"sub")));
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(Fs().ListDir(tmp_.path(), &entries));
    // The listing order is not guaranteed, so the entries are sorted before they are indexed.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    // Exactly two entries means "." and ".." are never reported.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, L"sub");
    EXPECT_TRUE(entries[0].IsDirectory());
    EXPECT_EQ(entries[1].name, L"文件.txt");
    EXPECT_FALSE(entries[1].IsDirectory());
    // The size is that of the 5-byte content, taken from the listing itself.
    EXPECT_EQ(entries[1].size, 5u);
    EXPECT_NE(entries[1].times.lastWrite, 0u);
    ASSERT_TRUE(Fs().ListDir(At(L"sub"), &entries));
    // An empty folder lists successfully as an empty vector, not as a failure.
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(Fs().ListDir(At(L"none"), &entries));
    // A missing folder gives kErrPathNotFound, because the listing treats the folder as the parent
    // of the name pattern it searches.
    EXPECT_EQ(plat::LastError(), plat::kErrPathNotFound) << "the folder is part of the pattern";
}

// The cheaper listing the passes use must agree with the full one on every
// name and on what is a folder and what a link, or a pass would look into a
// link or miss a folder.
TEST_F(FsTest, ListNamesAgreesWithListDirOnNamesAndKinds) {
    ASSERT_TRUE(WriteFileBytes(At(L"文件.txt"), "12345"));
    ASSERT_TRUE(Fs().CreateDir(At(L"sub")));
    ASSERT_TRUE(Fs().CreateDir(At(L"hidden")));
    // A hidden folder checks that extra attribute bits don't change what counts as a folder.
    ASSERT_TRUE(Fs().SetAttributes(At(L"hidden"), plat::kAttrDirectory | plat::kAttrHidden));
#ifndef _WIN32
    // Besides a live link to a folder, a dangling link and a fifo check that listing never depends
    // on opening or following an entry.
    ASSERT_EQ(symlink("sub", plat::ToUtf8(At(L"to-sub")).c_str()), 0);
    ASSERT_EQ(symlink("nowhere", plat::ToUtf8(At(L"dangling")).c_str()), 0);
    ASSERT_EQ(mkfifo(plat::ToUtf8(At(L"fifo")).c_str(), 0600), 0);
#endif
    // Each entry is reduced to its name and its Directory and ReparsePoint bits, and the result is
    // sorted, since neither listing promises an order and the other fields may differ.
    auto kinds = [](std::vector<plat::DirEntry> entries) {
        std::vector<std::pair<std::wstring, uint32_t>> out;
        for (const auto& e : entries)
            out.emplace_back(e.name,
                             e.attributes & (plat::kAttrDirectory | plat::kAttrReparsePoint));
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<plat::DirEntry> full, names;
    ASSERT_TRUE(Fs().ListDir(tmp_.path(), &full));
    ASSERT_TRUE(Fs().ListNames(tmp_.path(), &names));
    EXPECT_EQ(kinds(names), kinds(full));
#ifndef _WIN32
    // The six entries are the file, sub, hidden, to-sub, dangling and fifo.
    EXPECT_EQ(names.size(), 6u);
    for (const auto& e : names) {
        if (e.name == L"to-sub" || e.name == L"dangling") {
            // A link reports only ReparsePoint, without the Directory bit even when its target is
            // a folder, so no pass walks into it.
            EXPECT_EQ(e.attributes, plat::kAttrReparsePoint) << e.name;
        }
    }
#endif
    EXPECT_FALSE(Fs().ListNames(At(L"none"), &names));
    EXPECT_EQ(plat::LastError(), plat::kErrPathNotFound);
    // Listing a plain file fails, as listing a missing folder does.
    EXPECT_FALSE(Fs().ListNames(At(L"文件.txt"), &names));
}

TEST_F(FsTest, OpenDispositionsAndFileOperations) {
    using plat::Access;
    using plat::Disposition;
    // Nothing exists yet, so OpenExisting returns null.
    EXPECT_EQ(Fs().Open(At(L"f"), Access::Read, Disposition::OpenExisting), nullptr);
    {
        auto f = Fs().Open(At(L"f"), Access::ReadWrite, Disposition::CreateNew);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->WriteAll("0123456789", 10));
        uint64_t pos = 0;
        // Seek also reports the new position through its last argument.
        ASSERT_TRUE(f->Seek(4, SEEK_SET, &pos));
        EXPECT_EQ(pos, 4u);
        // Truncate cuts at the current position, 4, leaving "0123".
        ASSERT_TRUE(f->Truncate());
        uint64_t size = 0;
        ASSERT_TRUE(f->Size(&size));
        EXPECT_EQ(size, 4u);
        // Two bytes back from the end of the 4-byte file is position 2, so the read gives "23".
        ASSERT_TRUE(f->Seek(-2, SEEK_END, &pos));
        char buf[8];
        ASSERT_TRUE(f->ReadExact(buf, 2));
        EXPECT_EQ(std::string(buf, 2), "23");
        // ReadExact fails when it can't supply every requested byte.
        EXPECT_FALSE(f->ReadExact(buf, 1)) << "nothing left to read";
        ASSERT_TRUE(f->Flush());
    }
    // CreateNew on an existing file reports kErrFileExists.
    EXPECT_EQ(Fs().Open(At(L"f"), Access::ReadWrite, Disposition::CreateNew), nullptr);
    EXPECT_EQ(plat::LastError(), plat::kErrFileExists);
    { EXPECT_NE(Fs().Open(At(L"f"), Access::ReadWrite, Disposition::OpenAlways), nullptr); }
    EXPECT_EQ(ReadFileBytes(At(L"f")), "0123") << "OpenAlways keeps the content";
    { EXPECT_NE(Fs().Open(At(L"f"), Access::ReadWrite, Disposition::CreateAlways), nullptr); }
    EXPECT_EQ(ReadFileBytes(At(L"f")), "") << "CreateAlways truncates";
    // Opening a folder as a file fails with kErrAccessDenied.
    EXPECT_EQ(Fs().Open(tmp_.path(), Access::Read, Disposition::OpenExisting), nullptr)
        << "a folder is not a file";
    EXPECT_EQ(plat::LastError(), plat::kErrAccessDenied);
}

// Offset reads and writes leave the position alone, and the size and times
// are the file's as it is now, after writes through the same handle too.
TEST_F(FsTest, OffsetReadsWritesAndSizeAndTimesFollowTheFile) {
    WriteFileBytes(At(L"f"), "0123456789");
    auto f = Fs().Open(At(L"f"), plat::Access::ReadWrite, plat::Disposition::OpenExisting);
    ASSERT_NE(f, nullptr);
    // Writing at 12 into a 10-byte file leaves a two-byte gap at 10 and 11 and makes the size 14.
    ASSERT_TRUE(f->WriteAllAt(12, "AB", 2));
    uint64_t size = 0;
    plat::FileTimes times;
    // The size and times are read through the same handle that just wrote.
    ASSERT_TRUE(f->SizeAndTimes(&size, &times));
    EXPECT_EQ(size, 14u) << "the first answer comes after a write";
    EXPECT_NE(times.lastWrite, 0u);
    // Where a write at an offset leaves the position is not said; a read
    // at an offset leaves it where it was.
    ASSERT_TRUE(f->Seek(2, SEEK_SET));
    char buf[4] = {};
    // Reading 4 bytes at offset 8 gives the last two digits and then the zero-filled gap.
    ASSERT_TRUE(f->ReadExactAt(8, buf, 4));
    EXPECT_EQ(std::string(buf, 4), std::string("89\0\0", 4)) << "the gap reads as zeros";
    ASSERT_TRUE(f->ReadExact(buf, 2));
    EXPECT_EQ(std::string(buf, 2), "23") << "the position stayed where the seek put it";
    // Bytes 13 and 14 are asked for, but the file ends after byte 13, so the read fails.
    EXPECT_FALSE(f->ReadExactAt(13, buf, 2)) << "past the end";
    // A write at exactly the end extends the file by one byte, to 15.
    ASSERT_TRUE(f->WriteAllAt(14, "!", 1));
    ASSERT_TRUE(f->SizeAndTimes(&size, &times));
    EXPECT_EQ(size, 15u);
    // Resetting the handle closes it, so the whole-file read sees every offset write.
    ASSERT_TRUE(f->WriteAllAt(0, "xy", 2));
    f.reset();
    EXPECT_EQ(ReadFileBytes(At(L"f")), std::string("xy23456789\0\0AB!", 15));
}

TEST_F(FsTest, FileTimesRoundTripAndZeroLeavesATimeAlone) {
    ASSERT_TRUE(WriteFileBytes(At(L"f"), "x"));
    auto f = Fs().Open(At(L"f"), plat::Access::ReadWrite, plat::Disposition::OpenExisting);
    ASSERT_NE(f, nullptr);
    plat::FileTimes set;
    set.lastWrite = 130000000001234560ULL;  // 2012, with sub-second digits
    set.lastAccess = 131000000000000000ULL;
    // The write time has sub-second digits, so the round trip must keep full precision.
    ASSERT_TRUE(f->SetTimes(set));
    plat::FileTimes got;
    ASSERT_TRUE(f->GetTimes(&got));
    EXPECT_EQ(got.lastWrite, set.lastWrite);
    EXPECT_EQ(got.lastAccess, set.lastAccess);
    // The creation time was never set, but it must still come back nonzero.
    EXPECT_NE(got.creation, 0u);

    // A default FileTimes leaves lastAccess at zero, and SetTimes must take zero to mean leave
    // that time alone, so the access time from the first call survives.
    plat::FileTimes onlyWrite;
    onlyWrite.lastWrite = 129000000000000000ULL;
    ASSERT_TRUE(f->SetTimes(onlyWrite));
    ASSERT_TRUE(f->GetTimes(&got));
    EXPECT_EQ(got.lastWrite, onlyWrite.lastWrite);
    EXPECT_EQ(got.lastAccess, set.lastAccess);
    f.reset();

    plat::LocalTime lt;
    // The local time is computed from the value set above, whose comment places it in 2012.
    ASSERT_TRUE(plat::FileTimeToLocal(set.lastWrite, &lt));
    EXPECT_EQ(lt.year, 2012);
    ASSERT_TRUE(plat::FileTimeToLocal(116444736000000000ULL - 864000000000ULL * 400, &lt));
    EXPECT_EQ(lt.year, 1968) << "before 1970 too";
}

TEST_F(FsTest, ReadSmallFileReadsWholeSmallFilesOnly) {
    ASSERT_TRUE(WriteFileBytes(At(L"small"), "line\r\nmore"));
    ASSERT_TRUE(WriteFileBytes(At(L"empty"), ""));
    // A file of exactly 16 bytes sits on the limit passed below, and the 17-byte one is one byte
    // over it.
    ASSERT_TRUE(WriteFileBytes(At(L"edge"), std::string(16, 'e')));
    ASSERT_TRUE(WriteFileBytes(At(L"big"), std::string(17, 'b')));
    ASSERT_TRUE(Fs().CreateDir(At(L"dir")));
    // Each case lists whether the read succeeds, the bytes it must return and the size it must
    // report.
    struct Case {
        const wchar_t* name;
        bool read;
        std::string bytes;
        uint64_t size;
    } cases[] = {
        {L"small", true, "line\r\nmore", 10},
        {L"empty", true, "", 0},
        {L"edge", true, std::string(16, 'e'), 16},
        {L"big", false, "", 17},
        {L"dir", false, "", 0},
        {L"missing", false, "", 0},
    };
    for (const Case& c : cases) {
        // The out and size values start as "stale" and 99, so each case proves that both are
        // overwritten, on failure too.
        std::string out = "stale";
        uint64_t size = 99;
        // The limit is 16 bytes: 16 is read, while 17 is refused yet still reports its size of 17;
        // a folder or a missing file reports 0 and returns empty output.
        EXPECT_EQ(plat::ReadSmallFile(At(c.name), 16, &out, &size), c.read) << plat::ToUtf8(c.name);
        EXPECT_EQ(out, c.bytes) << plat::ToUtf8(c.name);
        EXPECT_EQ(size, c.size) << plat::ToUtf8(c.name);
    }
}

#ifndef _WIN32
// A second volume to move to: /dev/shm is a tmpfs on most systems.
TEST_F(FsTest, MoveAcrossVolumesCopiesFilesButRefusesFolders) {
    struct stat a, b;
    // Two paths on the same device can't exercise a cross-volume move, so the test skips in that
    // case.
    if (stat("/dev/shm", &b) != 0 || stat(plat::ToUtf8(tmp_.path()).c_str(), &a) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second volume beside the temporary folder";
    // The tick count makes the folder name unique on the shared /dev/shm.
    const std::wstring other = L"/dev/shm/ulxt-move-" + std::to_wstring(plat::TickMs());
    ASSERT_TRUE(Fs().CreateDir(other));
    // The destructor removes the folder even when an ASSERT returns early, so /dev/shm is not left
    // with test folders.
    struct Cleanup {
        std::wstring p;
        ~Cleanup() { testsupport::RemoveTree(p); }
    } cleanup{other};

    ASSERT_TRUE(WriteFileBytes(At(L"f"), "moved content"));
    plat::FileTimes t;
    t.lastWrite = 130000000000000000ULL;
    {
        auto f = Fs().Open(At(L"f"), plat::Access::ReadWrite, plat::Disposition::OpenExisting);
        ASSERT_TRUE(f && f->SetTimes(t));
    }
    // Hidden is checked after the move only if the file system accepted it here.
    const bool hidden = Fs().SetAttributes(At(L"f"), plat::kAttrHidden);
    // Across volumes a file move turns into a copy and then a delete of the source, and it keeps
    // both the content and the write time.
    ASSERT_TRUE(Fs().Move(At(L"f"), plat::JoinPath(other, L"f")));
    EXPECT_FALSE(Fs().Exists(At(L"f")));
    EXPECT_EQ(ReadFileBytes(plat::JoinPath(other, L"f")), "moved content");
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(Fs().ListDir(other, &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].times.lastWrite, t.lastWrite);
    if (hidden) {
        EXPECT_TRUE(entries[0].attributes & plat::kAttrHidden) << "attributes travel along";
    }

    ASSERT_TRUE(WriteFileBytes(At(L"g"), "new"));
    // The copying path refuses an existing target too, and leaves both files as they were.
    EXPECT_FALSE(Fs().Move(At(L"g"), plat::JoinPath(other, L"f")));
    EXPECT_EQ(plat::LastError(), plat::kErrAlreadyExists);
    EXPECT_EQ(ReadFileBytes(plat::JoinPath(other, L"f")), "moved content");
    EXPECT_EQ(ReadFileBytes(At(L"g")), "new");

    ASSERT_TRUE(Fs().CreateDir(At(L"d")));
    // A folder is not copied across volumes: the move fails with kErrNotSameDevice, the source
    // stays and nothing is created on the other side.
    EXPECT_FALSE(Fs().Move(At(L"d"), plat::JoinPath(other, L"d")));
    EXPECT_EQ(plat::LastError(), plat::kErrNotSameDevice);
    EXPECT_TRUE(Fs().IsDirectory(At(L"d")));
    EXPECT_FALSE(Fs().Exists(plat::JoinPath(other, L"d")));
}

TEST_F(FsTest, SymbolicLinksAreNeverFollowed) {
    ASSERT_TRUE(Fs().CreateDir(At(L"real")));
    ASSERT_TRUE(WriteFileBytes(plat::JoinPath(At(L"real"), L"keep"), "k"));
    // The link points to a folder that holds a file, so following the link would be visible.
    ASSERT_EQ(symlink(plat::ToUtf8(At(L"real")).c_str(), plat::ToUtf8(At(L"link")).c_str()), 0);
    // The attributes are the link's own, not its target's.
    uint32_t a = Fs().GetAttributes(At(L"link"));
    EXPECT_FALSE(a & plat::kAttrDirectory) << "a link to a folder is not walked into";
    EXPECT_TRUE(a & plat::kAttrReparsePoint);
    ASSERT_TRUE(Fs().Move(At(L"link"), At(L"link2")));
    ASSERT_TRUE(Fs().DeleteFile(At(L"link2")));
    EXPECT_EQ(ReadFileBytes(plat::JoinPath(At(L"real"), L"keep")), "k");
}

TEST_F(FsTest, DosAttribTextFormsFromOtherProgramsAreRead) {
    ASSERT_TRUE(WriteFileBytes(At(L"f"), "x"));
    const std::string p = plat::ToUtf8(At(L"f"));
    struct Case {
        std::string value;
        uint32_t bits;
    } cases[] = {
        {"0x2", plat::kAttrHidden},
        {std::string("0x26\0", 5), plat::kAttrHidden | plat::kAttrSystem},  // with its NUL
        {std::string("\x03\x00\x04\x00\x01", 5), 0},  // a binary blob we do not parse
        {"junk", 0},
    };
    for (const auto& c : cases) {
        // Each setxattr replaces the previous value, so each case is read on its own.
        if (setxattr(p.c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0) != 0)
            GTEST_SKIP() << "the temporary folder's file system has no user xattrs";
        // Text forms are parsed, with or without a trailing NUL, while a binary value or junk
        // yields no flags at all.
        EXPECT_EQ(Fs().GetAttributes(At(L"f")) & (plat::kAttrHidden | plat::kAttrSystem), c.bits)
            << c.value;
    }
}
TEST_F(FsTest, NamesThatAreNotUtf8StillRoundTrip) {
    // A GBK name written by another system: bytes that are not UTF-8.
    const std::string raw = plat::ToUtf8(tmp_.path()) + "\xE1\xB0\xE8\xF2.txt";
    FILE* f = fopen(raw.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("gbk", f);
    fclose(f);
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(Fs().ListDir(tmp_.path(), &entries));
    // The folder holds only that file, so the one entry is the name as plat translated it.
    ASSERT_EQ(entries.size(), 1u);
    const std::wstring name = entries[0].name;
    EXPECT_EQ(ReadFileBytes(At(name)), "gbk");
    ASSERT_TRUE(Fs().Move(At(name), At(L"moved")));
    // After moving out and back under the translated name, stat on the original raw bytes must
    // find the file, proving the translation is lossless both ways.
    ASSERT_TRUE(Fs().Move(At(L"moved"), At(name)));
    struct stat st;
    EXPECT_EQ(stat(raw.c_str(), &st), 0) << "the same bytes come back";
}

TEST_F(FsTest, ReadSmallFileRefusesPipesDevicesLinksAndFolders) {
    using testsupport::Hostile;
    ASSERT_TRUE(WriteFileBytes(At(L"target"), "secret"));
    const std::wstring path = At(L"hostile");
    for (Hostile kind : testsupport::kHostileKinds) {
        // Oversized is skipped here; the size limit has its own test above.
        if (kind == Hostile::Oversized) continue;  // see ReadSmallFileReadsWholeSmallFilesOnly
        // Each kind is placed at the same path, with the real file available as a target for the
        // kinds that need one.
        ASSERT_TRUE(testsupport::PlaceHostile(kind, path, At(L"target"), 0))
            << testsupport::HostileName(kind);
        std::string out;
        // A five-second bound turns a read that would block, on a fifo for instance, into a failed
        // test instead of a hang.
        const bool read =
            testsupport::FinishesWithin(std::chrono::seconds(5), "ReadSmallFile",
                                        [&] { return plat::ReadSmallFile(path, 1 << 20, &out); });
        EXPECT_FALSE(read) << testsupport::HostileName(kind);
        EXPECT_EQ(out, "") << testsupport::HostileName(kind);
        // The path is reused by the next kind, so it must be gone first.
        ASSERT_TRUE(testsupport::RemoveTree(path));
    }
}
#endif

}  // namespace
