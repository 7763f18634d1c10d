// Telling two names of one object on a damaged FAT or exFAT volume from two
// objects.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/fs.h"

namespace plat {

namespace {

bool SameBytes(File& a, File& b, uint64_t size) {
    std::vector<uint8_t> x(64 * 1024), y(64 * 1024);
    for (uint64_t at = 0; at < size;) {
        const uint32_t len = uint32_t(std::min<uint64_t>(x.size(), size - at));
        if (!a.ReadExact(x.data(), len) || !b.ReadExact(y.data(), len)) return false;
        if (!std::equal(x.begin(), x.begin() + len, y.begin())) return false;
        at += len;
    }
    return true;
}

// Two files that hold the same bytes under the same size, creation and
// last-write times: what two entries naming the same clusters show (a copy
// gets a creation time of its own where the system keeps one). Empty files name
// no clusters.
bool LookTheSame(const std::wstring& a, const std::wstring& b) {
    FileSystem& fs = Fs();
    std::unique_ptr<File> fa = fs.Open(a, Access::Read, Disposition::OpenExisting);
    std::unique_ptr<File> fb = fs.Open(b, Access::Read, Disposition::OpenExisting);
    if (!fa || !fb) return false;
    uint64_t sa = 0, sb = 0;
    FileTimes ta, tb;
    if (!fa->SizeAndTimes(&sa, &ta) || !fb->SizeAndTimes(&sb, &tb)) return false;
    if (sa == 0 || sa != sb || ta.lastWrite != tb.lastWrite || ta.creation != tb.creation)
        return false;
    return SameBytes(*fa, *fb, sa);
}

// Two folders listing the same names, kinds, sizes and times:
// what two entries naming the same folder clusters show. An empty folder
// holds nothing to lose.
bool ListTheSame(const std::wstring& a, const std::wstring& b) {
    std::vector<DirEntry> la, lb;
    if (!Fs().ListDir(a, &la) || !Fs().ListDir(b, &lb)) return false;
    if (la.empty() || la.size() != lb.size()) return false;
    auto byName = [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; };
    std::sort(la.begin(), la.end(), byName);
    std::sort(lb.begin(), lb.end(), byName);
    for (size_t k = 0; k < la.size(); ++k) {
        const DirEntry& x = la[k];
        const DirEntry& y = lb[k];
        if (x.name != y.name || x.IsDirectory() != y.IsDirectory() || x.size != y.size ||
            x.times.lastWrite != y.times.lastWrite || x.times.creation != y.times.creation)
            return false;
    }
    return true;
}

}  // namespace

bool MayShareStorage(const std::wstring& a, const std::wstring& b) {
    FileSystem& fs = Fs();
    FileSystem::VolumeState volume;
    if (fs.QueryVolume(b, &volume) && volume.format == FileSystem::Format::Other) return false;
    const uint32_t ka = fs.GetAttributes(a);
    const uint32_t kb = fs.GetAttributes(b);
    if (ka == kInvalidAttributes || kb == kInvalidAttributes) return false;
    const bool folder = (ka & kAttrDirectory) != 0;
    if (folder != ((kb & kAttrDirectory) != 0)) return false;
    uint64_t sa = 0, sb = 0;
    if (fs.StorageStart(a, &sa) && fs.StorageStart(b, &sb)) return sa == sb;
    return folder ? ListTheSame(a, b) : LookTheSame(a, b);
}

}  // namespace plat
