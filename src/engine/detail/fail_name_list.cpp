/*
 * Reads and writes the rename-failure list, a little-endian binary file of path and value pairs.
 * Serialize writes a count, then each path as a marked wide text with a length in 1, 3 or 7 bytes,
 * then its value. Deserialize reads that back through Reader, which turns its ok flag false on any
 * shortfall. The list is accepted only when every byte was used exactly. Load drops entries whose
 * paths fail UsablePath. Save writes a ".tmp" beside the file, removes the old file and renames
 * the new one into place.
 */
#include "engine/detail/fail_name_list.h"

#include "platform/fs.h"

namespace engine {

namespace {

// Each wider writer emits its low part first, giving the little-endian order the format needs.
void PutU8(std::string& out, uint8_t v) {
    out.push_back(char(v));
}
void PutU16(std::string& out, uint16_t v) {
    PutU8(out, uint8_t(v));
    PutU8(out, uint8_t(v >> 8));
}
void PutU32(std::string& out, uint32_t v) {
    PutU16(out, uint16_t(v));
    PutU16(out, uint16_t(v >> 16));
}

// For example, L"ab" becomes FF FE FF 02 61 00 62 00. A 300-character text uses FF then 2C 01 as
// its length.
void PutText(std::string& out, const std::wstring& text) {
    PutU8(out, 0xFF);
    PutU16(out, 0xFFFE);  // wide-text marker
    const size_t n = text.size();
    if (n < 0xFF) {
        PutU8(out, uint8_t(n));
    } else {
        PutU8(out, 0xFF);
        if (n < 0xFFFE) {
            PutU16(out, uint16_t(n));
        } else {
            PutU16(out, 0xFFFF);
            PutU32(out, uint32_t(n));
        }
    }
    // Each element is cut to 16 bits, as UTF-16LE in the file.
    for (wchar_t c : text) PutU16(out, uint16_t(c));
}

// Once ok is false it stays false, and every later Get returns 0, so callers can check once at the
// end.
struct Reader {
    const std::string& bytes;
    size_t pos = 0;
    bool ok = true;

    uint32_t Get(int size) {
        // pos never passes the size, so the subtraction cannot wrap.
        if (!ok || bytes.size() - pos < size_t(size)) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) v |= uint32_t(uint8_t(bytes[pos + i])) << (8 * i);
        pos += size;
        return v;
    }

    std::wstring Text() {
        if (Get(1) != 0xFF || Get(2) != 0xFFFE) ok = false;
        uint32_t n = Get(1);
        if (n == 0xFF) {
            n = Get(2);
            if (n == 0xFFFF) n = Get(4);
        }
        // Dividing the remaining bytes by 2 refuses a length the file cannot hold before reserve
        // allocates it.
        if (!ok || (bytes.size() - pos) / 2 < n) {
            ok = false;
            return L"";
        }
        std::wstring text;
        text.reserve(n);
        for (uint32_t i = 0; i < n; ++i) text.push_back(wchar_t(Get(2)));
        return text;
    }
};

}  // namespace

std::string CFailNameList::Serialize() const {
    std::string out;
    PutU32(out, uint32_t(items.size()));
    for (const auto& item : items) {
        PutText(out, item.path);
        PutU32(out, uint32_t(item.value));
    }
    return out;
}

bool CFailNameList::Deserialize(const std::string& bytes) {
    items.clear();
    Reader r{bytes};
    // The smallest element is 4 marker and length bytes plus a 4-byte value.
    uint32_t count = r.Get(4);
    // Every element takes at least 8 bytes (empty text and value), so a
    // count the file cannot hold is refused before anything is allocated.
    if (!r.ok || count > (bytes.size() - r.pos) / 8) return false;
    // Read into a local vector, so items stays empty when parsing fails partway.
    std::vector<CFailNameStruct> read;
    for (uint32_t i = 0; r.ok && i < count; ++i) {
        CFailNameStruct s;
        s.path = r.Text();
        s.value = int32_t(r.Get(4));
        if (r.ok) read.push_back(std::move(s));
    }
    // Trailing bytes make the whole list invalid.
    if (!r.ok || r.pos != bytes.size()) return false;
    items = std::move(read);
    return true;
}

bool CFailNameList::UsablePath(const std::wstring& path) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return false;
    // Both separators count: a list written on Windows may use either.
    auto isSep = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    // A leading separator roots the path, and a second character of ':' names a drive.
    if (isSep(path[0]) || (path.size() >= 2 && path[1] == L':')) return false;
    bool named = false;  // "." or "./" names the data folder itself
    size_t start = 0;
    // The "<=" also visits the empty component after a trailing separator, which can never be
    // refused.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSep(path[end])) ++end;
        // Windows may trim trailing dots and spaces: ". ." or "..." can lead up too.
        size_t dots = 0;
        bool onlyDotsAndSpaces = true;
        for (size_t i = start; i < end; ++i) {
            if (path[i] == L'.')
                ++dots;
            else if (path[i] != L' ')
                onlyDotsAndSpaces = false;
        }
        // Thus "..", ". ." and "..." are refused, while ".x" or "a b" counts as a name.
        if (onlyDotsAndSpaces && dots >= 2) return false;
        named = named || !onlyDotsAndSpaces;
        start = end + 1;
    }
    return named;
}

void CFailNameList::Load(const std::wstring& file, std::vector<CFailNameStruct>* rejected) {
    items.clear();
    if (rejected) rejected->clear();
    std::string bytes;
    // A file that is missing, over kMaxFailNameListSize or malformed leaves the list empty.
    if (!plat::ReadSmallFile(file, kMaxFailNameListSize, &bytes) || !Deserialize(bytes)) return;
    std::vector<CFailNameStruct> usable;
    for (auto& item : items) {
        if (UsablePath(item.path))
            usable.push_back(std::move(item));
        else if (rejected)
            rejected->push_back(std::move(item));
    }
    items = std::move(usable);
}

bool CFailNameList::Save(const std::wstring& file) const {
    plat::FileSystem& fs = plat::Fs();
    if (items.empty()) {
        (void)fs.SetAttributes(file, plat::kAttrNormal);
        // Success when the file went, or was never there.
        return fs.DeleteFile(file) || !fs.Exists(file);
    }
    const std::string bytes = Serialize();
    const std::wstring tmp = file + L".tmp";
    {
        auto f = fs.Open(tmp, plat::Access::ReadWrite, plat::Disposition::CreateAlways);
        // The temporary file is removed on any write or flush failure, and the old list stays
        // untouched.
        if (!f || !f->WriteAll(bytes.data(), uint32_t(bytes.size())) || !f->Flush()) {
            f.reset();
            (void)fs.DeleteFile(tmp);
            return false;
        }
    }
    // The old list goes only once the new one is complete beside it.
    if (fs.Exists(file)) {
        (void)fs.SetAttributes(file, plat::kAttrNormal);
        if (!fs.DeleteFile(file)) {
            (void)fs.DeleteFile(tmp);
            return false;
        }
    }
    // If this rename fails, the old list is already gone.
    return fs.Move(tmp, file);
}

}  // namespace engine
