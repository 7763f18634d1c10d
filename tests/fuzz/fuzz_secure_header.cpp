// A secure store's header: input = the whole header file.
#include <cstdint>
#include <string>

#include "crypto/recovery_key.h"
#include "crypto/secure_keys.h"
#include "fuzz_check.h"
#include "secure_fixture.h"

using namespace crypto::secure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    StoreHeader h;
    if (ParseHeader(bytes, &h) != HeaderParse::Ok) return 0;
    // One form per header, and only counts a writer may have used.
    FUZZ_CHECK(size == kHeaderSize);
    FUZZ_CHECK(SerializeHeader(h) == bytes);
    FUZZ_CHECK(h.iterations >= 1 && h.iterations <= kMaxIterations);

    plat::Secret key;
    // An open costs the header's count: only cheap ones are tried here.
    if (h.iterations <= fuzzsupport::kSecureCheapIterations) {
        const Unlock u =
            OpenWithPassword(h, plat::Secret(std::wstring(fuzzsupport::kSecurePassword)), &key);
        FUZZ_CHECK(u != Unlock::Failed);
        FUZZ_CHECK(u == Unlock::Opened ? key.Key().size() == kKeySize : key.empty());
    }
    const plat::Secret recovery =
        plat::Secret::Bytes(std::string(kRecoveryKeySize, 'r').data(), kRecoveryKeySize);
    plat::Secret byRecovery;
    const Unlock u = OpenWithRecoveryKey(h, recovery, &byRecovery);
    FUZZ_CHECK(u != Unlock::Failed);
    FUZZ_CHECK(u == Unlock::Opened ? byRecovery.Key().size() == kKeySize : byRecovery.empty());
    return 0;
}
