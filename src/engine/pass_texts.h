// The fixed texts the engine shows: messages of its passes, lines of the pass
// log, the pieces of the progress display's result line. The windows and the
// command name them from here when they say the same thing.
#pragma once

namespace engine::texts {

// ---- Messages of a pass

inline constexpr const wchar_t* kPasswordWrong = L"输入的密码不正确。";
inline constexpr const wchar_t* kEncryptFailed = L"加密出错。";
inline constexpr const wchar_t* kDecryptFailed = L"解密出错。";
inline constexpr const wchar_t* kNothingToDecrypt = L"没有发现需要解密的数据。";

// ---- Lines of the pass log

// The store's folders or records could not be made.
inline constexpr const wchar_t* kMakeStoreFailed = L"建立基本目录失败。";
// After a path; the system's reason follows on the next line.
inline constexpr const wchar_t* kEncryptFailedBecause = L",加密失败，原因如下：";
inline constexpr const wchar_t* kDecryptFailedBecause = L",解密失败，原因如下：";
inline constexpr const wchar_t* kWriteFailedBecause = L",写入失败，原因如下：";
inline constexpr const wchar_t* kSyncFailedBecause = L",保存到磁盘失败，原因如下：";
inline constexpr const wchar_t* kJournalUnreadable = L",无法读取，上次中断的操作没有恢复。";
// Before a path: "文件<path>,..." and "对象<path> 已经更名为<name>".
inline constexpr const wchar_t* kFile = L"文件";
inline constexpr const wchar_t* kObject = L"对象";
inline constexpr const wchar_t* kRenamedTo = L" 已经更名为";
inline constexpr const wchar_t* kAnd = L"和";
// A folder on a server this machine may not change.
inline constexpr const wchar_t* kNoServerRights =
    L"这是由于本机不具备更改服务器上的该文件夹权限所致";

// ---- The result line of the progress display

inline constexpr const wchar_t* kEncryptVerb = L"加密";
inline constexpr const wchar_t* kDecryptVerb = L"解密";
inline constexpr const wchar_t* kCountUnit = L" 个";
// Before the count of objects kept out of the store.
inline constexpr const wchar_t* kKeptOutCount = L"，保持原样 ";

}  // namespace engine::texts
