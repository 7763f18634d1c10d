// Where the store of a protected folder is: the one place that knows every
// name a store root has had. Every caller (start-up, the windows, the
// command, the mount and every pass) finds a store through Locate.
#pragma once

#include <string>
#include <vector>

namespace store {

// The names a store root has had, in the order they are looked for.
enum class RootForm {
    Current,       // "ulxjm": the only form this program writes
    ShortAlias,    // "岚栩目~1": the 8.3 alias through which Windows reaches the two below
    EarlierVista,  // "岚栩目录,勿删除..", written by earlier versions on Vista and later
    EarlierXp,     // "岚栩目录,勿删除...", written by earlier versions before Vista
};

struct RootName {
    RootForm form;
    const wchar_t* name;
};

// The root names a store may be found under on this system. Windows strips
// trailing dots from ordinary paths, so there the two long earlier names
// would name another folder ("岚栩目录,勿删除"): it reaches them through the
// short alias only. Other systems reach the long names directly.
const std::vector<RootName>& RootNames();
// Every root name there is, whatever this system reaches: what is never
// moved or replaced in a protected folder.
const std::vector<RootName>& AllRootNames();
// True for a name any store root has had (any letter case).
bool IsStoreRootName(const std::wstring& name);

// A store's place. Paths carry no trailing separator.
struct Location {
    std::wstring folder;  // the protected folder
    RootForm form = RootForm::Current;
    std::wstring rootName;  // the root's name on disk
    std::wstring root;      // folder + rootName
    std::wstring dataDir;   // root + "ffffff"
    std::wstring paramDir;  // root + "paramff"
    // The data folder exists: the folder counts as encrypted.
    bool found = false;

    // Reached under an earlier version's root name: such a store's records
    // default to normal strength, and the program never writes a new one.
    bool Earlier() const { return form != RootForm::Current; }
    // "<root name><sep>ffffff": what a path shown to the user leaves out.
    std::wstring DataRel() const;
    // The browse window's working area, with a trailing separator.
    std::wstring WorkingDir() const;
};

// The store of `folder`: the first root form whose data folder exists
// (found). When none does, the first whose parameter folder exists (a store
// half made or half removed, which recovery settles), else the current
// form, where a new store goes; found is false for both.
Location Locate(const std::wstring& folder);

// The current form's place in `folder`, whatever is there.
Location CurrentForm(const std::wstring& folder);

// `path` with every store data folder part ("<root>\ffffff\", any root
// form, any letter case) taken out, and a data folder it ends in: how a path
// inside a store is shown.
std::wstring DataPartsRemoved(const std::wstring& path);

}  // namespace store
