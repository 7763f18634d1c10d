/*
 * Maps a protected folder to the place of its store. A fixed table of root names, cut on Windows
 * to those its paths can reach, is tried in order: first for an existing data folder, then for a
 * parameter folder, with the current form as the fallback. At builds every path of a Location from
 * one folder and one root name. DataPartsRemoved strips those same names from paths shown to the
 * user.
 */
#include "store/locate.h"

#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace store {

const std::vector<RootName>& AllRootNames() {
    static const std::vector<RootName> kAll = {
        {RootForm::Current, kStoreRoot},
        {RootForm::ShortAlias, kLegacyAlias},
        {RootForm::EarlierVista, kLegacyRootVista},
        {RootForm::EarlierXp, kLegacyRootXp},
    };
    return kAll;
}

const std::vector<RootName>& RootNames() {
#ifdef _WIN32
    // The first two entries are the current form and the short alias, so this relies on
    // AllRootNames keeping those two at the front.
    static const std::vector<RootName> kReached(AllRootNames().begin(), AllRootNames().begin() + 2);
    return kReached;
#else
    return AllRootNames();
#endif
}

bool IsStoreRootName(const std::wstring& name) {
    // Linear over all four names and case-insensitive, reachable on this system or not.
    for (const RootName& r : AllRootNames())
        if (plat::EqualsNoCase(name, r.name)) return true;
    return false;
}

std::wstring Location::DataRel() const {
    // Relative, with the separator inside, built the same way DataPartsRemoved builds it: root
    // name R gives R<sep><data folder>.
    return rootName + plat::kSep + kDataFolderName;
}

std::wstring Location::WorkingDir() const {
    return plat::WithSep(
        plat::JoinPath(plat::JoinPath(dataDir, kWorkingFolderName), kNotDeleteFolderName));
}

namespace {

Location At(const std::wstring& folder, const RootName& r) {
    Location at;
    // The trailing separator is dropped so every joined path below has exactly one separator
    // between parts.
    at.folder = plat::WithoutSep(folder);
    at.form = r.form;
    at.rootName = r.name;
    at.root = plat::JoinPath(at.folder, r.name);
    at.dataDir = plat::JoinPath(at.root, kDataFolderName);
    at.paramDir = plat::JoinPath(at.root, kParamFolderName);
    return at;
}

}  // namespace

Location CurrentForm(const std::wstring& folder) {
    return At(folder, AllRootNames().front());
}

Location Locate(const std::wstring& folder) {
    // An empty folder yields a default Location: empty paths, current form, found false.
    if (folder.empty()) return {};
    plat::FileSystem& fs = plat::Fs();
    for (const RootName& r : RootNames()) {
        Location at = At(folder, r);
        if (!fs.IsDirectory(at.dataDir)) continue;
        at.found = true;
        return at;
    }
    // This second sweep runs only after no name had a data folder, so a complete store under a
    // later name wins over a half-made one under an earlier name.
    for (const RootName& r : RootNames()) {
        Location at = At(folder, r);
        if (fs.IsDirectory(at.paramDir)) return at;
    }
    return CurrentForm(folder);
}

std::wstring DataPartsRemoved(const std::wstring& path) {
    std::wstring text = path;
    for (const RootName& r : AllRootNames()) {
        const std::wstring rel = std::wstring(r.name) + plat::kSep + kDataFolderName;
        const std::wstring part = rel + plat::kSep;
        for (size_t at; (at = plat::FindNoCase(text, part)) != std::wstring::npos;)
            text.erase(at, part.size());
        // The data folder itself: the folder as the user knows it.
        if (plat::EndsWithNoCase(text, rel)) text.resize(text.size() - rel.size());
    }
    return text;
}

}  // namespace store
