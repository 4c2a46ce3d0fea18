#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// Byte helpers. Data is a std::string of bytes.

std::string dataBase64(std::string_view data);  // standard Base64 with "=" padding
// Hexadecimal numbers separated by white space, each appended as a 32-bit little-endian word.
std::string dataFromHexString(std::string_view text);

std::string md5StringFromData(std::string_view data);  // 32 upper-case hex digits
std::string md5String(std::string_view data);          // 32 upper-case hex digits
std::string sha256String(std::string_view data);       // 64 upper-case hex digits
std::string sha256Base64(std::string_view data);       // digest bytes in Base64
std::string sha1Base64(std::string_view data);         // digest bytes in Base64
std::string dataSha1HexBase64(std::string_view data);  // lower-case hex digest, that text in Base64
// As dataSha1HexBase64 over the text's bytes; a text with any non-ASCII character digests as empty.
std::string sha1HexBase64(std::string_view text);

// The process-wide digest-based pseudo-random sequence.
void seedRandomSHA(int32_t seed);
int32_t randomSHA();

// XORs the first min(size, 1000) bytes with the key repeated; an empty or non-ASCII key
// leaves the data unchanged.
void dataXorWithString(std::string& data, std::string_view key);

}  // namespace tw
