// Encrypted names: round trips, names fit for FAT and Windows, long names
// in sidecars, and names that were changed or moved are refused.
#include "crypto/secure_names.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>

#include "platform/text.h"

namespace {

using namespace crypto::secure;

StoreKeys Keys(char fill = 's') {
    StoreKeys keys;
    EXPECT_TRUE(
        DeriveStoreKeys(plat::Secret::Bytes(std::string(kKeySize, fill).data(), kKeySize), &keys));
    return keys;
}

FolderContext Root(const StoreKeys& keys) {
    FolderContext root{};
    EXPECT_TRUE(RootContext(keys, &root));
    return root;
}

EncryptedName Encrypt(const StoreKeys& keys, const FolderContext& context,
                      const std::wstring& plain) {
    EncryptedName out;
    EXPECT_TRUE(EncryptName(keys, context, plain, &out)) << plain.size();
    return out;
}

// What Windows takes as one name on FAT32, exFAT and NTFS.
bool WindowsTakes(const std::wstring& name) {
    if (name.empty() || name.size() > 255 || name.back() == L'.' || name.back() == L' ')
        return false;
    for (wchar_t c : name)
        if (c < 32 || std::wstring(L"<>:\"/\\|?*").find(c) != std::wstring::npos) return false;
    const std::wstring stem = plat::Fold(name.substr(0, name.find(L'.')));
    static const std::set<std::wstring> kDevices = {L"con",  L"prn",  L"aux",  L"nul",
                                                    L"com1", L"com9", L"lpt1", L"lpt9"};
    return !kDevices.count(stem);
}

TEST(SecureNames, RoundTripsAndEveryEncodedNameFitsWindowsAndFat) {
    const StoreKeys keys = Keys();
    const FolderContext root = Root(keys);
    const std::wstring names[] = {
        L"a",
        L"报告.doc",
        L"岚栩 只读 加密 (2).txt",
        L"a\U0001F600.png",  // outside the BMP
        L"name with trailing dot.",
        L"CON",
        L".hidden",
        std::wstring(81, L'x'),    // the longest ASCII name that stays short
        std::wstring(255, L'长'),  // the longest name Windows takes
    };
    for (const std::wstring& name : names) {
        const EncryptedName e = Encrypt(keys, root, name);
        EXPECT_TRUE(WindowsTakes(e.name)) << e.name.size();
        EXPECT_EQ(e.name, plat::Fold(e.name)) << "lower case only";
        std::wstring back;
        if (e.sidecar.empty()) {
            EXPECT_EQ(FormOf(e.name), NameForm::Short);
            EXPECT_LE(e.name.size(), kMaxShortName);
            ASSERT_TRUE(DecryptName(keys, root, e.name, &back)) << name.size();
        } else {
            EXPECT_EQ(FormOf(e.name), NameForm::Long);
            EXPECT_EQ(FormOf(SidecarName(e.name)), NameForm::Sidecar);
            EXPECT_TRUE(WindowsTakes(SidecarName(e.name)));
            EXPECT_LE(e.sidecar.size(), kMaxSidecarSize);
            ASSERT_TRUE(DecryptLongName(keys, root, e.name, e.sidecar, &back)) << name.size();
        }
        EXPECT_EQ(back, name);
        // The same name in the same folder always gives the same text.
        EXPECT_EQ(Encrypt(keys, root, name).name, e.name);
    }
}

TEST(SecureNames, LongNamesGoToASidecarPastTheLimit) {
    const StoreKeys keys = Keys();
    const FolderContext root = Root(keys);
    // 81 ASCII bytes encode to 175 characters, 82 to 176.
    const EncryptedName at = Encrypt(keys, root, std::wstring(81, L'n'));
    EXPECT_EQ(at.name.size(), kMaxShortName);
    EXPECT_TRUE(at.sidecar.empty());
    const EncryptedName past = Encrypt(keys, root, std::wstring(82, L'n'));
    EXPECT_EQ(past.name.rfind(kLongNamePrefix, 0), 0u);
    EXPECT_EQ(past.sidecar.size(), kMaxShortName + 1);
    std::wstring back;
    EXPECT_FALSE(DecryptName(keys, root, past.name, &back)) << "a long name needs its sidecar";

    // The sidecar is bound to its name: another's, or one changed, is refused.
    const EncryptedName other = Encrypt(keys, root, std::wstring(90, L'm'));
    EXPECT_FALSE(DecryptLongName(keys, root, past.name, other.sidecar, &back));
    std::string changed = past.sidecar;
    changed[40] = changed[40] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(DecryptLongName(keys, root, past.name, changed, &back));
    std::string upper = past.sidecar;
    for (auto& c : upper) c = char(std::toupper(c));
    EXPECT_FALSE(DecryptLongName(keys, root, past.name, upper, &back))
        << "the writer's lower case only: the entry's name is the hash of these bytes";
    std::wstring upperName = past.name;
    for (auto& c : upperName) c = wchar_t(std::towupper(c));
    EXPECT_TRUE(DecryptLongName(keys, root, upperName, past.sidecar, &back))
        << "the entry's name may come back in capitals from a case-blind file system";
    back.clear();
    // A short name's text in a sidecar is not what the writer makes.
    std::wstring shortText = at.name;
    EXPECT_FALSE(DecryptLongName(keys, root, past.name,
                                 std::string(shortText.begin(), shortText.end()), &back));
    EXPECT_TRUE(back.empty());
}

TEST(SecureNames, ChangedOrMovedNamesAreRefused) {
    const StoreKeys keys = Keys();
    const FolderContext root = Root(keys);
    FolderContext docs{}, photos{};
    ASSERT_TRUE(ChildContext(keys, root, L"文档", &docs));
    ASSERT_TRUE(ChildContext(keys, root, L"相册", &photos));
    const std::wstring name = Encrypt(keys, docs, L"报告.doc").name;
    std::wstring back;
    ASSERT_TRUE(DecryptName(keys, docs, name, &back));

    // Same name, other folders: other texts, and none opens in the wrong place.
    EXPECT_NE(Encrypt(keys, photos, L"报告.doc").name, name);
    EXPECT_NE(Encrypt(keys, root, L"报告.doc").name, name);
    EXPECT_FALSE(DecryptName(keys, photos, name, &back));
    EXPECT_FALSE(DecryptName(keys, root, name, &back));
    EXPECT_FALSE(DecryptName(Keys('t'), docs, name, &back)) << "another store";

    // The path decides, not the last name: a/b and b/a differ.
    FolderContext ab{}, ba{}, a{}, b{};
    ASSERT_TRUE(ChildContext(keys, root, L"a", &a));
    ASSERT_TRUE(ChildContext(keys, root, L"b", &b));
    ASSERT_TRUE(ChildContext(keys, a, L"b", &ab));
    ASSERT_TRUE(ChildContext(keys, b, L"a", &ba));
    EXPECT_NE(ab, ba);

    // Letter case is the file system's to ignore; anything else is a change.
    std::wstring upper = name;
    for (auto& c : upper) c = wchar_t(std::towupper(c));
    ASSERT_TRUE(DecryptName(keys, docs, upper, &back));
    EXPECT_EQ(back, L"报告.doc");
    for (size_t at : {size_t(0), size_t(5), size_t(20), name.size() - 1}) {
        std::wstring changed = name;
        changed[at] = changed[at] == L'a' ? L'b' : L'a';
        EXPECT_FALSE(DecryptName(keys, docs, changed, &back)) << at;
    }
    const std::wstring malformed[] = {
        name.substr(0, name.size() - 1),
        name.substr(0, name.size() - 8),
        name + L"a",
        name + L"aaaaaaaa",
        name.substr(0, 10) + L"1" + name.substr(11),  // not base32
        name + L".txt",
        L"",
        L"ulxl-",
    };
    for (const std::wstring& m : malformed) {
        back = L"unchanged";
        EXPECT_FALSE(DecryptName(keys, docs, m, &back)) << m.size();
        EXPECT_EQ(back, L"unchanged");
    }
}

TEST(SecureNames, NamesNoFolderMayHoldAreRefused) {
    const StoreKeys keys = Keys();
    const FolderContext root = Root(keys);
    const std::wstring bad[] = {
        L"",
        L".",
        L"..",
        L"a/b",
        L"a\\b",
        std::wstring(L"a\0b", 3),
        std::wstring(256, L'x'),
        std::wstring(1, wchar_t(0xD800)) + L"x",  // a lone surrogate
    };
    for (const std::wstring& name : bad) {
        EncryptedName e;
        EXPECT_FALSE(EncryptName(keys, root, name, &e)) << name.size();
        FolderContext child{};
        EXPECT_FALSE(ChildContext(keys, root, name, &child)) << name.size();
    }
    // 255 UTF-16 units, counted as Windows counts them: a character
    // outside the BMP is two.
    std::wstring pairs;
    for (int k = 0; k < 32; ++k) pairs += L"\U0001F600";
    EncryptedName e;
    EXPECT_TRUE(EncryptName(keys, root, std::wstring(191, L'a') + pairs, &e));
    EXPECT_FALSE(EncryptName(keys, root, std::wstring(192, L'a') + pairs, &e)) << "256 units";
}

// A name this version wrote must read, and be written again the same way,
// in every later version and both builds: lookups find entries by it.
TEST(SecureNames, ANameWrittenEarlierIsStillTheSame) {
    const StoreKeys keys = Keys('s');
    FolderContext docs{};
    ASSERT_TRUE(ChildContext(keys, Root(keys), L"文档", &docs));
    const std::wstring written = L"7tqlbmkvgvlzaoaibbmv2tthj32vaa3ljxxmhjlkmu5hibrvzs2s5her6szmc";
    std::wstring back;
    ASSERT_TRUE(DecryptName(keys, docs, written, &back));
    EXPECT_EQ(back, L"报告.doc");
    EXPECT_EQ(Encrypt(keys, docs, L"报告.doc").name, written);
}

TEST(SecureNames, FormOfTellsOurNamesFromOthers) {
    const std::pair<std::wstring, NameForm> cases[] = {
        {L"desktop.ini", NameForm::Foreign},
        {L"ulxjm.exe", NameForm::Foreign},
        {std::wstring(47, L'a'), NameForm::Short},  // the shortest encrypted name
        {std::wstring(46, L'a'), NameForm::Foreign},
        {std::wstring(176, L'a'), NameForm::Foreign},
        {L"ulxl-" + std::wstring(52, L'a'), NameForm::Long},
        {L"ULXL-" + std::wstring(52, L'A'), NameForm::Long},
        {L"ulxl-" + std::wstring(52, L'a') + L".name", NameForm::Sidecar},
        {L"ulxl-" + std::wstring(51, L'a'), NameForm::Foreign},
        {L"ulxl-" + std::wstring(52, L'1'), NameForm::Foreign},
        {L"ulxl-" + std::wstring(52, L'a') + L".nam", NameForm::Foreign},
    };
    for (const auto& [name, form] : cases) EXPECT_EQ(FormOf(name), form) << name;
}

}  // namespace
