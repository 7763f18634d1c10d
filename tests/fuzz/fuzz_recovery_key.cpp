// A recovery key as typed: input = UTF-8 text.
#include <algorithm>
#include <cstdint>
#include <string>

#include "crypto/recovery_key.h"
#include "fuzz_check.h"
#include "platform/text.h"

using namespace crypto::secure;
using Status = RecoveryParse::Status;

// Each status is checked against what it must leave behind: on Ok a key of the full size whose
// shown form parses back to the very same bytes, and on every failure an empty key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const plat::Secret typed(
        plat::FromUtf8(std::string(reinterpret_cast<const char*>(data), size)));
    plat::Secret key;
    const RecoveryParse r = ParseRecoveryKey(typed, &key);
    switch (r.status) {
        case Status::Ok: {
            FUZZ_CHECK(key.Key().size() == kRecoveryKeySize);
            // What is shown for the key reads back as the same key.
            plat::Secret again;
            FUZZ_CHECK(ParseRecoveryKey(FormatRecoveryKey(key), &again).status == Status::Ok);
            FUZZ_CHECK(std::equal(again.Key().begin(), again.Key().end(), key.Key().begin(),
                                  key.Key().end()));
            break;
        }
        // A wrong length points at no group, so `group` stays 0.
        case Status::WrongLength:
            FUZZ_CHECK(key.empty() && r.group == 0);
            break;
        case Status::BadCharacter:
            // `group` counts from 1, so it lies between 1 and kRecoveryGroups.
            FUZZ_CHECK(key.empty() && r.group >= 1 && r.group <= kRecoveryGroups);
            break;
        case Status::BadCheck:
            FUZZ_CHECK(key.empty() && r.group >= 1 && r.group <= kRecoveryGroups);
            // `badGroups` holds bit group-1 for each failing group; with group 3, bit value 4 must
            // be set and the lower bits (mask 3) clear, and no bit lies past the last group.
            FUZZ_CHECK(r.badGroups & (1u << (r.group - 1)));
            FUZZ_CHECK((r.badGroups & ((1u << (r.group - 1)) - 1)) == 0);  // the first one
            FUZZ_CHECK(r.badGroups < (1u << kRecoveryGroups));
            break;
    }
    return 0;
}
