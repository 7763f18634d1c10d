// The hide pass: moves objects, unchanged, into a store's data folder (and
// back from the browse working area into the store). Normal-strength
// encryption is exactly this pass; the strength passes run it first.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/detail/naming.h"
#include "engine/engine.h"
#include "engine/pass_log.h"
#include "engine/pass_ui.h"
#include "platform/secret.h"
#include "store/strength.h"

namespace engine {

// Moves between two syncs of the volume, in the passes that only move.
inline constexpr size_t kMovesPerSync = 256;

// Where the objects of an encrypt-side job come from and go.
enum class PutMode {
    NewStore,         // the folder's objects into its own new store (or a whole store again)
    FromWorkingArea,  // the browse window's working copies back to their place in the store
    AddToStore,       // objects from elsewhere into a store, below a sub-folder
};

// What one hide pass does.
struct HideJob {
    std::wstring root;                // folder the objects come from
    std::vector<std::wstring> items;  // names (or relative paths) below root; empty: all of root
    plat::Secret password;
    std::wstring mail;
    store::Strength strength = store::Strength::Normal;
    // NewStore: root into its own store; FromWorkingArea: root lies inside
    // the working area; AddToStore: from root into storeFolder's store.
    PutMode mode = PutMode::NewStore;
    std::wstring storeFolder;  // AddToStore: the protected folder
    std::wstring subPath;      // AddToStore: position inside the store, "" for its top
    // NewStore: the store was made already (records included); only move.
    bool storeReady = false;
    // NewStore: the program placed into the folder; empty: the running one.
    std::wstring exePath;
};

class CJiaMiWeiZhuang {
  public:
    CJiaMiWeiZhuang(PassUi& ui, PassState& state, const Host& host);
    CJiaMiWeiZhuang(const CJiaMiWeiZhuang&) = delete;
    CJiaMiWeiZhuang& operator=(const CJiaMiWeiZhuang&) = delete;

    // The same pass on the caller's thread, for the strength passes: store
    // folders only for a new store, records afterwards for one, done flag left
    // to the caller.
    [[nodiscard]] bool RunInline(const HideJob& job);
    // Synchronous whole pass on the caller's thread: folders, records, the
    // moves, finishing and the done flag. What the command line and tests use.
    [[nodiscard]] bool Run(const HideJob& job);

    // Moves one object; false (counted, listed and logged) when it stays put.
    // `freeName`: a taken `dst` is not a failure; the object goes under a
    // free name by that rule instead. `movedTo` gets the name it went under.
    [[nodiscard]] bool MoveObject(const std::wstring& src, const std::wstring& dst,
                                  const NamingRule* freeName = nullptr,
                                  std::wstring* movedTo = nullptr);
    // Moves a folder object by object (folders cannot cross volumes whole).
    void MoveFolderRecursive(const std::wstring& src, const std::wstring& dst);

    // Objects that could not be moved, in order. Read after the pass ended.
    std::vector<std::wstring> Failures() const;
    // Where each moved object of the pass landed (its name may have changed
    // on the way), in order.
    std::vector<std::wstring> Destinations() const;

    // Where an object of the job goes (exposed for the strength pass).
    std::wstring DestinationOf(const std::wstring& src) const;
    // The data folder of the job's store.
    std::wstring DataFolder() const;

  private:
    void Body(bool inlineRun);
    bool CreateBaseFolders();
    // Where the job's store keeps its data (store::Locate), looked up anew.
    std::wstring FindDataFolder() const;
    void MoveOne(const std::wstring& src);
    void Fail(const std::wstring& src);
    // `src` and the taken `dst` may be one object under two names: both stay.
    void SameObject(const std::wstring& src, const std::wstring& dst);

    PassUi& ui_;
    PassState& state_;
    Host host_;
    PassLog log_;
    HideJob job_;
    int longPathFlag_ = 1;
    bool longPathShown_ = false;
    mutable std::mutex failLock_;
    std::vector<std::wstring> failures_;
    std::vector<std::wstring> destinations_;
    std::wstring dataFolder_;  // DataFolder() of the running body
};

// Skip rule of the top level of a folder being encrypted.
bool IsSkippedTopLevelEntry(const std::wstring& fullPath, const std::wstring& name,
                            const std::wstring& programPath);

// The log line (and the window's wording) for an object kept out.
std::wstring KeptOutReason(const std::wstring& path, KeptOut why);

}  // namespace engine
