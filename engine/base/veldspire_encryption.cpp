#include "base/veldspire_encryption.h"

#include <cassert>
#include <cstring>

namespace VeldspireCore {

void Encryption::EncryptBlocks(const uint8_t* in, uint8_t* out, const uint8_t* iv, size_t count) const {
  const size_t length = size_t(m_blockLength);
  assert(length > 0 && length <= size_t(KMaxBlockLength));
  uint8_t block[KMaxBlockLength];
  const uint8_t* previous = iv;
  for (size_t i = 0; i < count; i++, in += length, out += length) {
    for (size_t j = 0; j < length; j++) block[j] = in[j] ^ previous[j];
    EncryptBlock(block, out);
    previous = out;
  }
}

void Encryption::DecryptBlocks(const uint8_t* in, uint8_t* out, const uint8_t* iv, size_t count) const {
  const size_t length = size_t(m_blockLength);
  assert(length > 0 && length <= size_t(KMaxBlockLength));
  // The ciphertext of a block is the chaining value of the next one, so it
  // is saved before the block is decrypted (in may equal out).
  uint8_t previous[KMaxBlockLength];
  uint8_t saved[KMaxBlockLength];
  std::memcpy(previous, iv, length);
  for (size_t i = 0; i < count; i++, in += length, out += length) {
    std::memcpy(saved, in, length);
    DecryptBlock(saved, out);
    for (size_t j = 0; j < length; j++) out[j] ^= previous[j];
    std::memcpy(previous, saved, length);
  }
}

}  // namespace VeldspireCore
