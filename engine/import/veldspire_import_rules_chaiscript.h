// CChaiScriptHandler: runs the "script" import rules of one rule array. A
// script's text ("{", the script, "}") is parsed once when its rule has
// been read (veldspire_script_parser.h), and each run of the rule evaluates
// the parsed program on the current output of the run, with the same powers
// as the XML rules:
//   globals   layer (a string), object_type (an integer), POINT, LINE and
//             POLYGON (0, 1, 2), attrib (the attributes by key; "name" is
//             the label)
//   functions in(name [, index]), exists(name [, index]),
//             commit([layer [, feature type [, object type]]]),
//             set(key, value), copy([prefix,] pattern),
//             set_feature_info(field 1 to 19, value), set_sub_type,
//             set_speed_limit, set_osm_speed_limit, set_feature_type,
//             set_one_way_forward, set_one_way, set_one_way_backward,
//             set_two_way, set_roundabout, set_toll, set_level, set_bridge,
//             set_tunnel, the access setters (set_public_access,
//             set_pedestrian_access, set_cycle_access,
//             set_motor_vehicle_access, set_vehicle_access,
//             set_emergency_vehicle_access: 0 means no access),
//             set_other_access_restricted, set_feature_info_raw_value,
//             start_group, end_group, dbf_record_count(prefix),
//             is_osm_node, is_osm_way, is_osm_relation, filename, size
// The feature-information setters act on the current output at once;
// layer, object_type and attrib are copies of it, written back by commit,
// start_group and the end of the script.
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
struct TScriptEnvironment;
}  // namespace ImportRules

class CChaiScriptHandler {
 public:
  // Errors of scripts run by this handler are logged to `logger` as
  // "ChaiScript line L, column C: reason" (which ends the process) or,
  // without one, thrown as KErrorCorrupt.
  explicit CChaiScriptHandler(CLogger* logger);
  CChaiScriptHandler(const CChaiScriptHandler&) = delete;
  CChaiScriptHandler& operator=(const CChaiScriptHandler&) = delete;
  ~CChaiScriptHandler();

  // The names scripts can use.
  static const ImportRules::TScriptEnvironment& Environment();
  // Parses a script's text; null when the text has a fault, which is then
  // reported each time the rule runs.
  static std::shared_ptr<const ImportRules::CScriptProgram> Parse(const std::string& text);
  // Runs a script rule on the context's current output. Nothing of the
  // script's changes to layer, object_type and attrib after its last commit
  // is kept when it fails. Not to be called on two threads at once.
  void Execute(ImportRules::CInterpreterContext& context, const ImportRules::CScriptRule& rule);

 private:
  std::unique_ptr<CChaiScriptHandlerImplementation> m_implementation;
};

}  // namespace VeldspireCore
