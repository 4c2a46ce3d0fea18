#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tw {

// The traditional PKWARE stream cipher of ZIP entries (read side only: we never write it).
class PkwareDecrypt {
public:
    static constexpr size_t kHeaderSize = 12;

    explicit PkwareDecrypt(std::string_view password);

    // Decrypts the 12-byte header in place; true when its last byte equals the check byte
    // (the CRC's high byte, or the DOS time's high byte for entries with a data descriptor).
    bool acceptHeader(uint8_t* header, uint8_t check);
    void decrypt(uint8_t* data, size_t size);

private:
    void updateKeys(uint8_t plain);
    uint8_t streamByte() const;

    uint32_t keys_[3];
};

}  // namespace tw
