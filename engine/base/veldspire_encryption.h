// Block ciphers in cipher-block chaining mode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VeldspireCore {

// An abstract block cipher with cipher-block chaining over whole blocks.
class Encryption {
 public:
  // The longest block length that the chaining supports.
  static constexpr int32_t KMaxBlockLength = 64;

  virtual ~Encryption() = default;
  virtual void SetKey(const uint8_t* key, size_t length) = 0;
  virtual void EncryptBlock(const uint8_t* in, uint8_t* out) const = 0;
  virtual void DecryptBlock(const uint8_t* in, uint8_t* out) const = 0;

  int32_t BlockLength() const noexcept { return m_blockLength; }

  // Chains count blocks from the initial vector iv (one block long); in and
  // out may be the same buffer.
  void EncryptBlocks(const uint8_t* in, uint8_t* out, const uint8_t* iv, size_t count) const;
  void DecryptBlocks(const uint8_t* in, uint8_t* out, const uint8_t* iv, size_t count) const;

 protected:
  explicit Encryption(int32_t blockLength) noexcept : m_blockLength(blockLength) {}
  Encryption(const Encryption&) = default;
  Encryption& operator=(const Encryption&) = default;

 private:
  int32_t m_blockLength;
};

}  // namespace VeldspireCore
