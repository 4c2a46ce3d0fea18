/*
 * Decrypts a byte stream with three 32-bit keys that are seeded from the password and advanced by
 * every decrypted byte. Order therefore matters: the header goes through acceptHeader first, then
 * the data in sequence, each byte once.
 */
#include "protocols/archives/PkwareDecrypt.h"

#include <zlib.h>

namespace tw {

namespace {

uint32_t crcStep(uint32_t crc, uint8_t byte) {
    static const z_crc_t* table = get_crc_table();
    return table[(crc ^ byte) & 0xff] ^ (crc >> 8);
}

}  // namespace

PkwareDecrypt::PkwareDecrypt(std::string_view password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    for (char c : password) updateKeys(static_cast<uint8_t>(c));
}

void PkwareDecrypt::updateKeys(uint8_t plain) {
    keys_[0] = crcStep(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813u + 1;
    keys_[2] = crcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

uint8_t PkwareDecrypt::streamByte() const {
    // t is at most 65535, so the product stays below 2^32 and no bits are lost before the shift.
    uint32_t t = (keys_[2] | 2) & 0xffff;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void PkwareDecrypt::decrypt(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        data[i] ^= streamByte();
        updateKeys(data[i]);
    }
}

bool PkwareDecrypt::acceptHeader(uint8_t* header, uint8_t check) {
    decrypt(header, kHeaderSize);
    // Only one byte is compared, so about 1 in 256 wrong passwords still passes.
    return header[kHeaderSize - 1] == check;
}

}  // namespace tw
