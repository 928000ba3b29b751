/*
 * Keys Nettle's Twofish and runs single 16-byte blocks through it: SetKey fits the key to a size
 * the cipher accepts, fills the schedule and then raises m_keySet, which both block methods test
 * before they read the schedule.
 */
#include "base/veldspire_twofish_encryption.h"

#include <cstring>

#include <nettle/twofish.h>

#include "base/veldspire_result.h"

namespace VeldspireCore {

struct TwofishKey {
  twofish_ctx context;
};

CTwofishEncryption::CTwofishEncryption() : Encryption(KBlockLength), m_key(std::make_unique<TwofishKey>()) {}

CTwofishEncryption::~CTwofishEncryption() = default;

void CTwofishEncryption::SetKey(const uint8_t* key, size_t length) {
  if (length < 8) throw Result(KErrorEncryptionKeyTooShort);
  uint8_t padded[TWOFISH_MAX_KEY_SIZE] = {};
  if (length > TWOFISH_MAX_KEY_SIZE) length = TWOFISH_MAX_KEY_SIZE;
  std::memcpy(padded, key, length);
  // The smallest size that holds the key is chosen, so 17 bytes select 24 and the last 7 stay zero
  // from `padded`.
  size_t size = length <= TWOFISH128_KEY_SIZE   ? TWOFISH128_KEY_SIZE
                : length <= TWOFISH192_KEY_SIZE ? TWOFISH192_KEY_SIZE
                                                : TWOFISH256_KEY_SIZE;
  twofish_set_key(&m_key->context, size, padded);
  m_keySet = true;
}

void CTwofishEncryption::EncryptBlock(const uint8_t* in, uint8_t* out) const {
  if (!m_keySet) throw Result(KErrorNoEncryptionKey);
  // Nettle takes the destination before the source.
  twofish_encrypt(&m_key->context, KBlockLength, out, in);
}

void CTwofishEncryption::DecryptBlock(const uint8_t* in, uint8_t* out) const {
  if (!m_keySet) throw Result(KErrorNoEncryptionKey);
  twofish_decrypt(&m_key->context, KBlockLength, out, in);
}

}  // namespace VeldspireCore
