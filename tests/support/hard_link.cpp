// Apart from test_files.cpp: windows.h turns the file system's DeleteFile
// into a macro.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/text.h"
#include "support/test_files.h"

namespace testsupport {

bool HardLink(const std::wstring& existing, const std::wstring& name) {
#ifdef _WIN32
    return CreateHardLinkW(name.c_str(), existing.c_str(), nullptr) != 0;
#else
    return link(plat::ToUtf8(existing).c_str(), plat::ToUtf8(name).c_str()) == 0;
#endif
}

}  // namespace testsupport
