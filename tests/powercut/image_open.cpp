// Leaves a strength store the way the Windows program's image use leaves it:
// every file decrypted in place inside the store, the store marked until it
// is encrypted again. The command line has no such pass (it opens stores
// read-only, or decrypts them out of the store), so the power-cut harness
// uses this to prepare a "second encryption after image use".
//
//   ulx_image_open FOLDER    (the password on standard input, one line)
//
// Exit 0 when the store was opened completely, 1 otherwise.
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

#include "engine/engine.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ulx_image_open FOLDER  (password on standard input)\n");
        return 2;
    }
    std::string line;
    std::getline(std::cin, line);
    std::wstring password = plat::FromUtf8(line);
    plat::Wipe(line);
    engine::RecordingUi ui;
    const std::wstring folder = plat::FromUtf8(argv[1]);
    engine::PassState state;
    // No program of its own: a new store's finishing is not this tool's to do.
    const engine::PassContext recover(engine::Host(), folder, ui, state);
    const engine::RecoveryReport settled = engine::Recover(recover);
    if (!settled.ok()) {
        std::fprintf(stderr, "ulx_image_open: the folder has an unsettled pass\n");
        return 1;
    }
    const plat::Secret secret(std::move(password));
    const engine::PassSummary s = engine::DecryptStore(
        engine::PassContext(engine::Host(), folder, secret, ui, state), engine::DecryptMode::Image);
    plat::Wipe(password);
    for (const auto& m : ui.Messages()) std::fprintf(stderr, "%s\n", plat::ToUtf8(m).c_str());
    return s.ok() ? 0 : 1;
}
