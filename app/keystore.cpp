/*
 * Splits map arguments into name and key, and keeps the keys in a session map backed by the
 * desktop's secret store. Remember writes to both, while ArgumentFor tries the session first and
 * copies what the store returns into it. The asynchronous keychain jobs are made to look
 * synchronous by a local event loop with a time limit.
 */
#include "keystore.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>

namespace {

// Read and write jobs must share this name; after a change, keys stored under the old one are no
// longer found.
const char* const KKeyService = "Veldspire Zure map keys";
// How long to wait for the secret store before going on with the session's
// keys alone.
const int KSecretStoreTimeoutMs = 1500;

// Runs a keychain job to its end, or until the time-out.
bool RunJob(QKeychain::Job& job) {
  // The flag is needed besides the loop: a job that finishes inside start calls quit before exec,
  // which would have no effect, and a time-out also ends the loop.
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  QTimer::singleShot(KSecretStoreTimeoutMs, &loop, &QEventLoop::quit);
  job.start();
  if (!finished) loop.exec();
  return finished && job.error() == QKeychain::NoError;
}

}  // namespace

// Only the first comma separates: "a.vdm1,k,1" gives the name "a.vdm1" and the key "k,1".
TMapArgument SplitMapArgument(const QString& argument) {
  TMapArgument result;
  qsizetype comma = argument.indexOf(QChar(u','));
  if (comma < 0) {
    result.fileName = argument;
  } else {
    result.fileName = argument.left(comma);
    result.key = argument.mid(comma + 1).toStdString();
  }
  return result;
}

QString MapNameWithoutKey(const QString& argument) { return SplitMapArgument(argument).fileName; }

std::map<QString, std::string>& KeyStore::Session() {
  static std::map<QString, std::string> keys;
  return keys;
}

bool& KeyStore::UseSecretStore() {
  static bool use = true;
  return use;
}

void KeyStore::SetUseSecretStore(bool use) { UseSecretStore() = use; }

void KeyStore::ClearSession() { Session().clear(); }

void KeyStore::Remember(const QString& argument) {
  TMapArgument split = SplitMapArgument(argument);
  // Tests for the comma, not for an empty key: "a.vdm1," is remembered with an empty key.
  if (argument.indexOf(QChar(u',')) < 0) return;
  auto found = Session().find(split.fileName);
  if (found != Session().end() && found->second == split.key) return;
  Session()[split.fileName] = split.key;
  if (!UseSecretStore()) return;
  QKeychain::WritePasswordJob job(KKeyService);
  // The job lives on the stack, so it must not delete itself when finished.
  job.setAutoDelete(false);
  job.setKey(split.fileName);
  job.setBinaryData(QByteArray::fromStdString(split.key));
  RunJob(job);
}

QString KeyStore::ArgumentFor(const QString& fileName) {
  auto found = Session().find(fileName);
  if (found != Session().end()) return fileName + u',' + QString::fromStdString(found->second);
  if (!UseSecretStore() || fileName.isEmpty()) return fileName;
  QKeychain::ReadPasswordJob job(KKeyService);
  job.setAutoDelete(false);
  job.setKey(fileName);
  if (!RunJob(job)) return fileName;
  std::string key = job.binaryData().toStdString();
  // Later calls for this name are answered from memory without waiting for the store.
  Session()[fileName] = key;
  return fileName + u',' + QString::fromStdString(key);
}
