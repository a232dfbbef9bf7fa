// The protection settings of one port: whether files are encrypted on save,
// with which passwords, permissions and key length. The settings store reads
// and writes them (sd_enabled, sd_op, sd_up, sd_permissionFlags, sd_keyLen);
// encryptFile takes its arguments from them.
#pragma once

#include <cstdint>
#include <string>

namespace vellora {

struct SecuritySettings {
    bool enabled = false;       // encrypt on save
    std::string ownerPassword;  // may be empty
    std::string userPassword;   // may be empty: the file then opens without a password
    std::int32_t permissions = -64;  // the /P value, also hashed into the key
    int keyLength = 5;          // bytes: 5 (40-bit, revision 2) or 16 (128-bit, revision 3)
};

}  // namespace vellora
