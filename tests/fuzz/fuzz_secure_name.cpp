// Encrypted names of a secure store: input = an entry's name (bytes taken
// as Latin-1 characters) and, as the sidecar of the long name it hashes
// to, the content of a sidecar file. Whatever decrypts must be what the
// writer makes of the name it gave.
#include <cstdint>
#include <string>

#include "crypto/base32.h"
#include "crypto/secure_names.h"
#include "fuzz_check.h"
#include "platform/text.h"
#include "secure_fixture.h"

using namespace crypto::secure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring name(bytes.begin(), bytes.end());
    const StoreKeys& keys = fuzzsupport::SecureStoreKeys();
    FolderContext root{};
    FUZZ_CHECK(RootContext(keys, &root));

    const NameForm form = FormOf(name);
    std::wstring plain;
    if (DecryptName(keys, root, name, &plain)) {
        FUZZ_CHECK(form == NameForm::Short);
        EncryptedName again;
        FUZZ_CHECK(EncryptName(keys, root, plain, &again));
        FUZZ_CHECK(again.sidecar.empty() && again.name == plat::Fold(name));
    }

    // The input as a sidecar, under the long name that matches it.
    uint8_t digest[plat::kSha256Size];
    FUZZ_CHECK(plat::Sha256({data, size}, digest));
    const std::string hash = crypto::Base32Encode(digest);
    const std::wstring longName = kLongNamePrefix + std::wstring(hash.begin(), hash.end());
    FUZZ_CHECK(FormOf(longName) == NameForm::Long);
    if (DecryptLongName(keys, root, longName, bytes, &plain)) {
        EncryptedName again;
        FUZZ_CHECK(EncryptName(keys, root, plain, &again));
        FUZZ_CHECK(again.name == longName);
        FUZZ_CHECK(std::wstring(again.sidecar.begin(), again.sidecar.end()) == plat::Fold(name));
    }
    return 0;
}
