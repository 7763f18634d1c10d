// The fixed texts the command and the windows both show: the checks before
// an encryption, and the rows of a store folder's listing. One place, so both
// front ends and the tests use the very same strings.
#pragma once

#include <string>

#include "engine/engine.h"

namespace app::texts {

// `format` with every "%s" replaced by `name`.
inline std::wstring WithName(const wchar_t* format, const std::wstring& name) {
    std::wstring out = format;
    for (size_t at = out.find(L"%s"); at != std::wstring::npos;
         at = out.find(L"%s", at + name.size()))
        out.replace(at, 2, name);
    return out;
}

// Before a folder's name in a message; a folder's type in a listing.
inline constexpr const wchar_t* kFolder = engine::texts::kFolder;

// Another run (the window program or the ulxjm command) works on the folder.
inline constexpr const wchar_t* kFolderBusy = L"该文件夹正在被另一个岚栩只读加密处理，请稍后再试。";

// The strengths, as the encrypt window offers them and the command names them.
inline constexpr const wchar_t* kStrengthNormal = L"普通强度";
inline constexpr const wchar_t* kStrengthHigher = L"较高强度";
inline constexpr const wchar_t* kStrengthHighest = L"最高强度";

// Files moved into a store: the browse window's button, the command's summary.
inline constexpr const wchar_t* kMoveIn = L"移入";

// The checks before an encryption.
inline constexpr const wchar_t* kEmptyFolder = L"这是一个空文件夹，不支持对其进行加密。";
inline constexpr const wchar_t* kMappedDrive =
    L"您不能对刚映像解密出来的磁盘进行加密。\r\n\r\n关闭映像出来的磁盘，会重新自动加密。";
inline constexpr const wchar_t* kSystemFolder = L"属于系统文件夹，不能加密。";
inline constexpr const wchar_t* kMayHoldSystemFiles =
    L"加密对象可能包含系统文件，继续操作，可能造成系统不能正常运行。\r\n\r\n您是否继续加密？";
inline constexpr const wchar_t* kSiblingFolder =
    L"加密对象属于岚栩文件夹加密软件所在的文件夹，不能加密。";
inline constexpr const wchar_t* kHiddenFolder =
    L"检测到您要加密的这个文件夹的属性为隐藏。如果加密的话，将自动取消隐藏属性。\r\n\r\n"
    L"您是否继续加密该文件夹？";
inline constexpr const wchar_t* kEmptyPassword = L"密码不能为空";
inline constexpr const wchar_t* kPasswordsDiffer = L"两次输入的密码不一致。";
// Records are kept in the ANSI code page: a character it lacks would be
// stored as "?" and the real password refused afterwards.
inline constexpr const wchar_t* kPasswordNotAnsi =
    L"密码中含有本机不支持的字符（例如表情符号），这样的密码无法保存。请换一个密码。";
// Each content-encrypted file carries the password in its trailer.
inline constexpr const wchar_t* kPasswordTooLongForStrength =
    L"密码太长，较高强度和最高强度加密不支持这么长的密码。请换一个短一些的密码。";
// The question before anything moves: the target, then what it holds.
inline constexpr const wchar_t* kConfirmTargetFormat = L"即将加密“%s”。";
inline std::wstring ConfirmCounts(int files, int folders) {
    return L"其中有 " + std::to_wstring(files) + L" 个文件、" + std::to_wstring(folders) +
           L" 个文件夹，加密后只有输入这次设置的密码才能打开。";
}
inline constexpr const wchar_t* kConfirmKeptOut = L"以下内容保持原样，不放进这次的加密：";
inline constexpr const wchar_t* kConfirmMoreFormat = L"……还有 %s 项";
inline constexpr const wchar_t* kConfirmQuestion = L"是否开始加密？";
inline constexpr const wchar_t* kKeptOwnStore = L"（已经是加密文件夹，由它自己的密码保护）";
inline constexpr const wchar_t* kKeptRunningProgram =
    L"（本程序正在其中运行；要加密它，请把本程序复制到这个文件夹里再运行）";
// Everything the folder holds stays as it is.
inline constexpr const wchar_t* kNothingToEncrypt = L"这个文件夹里没有可以加密的内容：";
inline constexpr const wchar_t* kAlreadyEncrypted = L"该文件夹已经是加密的，不能再次加密。";

namespace rows {

// Column headers.
inline constexpr const wchar_t* kHeaderName = L"名 称";
inline constexpr const wchar_t* kHeaderType = L"文件类型";
inline constexpr const wchar_t* kHeaderSize = L"文件大小";
inline constexpr const wchar_t* kHeaderDate = L"日 期";
inline constexpr const wchar_t* kHeaderFlag = L"标志";
inline constexpr const wchar_t* kHeaderState = L"状态";
inline constexpr const wchar_t* kFlagEncrypted = L"elxjm";
inline constexpr const wchar_t* kStateDecrypted = L"已解密";
inline constexpr const wchar_t* kTypeFolder = kFolder;
inline constexpr const wchar_t* kTypeOther = L"其他文件";
inline constexpr const wchar_t* kTypeSuffix = L" 文件";
inline constexpr const wchar_t* kKB = L"KB";

}  // namespace rows

}  // namespace app::texts
