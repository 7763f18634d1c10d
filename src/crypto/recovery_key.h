// The recovery key of a secure store: 160 random bits shown as 8 groups of
// 5 characters a person can copy down and type, "7K2MQ-...". Each group is
// 4 characters of the key (Crockford's base32: digits and capitals without
// I, L, O and U) and one check character, so a typo is caught before any
// key is tried and the message can name the group to look at again.
//
// 160 bits: the key is drawn at random, not chosen, so guessing it costs
// 2^159 tries on average, each an HKDF and an AES-GCM open, with a salt of
// its own per store. That is far past any attacker and far past the
// password, the weaker door of the same store; 256 bits would add 20
// characters to type for nothing a person could notice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/secret.h"

namespace crypto::secure {

inline constexpr size_t kRecoveryKeySize = 20;
inline constexpr int kRecoveryGroups = 8;

// "XXXXC-XXXXC-...": 8 groups of 4 key characters and a check, upper case.
// Empty when `key` does not hold kRecoveryKeySize bytes.
plat::Secret FormatRecoveryKey(const plat::Secret& key);

struct RecoveryParse {
    enum class Status {
        Ok,
        WrongLength,   // not 40 characters once blanks and dashes are dropped
        BadCharacter,  // a character that is no part of a key; `group` holds it
        BadCheck,      // a group whose check does not fit; `group` is the first
    };
    Status status = Status::Ok;
    int group = 0;           // 1-based; 0 when no one group is to blame
    uint32_t badGroups = 0;  // BadCheck: bit g-1 set for every group g that fails
};

// Reads a typed key: any letter case, blanks, dashes (ASCII or not) and
// full-width characters are fine; I and L read as 1, O as 0. Fills `key`
// (kRecoveryKeySize bytes) only when the result is Ok.
RecoveryParse ParseRecoveryKey(const plat::Secret& typed, plat::Secret* key);

}  // namespace crypto::secure
