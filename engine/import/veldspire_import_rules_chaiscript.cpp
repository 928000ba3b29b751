// CChaiScriptHandler: the hook through which "script" rules are parsed and
// run.
#include "import/veldspire_import_rules_chaiscript.h"

#include "base/veldspire_result.h"

namespace VeldspireCore {

// The state a handler keeps between runs.
class CChaiScriptHandlerImplementation {
 public:
  explicit CChaiScriptHandlerImplementation(CLogger* logger) noexcept : m_logger(logger) {}

 private:
  [[maybe_unused]] CLogger* m_logger;
};

CChaiScriptHandler::CChaiScriptHandler(CLogger* logger)
    : m_implementation(std::make_unique<CChaiScriptHandlerImplementation>(logger)) {}

CChaiScriptHandler::~CChaiScriptHandler() = default;

std::shared_ptr<const ImportRules::CScriptProgram> CChaiScriptHandler::Parse(const std::string&, CLogger*) {
  throw Result(KErrorUnimplemented);
}

void CChaiScriptHandler::Execute(ImportRules::CInterpreterContext&, const ImportRules::CScriptRule&) {
  throw Result(KErrorUnimplemented);
}

}  // namespace VeldspireCore
