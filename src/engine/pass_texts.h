// The fixed texts the engine shows: messages of its passes, lines of the pass
// log, the pieces of the progress display's result line. The windows and the
// command name them from here when they say the same thing.
#pragma once

namespace engine::texts {

// ---- Messages of a pass

// Before a folder's name in a message; a folder's type in a listing.
inline constexpr const wchar_t* kFolder = L"文件夹";
// After a folder's quoted name: it holds no store.
inline constexpr const wchar_t* kHoldsNoStore = L"没有加密（其中没有 ulxjm";
inline constexpr const wchar_t* kGiveEncryptedFolder = L"ffffff）。请给出一个已加密的文件夹。";
inline constexpr const wchar_t* kPasswordWrong = L"输入的密码不正确。";
inline constexpr const wchar_t* kEncryptFailed = L"加密出错。";
inline constexpr const wchar_t* kDecryptFailed = L"解密出错。";
inline constexpr const wchar_t* kNothingToDecrypt = L"没有发现需要解密的数据。";
// A secure store.
inline constexpr const wchar_t* kSecurePasswordWrong =
    L"密码不正确。\r\n\r\n如果忘记了密码，可以用加密时保存的恢复密钥设置新密码。";
inline constexpr const wchar_t* kSecureHeaderMissing =
    L"这个加密文件夹的密钥记录（secure.ulxjm）不见了或已损坏，无法打开。";
inline constexpr const wchar_t* kSecureHeaderNewer =
    L"这个加密文件夹是更新版本的本程序建立的，请用新版本打开。";
inline constexpr const wchar_t* kSecureUseNotAvailable =
    L"安全强度的加密文件夹目前只能完整解密：请选择“完全解密”。";
inline constexpr const wchar_t* kEncryptOutOfMemory =
    L"分配内存出错，本次加密失败。\r\n\r\n但是所有的文件已经采用快速方式进行了加密。";
inline constexpr const wchar_t* kDecryptOutOfMemory = L"分配内存出错，本次解密失败。";
inline constexpr const wchar_t* kFolderTooLong = L"本次加密失败。原因是需要加密的文件夹太长。";

// ---- Refusals before a pass (the medium)

// Around the folder: "“<folder>”所在的磁盘".
inline constexpr const wchar_t* kMediumOpen = L"“";
inline constexpr const wchar_t* kMediumOf = L"”所在的磁盘";
// Each followed by the system's reason, then the rest.
inline constexpr const wchar_t* kMediumReadOnly = L"不能写入（";
inline constexpr const wchar_t* kMediumReadOnlyEnd =
    L"）。请打开磁盘的写保护开关，或者把它作为可写的磁盘重新插入，然后再试。";
inline constexpr const wchar_t* kMediumFull = L"空间不足（";
// "）：只剩 <free>，这次至少需要 <need>。请先..."
inline constexpr const wchar_t* kMediumFree = L"）：只剩 ";
inline constexpr const wchar_t* kMediumNeed = L"，这次至少需要 ";
inline constexpr const wchar_t* kMediumFullEnd = L"。请先腾出一些空间，然后再试。";

// ---- Lines of the pass log

// The store's folders or records could not be made.
inline constexpr const wchar_t* kMakeStoreFailed = L"建立基本目录失败。";
// After a path; the system's reason follows on the next line.
inline constexpr const wchar_t* kEncryptFailedBecause = L",加密失败，原因如下：";
inline constexpr const wchar_t* kDecryptFailedBecause = L",解密失败，原因如下：";
inline constexpr const wchar_t* kWriteFailedBecause = L",写入失败，原因如下：";
inline constexpr const wchar_t* kSyncFailedBecause = L",保存到磁盘失败，原因如下：";
inline constexpr const wchar_t* kJournalUnreadable = L",无法读取，上次中断的操作没有恢复。";
// After the system's error code: "错误代码为：<code>,<text>".
inline constexpr const wchar_t* kErrorCode = L"错误代码为：";
// After a path.
inline constexpr const wchar_t* kKeptOwnStore =
    L",没有放进这次的加密，原因是它已经是一个加密文件夹，由它自己的密码保护。";
inline constexpr const wchar_t* kKeptRunningProgram =
    L",没有加密，原因是本程序正在其中运行。要加密它，请把本程序复制到这个文件夹里再运行。";
inline constexpr const wchar_t* kCannotListFolder = L",无法读取文件夹内容，原因如下：";
// After the list's path and an entry's: the entry names a file outside the store.
inline constexpr const wchar_t* kOutsideStoreIgnored = L" 不在存储区内，已忽略。";
inline constexpr const wchar_t* kCannotHideStore = L",不能隐藏加密存储区，原因如下：";
inline constexpr const wchar_t* kPathTooLong = L",加密失败，原因是路径太长。";
// A secure store's files and names, after a path.
inline constexpr const wchar_t* kSecureNotOurs = L",不是本程序安全强度加密的文件，没有解密。";
inline constexpr const wchar_t* kSecureNewerVersion =
    L",是更新版本的本程序加密的，请用新版本解密。";
inline constexpr const wchar_t* kSecureDamaged =
    L",内容已被改动或不完整（校验没有通过），没有解密，加密的文件原样保留。";
inline constexpr const wchar_t* kSecureNameDamaged =
    L",名称已被改动或不属于这个加密文件夹（校验没有通过），原样保留。";
inline constexpr const wchar_t* kSecureLibraryFailed = L"系统的加密组件出错，本次操作没有完成。";
inline constexpr const wchar_t* kSecureNotSaved =
    L",没有完成：磁盘没有确认写入，原来的文件原样保留。";
inline constexpr const wchar_t* kSecureSourceKept =
    L",已处理，但原来的文件没能删除，下次运行时再删除。";
inline constexpr const wchar_t* kSecureLeftoverRemoved =
    L",已经解密；上次中断时留下的、已无法读取的加密副本已删除。";
inline constexpr const wchar_t* kSecureLinkLeft = L",是一个链接，没有加密，原样保留。";
inline constexpr const wchar_t* kSecureBadName =
    L",名称不能加密（名称太长或含有不允许的字符），原样保留。";
inline constexpr const wchar_t* kSecureNoRoom = L",磁盘空间不足，原样保留。";
inline constexpr const wchar_t* kSecureFolderKept =
    L",同名的文件夹已经存在，其中的内容已解密，但留在加密存储区中。";
// After a path: "…,同名文件已存在，解密后的文件改名为：<name>".
inline constexpr const wchar_t* kSecureRenamed = L",同名文件已存在，解密后的文件改名为：";
inline constexpr const wchar_t* kPathTooLongInStore = L",加密失败，原因是放进加密区后路径太长。";
inline constexpr const wchar_t* kFileExists = L",加密失败，原因是已经存在这样一个文件。";
inline constexpr const wchar_t* kCopyTempLeft =
    L",上次中断的解密复制留下的临时文件无法删除，原因如下：";
// "对象<src>和<dst>" then these around the repair hint (crypto::kRepairDiskHint).
inline constexpr const wchar_t* kSameObjectMove =
    L"在磁盘上可能是同一份数据（上次操作中断时磁盘受损），为了不丢失数据，本次没有移动它们。";
inline constexpr const wchar_t* kSameObjectMoveEnd =
    L"再运行一次。修复后仍然出现这个提示的，是两份内容相同的文件，删除或改名其中一份即可。";
// Before a path: "文件<path>,..." and "对象<path> 已经更名为<name>".
inline constexpr const wchar_t* kFile = L"文件";
inline constexpr const wchar_t* kObject = L"对象";
inline constexpr const wchar_t* kRenamedTo = L" 已经更名为";
inline constexpr const wchar_t* kAnd = L"和";
// A folder on a server this machine may not change.
inline constexpr const wchar_t* kNoServerRights =
    L"这是由于本机不具备更改服务器上的该文件夹权限所致";

// ---- The progress display

// Its title, by display kind (0..2 encrypt, 3..5 decrypt).
inline constexpr const wchar_t* kProgressTitles[] = {
    L"快速加密进度--岚栩只读加密",     L"较高强度加密进度--岚栩只读加密",
    L"最高强度加密进度--岚栩只读加密", L"快速解密进度--岚栩只读加密",
    L"较高强度解密进度--岚栩只读加密", L"最高强度解密进度--岚栩只读加密",
    L"安全强度加密进度--岚栩只读加密", L"安全强度解密进度--岚栩只读加密",
};
// Before the count of files left plain.
inline constexpr const wchar_t* kNotStrengthEncrypted = L"未强度加密:";
inline constexpr const wchar_t* kNotStrengthDecrypted = L"未强度解密:";

// The result line: "<verb>完成：共 3 个，已处理 3 个。" and its variants.

inline constexpr const wchar_t* kEncryptVerb = L"加密";
inline constexpr const wchar_t* kDecryptVerb = L"解密";
inline constexpr const wchar_t* kCountUnit = L" 个";
inline constexpr const wchar_t* kTotal = L"共 ";
// "，已<verb> <n> 个，未<verb> <n> 个"
inline constexpr const wchar_t* kDoneCount = L"，已";
inline constexpr const wchar_t* kNotDoneCount = L" 个，未";
inline constexpr const wchar_t* kHandledCount = L"，已处理 ";
inline constexpr const wchar_t* kFailedCount = L"，失败 ";
// Before the count of objects kept out of the store.
inline constexpr const wchar_t* kKeptOutCount = L"，保持原样 ";
inline constexpr const wchar_t* kEnd = L"。";
inline constexpr const wchar_t* kCancelled = L"已取消：";
inline constexpr const wchar_t* kCancelledStrengthNext =
    L"再次运行本程序并输入密码，会把没有加密的文件加密。";
inline constexpr const wchar_t* kCancelledLeftInPlace = L"没有处理的对象还在原来的位置。";
inline constexpr const wchar_t* kNotDurable =
    L"没有完成：磁盘没有确认写入。请不要拔出磁盘，再次运行本程序。";
inline constexpr const wchar_t* kNotAllDone = L"没有全部完成：";
// A pass whose store the drive could not hide (no DOS marks there).
inline constexpr const wchar_t* kStoreVisible =
    L"该磁盘不能隐藏加密存储区，Windows 用户将能看到它。";
inline constexpr const wchar_t* kDone = L"完成：";
// Before the pass log's path.
inline constexpr const wchar_t* kSeeLog = L"详情见日志 ";

}  // namespace engine::texts
