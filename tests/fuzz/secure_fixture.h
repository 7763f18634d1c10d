// The fixed keys the secure-store targets read with and the seeds are
// written with, so seeds reach past the key checks.
#pragma once

#include <string>

#include "crypto/secure_keys.h"
#include "fuzz_check.h"

namespace fuzzsupport {

// The password of the header seeds, and a count low enough to try per input.
inline const wchar_t kSecurePassword[] = L"pw";
inline constexpr uint32_t kSecureCheapIterations = 1000;

inline plat::Secret SecureContentKey() {
    return plat::Secret::Bytes(std::string(crypto::secure::kKeySize, 'k').data(),
                               crypto::secure::kKeySize);
}

inline const crypto::secure::StoreKeys& SecureStoreKeys() {
    static const crypto::secure::StoreKeys keys = [] {
        crypto::secure::StoreKeys k;
        FUZZ_CHECK(crypto::secure::DeriveStoreKeys(
            plat::Secret::Bytes(std::string(crypto::secure::kKeySize, 's').data(),
                                crypto::secure::kKeySize),
            &k));
        return k;
    }();
    return keys;
}

}  // namespace fuzzsupport
