// The contexts tests give the engine's doors, in one line: the program as
// the test set it up (app::Globals()), the folder, the password, the seam
// and the test's own pass state, with an encryption's
// strength and mail when it has them.
#pragma once

#include <string>
#include <utility>

#include "app/globals.h"
#include "engine/engine.h"

namespace testsupport {

inline engine::PassContext Ctx(std::wstring folder, const plat::Secret& secret, engine::PassUi& ui,
                               engine::PassState& state,
                               store::Strength strength = store::Strength::Normal,
                               std::wstring mail = L"") {
    engine::PassContext ctx(app::PassHost(), std::move(folder), secret, ui, state);
    ctx.strength = strength;
    ctx.mail = std::move(mail);
    return ctx;
}

// Recovery's context: `programPath` is what a finished new store receives
// (empty: nothing).
inline engine::PassContext RecoverCtx(std::wstring folder, std::wstring programPath,
                                      engine::PassUi& ui, engine::PassState& state) {
    engine::PassContext ctx(app::PassHost(), std::move(folder), ui, state);
    ctx.programPath = std::move(programPath);
    return ctx;
}

}  // namespace testsupport
