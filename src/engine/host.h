// What a pass knows of the program that runs it and of the user's choices.
// The caller hands it in with every pass (PassContext::host): the window
// program and the command build it from their start-up record
// (app::PassHost), tests from their own. The engine keeps no copy of its
// own, so two passes of one process may run for different programs.
#pragma once

#include <functional>
#include <string>

#include "store/layout.h"

namespace engine {

struct Host {
    // The running program: never moved into a store, and the copy a new
    // store receives unless its job names another.
    std::wstring programPath;
    // The pass log; empty: the default beside the program (DefaultLogPath).
    std::wstring logPath;
    // The store folder's name on disk differs from its enumerated name
    // before Vista (EnumerationPath).
    bool vistaOrLater = false;
    // The decorations an encryption gives the folder, as the user set them
    // when the pass finishes; none when unset.
    std::function<store::DecorationChoice()> decorations;

    store::DecorationChoice Decorations() const {
        return decorations ? decorations() : store::DecorationChoice();
    }
    // The log this host's passes write: logPath, or DefaultLogPath().
    std::wstring LogPath() const;
};

}  // namespace engine
