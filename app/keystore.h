// Keys of encrypted maps and access tokens of online maps. A map argument
// is a file name (or URL), optionally followed by a comma and its key. The
// settings and every text shown keep only the name; the key is kept in the
// desktop's secret store, and for the running session in memory, so that a
// window restored at the next start opens with its key again when the secret
// store answers.
#pragma once

#include <QString>
#include <map>
#include <string>

// A map argument split at its first comma.
struct TMapArgument {
  QString fileName;
  std::string key;  // UTF-8; empty without a comma
};
TMapArgument SplitMapArgument(const QString& argument);
// The name of a map argument as stored and shown: the part before its first
// comma.
QString MapNameWithoutKey(const QString& argument);

class KeyStore {
 public:
  // Remembers the key of a map argument that has one (for the session at
  // once, in the secret store when it answers); nothing for one without.
  static void Remember(const QString& argument);
  // The argument to open a stored map name with: the name, a comma and its
  // key when one is known, else the name alone.
  static QString ArgumentFor(const QString& fileName);
  // Forgets what the session holds (the tests use it to start afresh).
  static void ClearSession();
  // Whether the secret store is asked; the tests switch it off so that no
  // test waits for a D-Bus service.
  static void SetUseSecretStore(bool use);

 private:
  static std::map<QString, std::string>& Session();
  static bool& UseSecretStore();
};
