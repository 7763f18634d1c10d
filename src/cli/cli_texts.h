// The fixed texts only the command shows. Those the windows show too are
// app/shared_texts.h's, those of a pass engine/pass_texts.h's.
#pragma once

namespace cli::texts {

inline constexpr const wchar_t* kEnterPassword = L"输入密码:";
// After a password was refused.
inline constexpr const wchar_t* kPasswordWrong = L"密码不正确。";
inline constexpr const wchar_t* kCheckPasswordAgain = L"请检查密码后再试。";
// A secure store: what the command does with it so far.
inline constexpr const wchar_t* kSecureOnlyDecrypt =
    L"这是安全强度的加密文件夹，命令行目前只能对它 decrypt（完整解密）和 status。";
// Before the recovery key of a new secure store, on standard output.
inline constexpr const wchar_t* kRecoveryKeyIntro =
    L"恢复密钥（只显示这一次。忘记密码时，只有它能打开这个文件夹。"
    L"请抄下来或保存在别的地方，不要放在这个U盘上）：\n";
// After a path that names nothing.
inline constexpr const wchar_t* kCheckPath = L"。请检查路径是否正确。";

// Around a folder's name: "文件夹<folder>的存储中没有文件夹<sub>。请用 ..."
inline constexpr const wchar_t* kNotInStore = L"的存储中没有文件夹";
inline constexpr const wchar_t* kSeeList = L"。请用 ulxjm list 查看有哪些文件夹。";
inline constexpr const wchar_t* kDestination = L"目标文件夹";
inline constexpr const wchar_t* kMountPoint = L"挂载点";
// "文件夹<folder>：有<n> 个..." in the report of a recovery.
inline constexpr const wchar_t* kFolderHas = L"：有";

// status: what a store holds.
inline constexpr const wchar_t* kNone = L"无";
inline constexpr const wchar_t* kSome = L"有";
inline constexpr const wchar_t* kFoldersCount = L" 个文件夹, ";
inline constexpr const wchar_t* kFilesCount = L" 个文件, 共 ";
inline constexpr const wchar_t* kEncryptUnfinished =
    L"加密没有完成: 存储中还有文件没有强度加密，请再次运行 ulxjm encrypt。\n";
inline constexpr const wchar_t* kDecryptUnfinished =
    L"解密没有完成: 存储中已有解密的文件，请再次运行 ulxjm decrypt。\n";

// verify: a file with an encrypted suffix but no trailer.
inline constexpr const wchar_t* kNoTrailer = L" 没有加密信息，不是强度加密的格式";

}  // namespace cli::texts
