// What passes know of the program that runs them and of the user's settings.
// The program fills it at start-up (the window program in
// app::InitInstance, the command before its first pass); tests set what they
// need. Passes only read it, so the engine needs nothing from the layers
// above it.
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
};

// The one record of the process.
Host& TheHost();

}  // namespace engine
