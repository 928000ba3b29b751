// CChaiScriptHandler: runs the "script" import rules of one rule array. A
// script's text ("{", the script, "}") is parsed once when its rule has
// been read, and each run of the rule evaluates the parsed program on the
// current output of the run, with the same powers as the XML rules.
//
// The interpreter of the rule-script language is not part of the engine
// yet: parsing and running a script throw KErrorUnimplemented.
#pragma once

#include <memory>
#include <string>

namespace VeldspireCore {

class CChaiScriptHandlerImplementation;
class CLogger;

namespace ImportRules {
class CInterpreterContext;
class CScriptProgram;
class CScriptRule;
}  // namespace ImportRules

class CChaiScriptHandler {
 public:
  // Errors of scripts run by this handler are logged to `logger` (which
  // ends the process) or, without one, thrown as KErrorCorrupt.
  explicit CChaiScriptHandler(CLogger* logger);
  CChaiScriptHandler(const CChaiScriptHandler&) = delete;
  CChaiScriptHandler& operator=(const CChaiScriptHandler&) = delete;
  ~CChaiScriptHandler();

  // Parses a script's text; syntax errors as for running.
  static std::shared_ptr<const ImportRules::CScriptProgram> Parse(const std::string& text, CLogger* logger);
  // Runs the parsed program of a script rule on the context's current
  // output. Not to be called on two threads at once.
  void Execute(ImportRules::CInterpreterContext& context, const ImportRules::CScriptRule& rule);

 private:
  std::unique_ptr<CChaiScriptHandlerImplementation> m_implementation;
};

}  // namespace VeldspireCore
