// The passes of a secure store over its data folder: encrypting in place
// every plain name and file below it, and decrypting them back in place.
//
// Nothing is ever overwritten. A file is sealed (or opened) into a working
// file beside it; a batch of working files is made durable, then each gets
// its final name, that is made durable, and only then do the sources go. A
// kill or a pulled stick at any instant leaves every file whole under its
// old name, its new name, or both (the next run keeps one); working files
// (kSecureTempSuffix) are never finished files and a run removes them.
// Folders are renamed whole, before what they hold: a child's encrypted
// name depends on its folder's plain name, not on the folder's name on the
// medium, so a folder is finished from inside whatever its own name.
//
// Each entry tells by itself which form it is in (an encrypted name that
// decrypts under the store's keys, or anything else): a pass cut short is
// finished by running it again, and the two directions undo each other.
#pragma once

#include <string>
#include <vector>

#include "crypto/secure_keys.h"
#include "crypto/secure_names.h"
#include "engine/engine.h"
#include "engine/pass_log.h"

namespace engine {

// The working file of a secure pass: the sealed or opened copy being made,
// named after the entry's encrypted name.
inline constexpr wchar_t kSecureTempSuffix[] = L".ulxs~";

class SecurePass {
  public:
    SecurePass(PassUi& ui, PassState& state, const Host& host,
               const crypto::secure::StoreKeys& keys);
    SecurePass(const SecurePass&) = delete;
    SecurePass& operator=(const SecurePass&) = delete;

    // Encrypts every plain name and file below `dataFolder`; what is
    // encrypted already stays as it is. Counts into the state: total and
    // handled, strengthDone, strengthSkipped (files left plain, each
    // logged with its reason).
    void Encrypt(const std::wstring& dataFolder);
    // Decrypts every encrypted name and file below `dataFolder` in place.
    // A file that fails authentication is never written out: it stays
    // encrypted, named in the log with the reason, and counts as skipped.
    void Decrypt(const std::wstring& dataFolder);

  private:
    struct Finished {
        std::wstring temp;     // the working file
        std::wstring target;   // its final name
        std::wstring source;   // goes once the target is durable
        std::wstring sidecar;  // a long encrypted name's sidecar to remove with the source
        uint64_t bytes = 0;
        uint32_t marks = 0;  // the source's attributes
    };
    using Context = crypto::secure::FolderContext;

    int CountFiles(const std::wstring& dir, bool encrypting);
    void EncryptIn(const std::wstring& dir, const Context& context);
    void DecryptIn(const std::wstring& dir, const Context& context);
    // A sealed file of this store that opens whole.
    bool Authentic(const std::wstring& path);
    bool SealFile(const std::wstring& path, const std::wstring& temp);
    bool OpenFile(const std::wstring& path, const std::wstring& temp, std::wstring* reason);
    // The plain name of an encrypted entry `name` of `dir`; false when it
    // is not one of this store's names in this folder.
    bool PlainNameOf(const std::wstring& dir, const std::wstring& name, const Context& context,
                     std::wstring* plain);
    bool WriteSidecar(const std::wstring& dir, const crypto::secure::EncryptedName& name);
    void RemoveWorkingFiles(const std::wstring& dir, const std::vector<plat::DirEntry>& entries);
    bool HasRoomFor(uint64_t bytes);
    void Queue(Finished f);
    // Makes the batch durable, renames it into place, makes that durable,
    // removes the sources. False: the pass must stop (nothing was lost).
    bool Commit();
    void Skip(const std::wstring& path, const std::wstring& reason);
    bool Stopped();

    PassUi& ui_;
    PassState& state_;
    Host host_;
    PassLog log_;
    const crypto::secure::StoreKeys& keys_;
    std::wstring dataFolder_;
    bool encrypting_ = true;
    bool stopped_ = false;
    std::vector<Finished> batch_;
    uint64_t batchBytes_ = 0;
    uint64_t room_ = UINT64_MAX;
};

// The doors' work on secure stores (engine.cpp routes to them; each raises
// the done flag).
//
// Encrypts ctx.folder into a new secure store: the store key and its
// header, the store made, everything hidden in it, then names and
// contents encrypted. The recovery key goes to ctx.recoveryKey. False:
// refused before anything changed (told).
bool EncryptIntoNewSecureStore(const PassContext& ctx);
// Encrypts what lies plain in an opened secure store: an encryption cut
// short (`resume`), or after its files were used plain.
void EncryptSecureStore(const OpenedStore& store, const PassContext& ctx, bool resume);
// Decrypts an opened secure store in place, then moves everything out and
// removes the store; a store with files that did not decrypt stays, with
// them in it.
void DecryptSecureStoreFully(const OpenedStore& store, const PassContext& ctx);

}  // namespace engine
