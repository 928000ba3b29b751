// The Twofish block cipher under the engine's block-cipher interface.
#pragma once

#include <memory>

#include "base/veldspire_encryption.h"

namespace VeldspireCore {

// The prepared Twofish key schedule; defined where the cipher is.
struct TwofishKey;

class CTwofishEncryption : public Encryption {
 public:
  static constexpr int32_t KBlockLength = 16;

  CTwofishEncryption();
  ~CTwofishEncryption() override;
  CTwofishEncryption(const CTwofishEncryption&) = delete;
  CTwofishEncryption& operator=(const CTwofishEncryption&) = delete;

  // Keys of fewer than 8 bytes throw KErrorEncryptionKeyTooShort. Shorter
  // keys are padded with zero bytes to 16, 24 or 32 bytes; of a longer key
  // the first 32 bytes are used.
  void SetKey(const uint8_t* key, size_t length) override;
  // Both throw KErrorNoEncryptionKey before a key is set.
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override;

 private:
  std::unique_ptr<TwofishKey> m_key;
  bool m_keySet = false;
};

}  // namespace VeldspireCore
