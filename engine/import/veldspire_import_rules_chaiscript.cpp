// CChaiScriptHandler: the functions and globals of import scripts, bound to
// the current output and the input of a rule run.
#include "import/veldspire_import_rules_chaiscript.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/veldspire_logger.h"
#include "base/veldspire_result.h"
#include "import/veldspire_import_rules.h"
#include "import/veldspire_object_input.h"
#include "import/veldspire_script_evaluator.h"
#include "import/veldspire_script_parser.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_expression_value.h"

namespace VeldspireCore {

using namespace ImportRules;

namespace {

using P = TScriptParameter;
using Field = FeatureInfo::Field;

// The globals, in the order of the environment.
enum TGlobal : size_t { ELayer, EObjectType, EPoint, ELine, EPolygon, EAttrib };

// The function forms, in the order of the environment.
enum TFunction : size_t {
  EIn2,
  EIn1,
  EExists2,
  EExists1,
  ECommit3,
  ECommit2,
  ECommit1,
  ECommit0,
  ESet,
  ECopy1,
  ECopy2,
  ESetFeatureInfo,
  ESetSubType,
  ESetSpeedLimit,
  ESetOsmSpeedLimit,
  ESetFeatureType,
  ESetOneWayForward,
  ESetOneWay,
  ESetOneWayBackward,
  ESetTwoWay,
  ESetRoundabout,
  ESetToll,
  ESetLevel,
  ESetBridge,
  ESetTunnel,
  ESetPublicAccess,
  ESetPedestrianAccess,
  ESetCycleAccess,
  ESetMotorVehicleAccess,
  ESetVehicleAccess,
  ESetEmergencyVehicleAccess,
  ESetOtherAccessRestricted,
  ESetFeatureInfoRawValue,
  EStartGroup,
  EEndGroup,
  EDbfRecordCount,
  EIsOsmNode,
  EIsOsmWay,
  EIsOsmRelation,
  EFilename,
  ESize,
  EFunctionCount
};

TScriptEnvironment MakeEnvironment() {
  const P string = P::String();
  const P index = P::Integer(0, std::numeric_limits<int64_t>::max());  // unsigned long
  const P integer = P::Integer(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  const P unsignedInteger = P::Integer(0, std::numeric_limits<uint32_t>::max());
  const P field = P::Integer(static_cast<int64_t>(Field::BridgeTunnel), static_cast<int64_t>(Field::RawValue));
  TScriptEnvironment e;
  e.globals = {{"layer", TScriptGlobal::EVariable, string, {}},
               {"object_type", TScriptGlobal::EVariable, integer, {}},
               {"POINT", TScriptGlobal::EConstant, {}, TScriptValue(0)},
               {"LINE", TScriptGlobal::EConstant, {}, TScriptValue(1)},
               {"POLYGON", TScriptGlobal::EConstant, {}, TScriptValue(2)},
               {"attrib", TScriptGlobal::ETable, {}, {}}};
  e.functions = {{"in", {string, index}},
                 {"in", {string}},
                 {"exists", {string, index}},
                 {"exists", {string}},
                 {"commit", {string, string, integer}},
                 {"commit", {string, string}},
                 {"commit", {string}},
                 {"commit", {}},
                 {"set", {string, P::Any()}},
                 {"copy", {string}},
                 {"copy", {string, string}},
                 {"set_feature_info", {field, unsignedInteger}},
                 {"set_sub_type", {unsignedInteger}},
                 {"set_speed_limit", {unsignedInteger}},
                 {"set_osm_speed_limit", {string}},
                 {"set_feature_type", {string}},
                 {"set_one_way_forward", {}},
                 {"set_one_way", {}},
                 {"set_one_way_backward", {}},
                 {"set_two_way", {}},
                 {"set_roundabout", {}},
                 {"set_toll", {}},
                 {"set_level", {integer}},
                 {"set_bridge", {}},
                 {"set_tunnel", {}},
                 {"set_public_access", {unsignedInteger}},
                 {"set_pedestrian_access", {unsignedInteger}},
                 {"set_cycle_access", {unsignedInteger}},
                 {"set_motor_vehicle_access", {unsignedInteger}},
                 {"set_vehicle_access", {unsignedInteger}},
                 {"set_emergency_vehicle_access", {unsignedInteger}},
                 {"set_other_access_restricted", {}},
                 {"set_feature_info_raw_value", {unsignedInteger}},
                 {"start_group", {}},
                 {"end_group", {}},
                 {"dbf_record_count", {string}},
                 {"is_osm_node", {}},
                 {"is_osm_way", {}},
                 {"is_osm_relation", {}},
                 {"filename", {}},
                 {"size", {}}};
  return e;
}

// The text an attribute value is written as: strings as they are, numbers
// in their shortest form; false for undefined and bools, which are not
// written.
bool AttributeText(const TScriptValue& value, std::string& text) {
  if (!value.IsString() && !value.IsNumber()) return false;
  text = value.ToText();
  return true;
}

[[noreturn]] void Fail(std::string reason) { throw TScriptValueError{std::move(reason)}; }

// Runs a step outside any call of the script, giving its failure a
// position of the script.
template <typename TStep>
void AtPosition(uint32_t line, uint32_t column, TStep&& step) {
  try {
    step();
  } catch (const TScriptValueError& error) {
    ThrowScriptError(line, column, error.reason);
  }
}

// The UTF-16 forms of the names and patterns scripts pass, and the feature
// types of the names they give, kept so that a name that a script uses on
// every run is converted once. A full cache starts again.
class TNameCache {
 public:
  const String& Text(const std::string& name) {
    for (const auto& [key, text] : m_texts)
      if (key == name) return text;
    if (m_texts.size() == KMaxEntries) m_texts.clear();
    return m_texts.emplace_back(name, String(name)).second;
  }
  FeatureType Type(const std::string& name) {
    for (const auto& [key, type] : m_types)
      if (key == name) return type;
    if (m_types.size() == KMaxEntries) m_types.clear();
    return m_types.emplace_back(name, name.empty() ? KInvalidFeatureType : FeatureTypeFromName(String(name))).second;
  }

 private:
  static constexpr size_t KMaxEntries = 64;
  std::vector<std::pair<std::string, String>> m_texts;
  std::vector<std::pair<std::string, FeatureType>> m_types;
};

}  // namespace

// The state a handler keeps between runs: the script globals, and, during a
// run, the run's context.
class CChaiScriptHandlerImplementation final : public MScriptHost {
 public:
  explicit CChaiScriptHandlerImplementation(CLogger* logger)
      : m_evaluator(CChaiScriptHandler::Environment()), m_logger(logger) {}

  void Execute(CInterpreterContext& context, const CScriptRule& rule) {
    struct TRunScope {
      CChaiScriptHandlerImplementation& handler;
      ~TRunScope() { handler.m_context = nullptr; }
    } scope{*this};
    m_context = &context;
    m_groupBase = context.OutputStack().size();
    try {
      const CScriptProgram* program = rule.Program();
      // A rule whose text did not parse is parsed again, to report the fault.
      std::unique_ptr<CScriptProgram> parsed;
      if (!program) {
        parsed = CScriptProgram::Parse(rule.Text(), CChaiScriptHandler::Environment());
        program = parsed.get();
      }
      AtPosition(1, 1, [&] { LoadVariables(); });
      m_evaluator.Run(*program, *this);
      AtPosition(program->EndLine(), program->EndColumn(), [&] { SaveVariables(); });
    } catch (const TScriptError& error) {
      if (m_logger) m_logger->Error("ChaiScript %s", error.Description().c_str());
      throw Result(KErrorCorrupt);
    }
  }

  TScriptValue Call(size_t function, const TScriptArguments& a) override {
    FeatureInfo& info = CurrentOutput().featureInfo;
    const CObjectInput& input = m_context->Input();
    // The unsigned argument of a setter.
    auto value = [&](size_t i) { return static_cast<uint32_t>(a[i].Integer()); };
    switch (static_cast<TFunction>(function)) {
      case EIn2:
        return Input(a[0].String(), a[1].Integer());
      case EIn1:
        return Input(a[0].String(), 0);
      case EExists2:
        return Exists(a[0].String(), a[1].Integer());
      case EExists1:
        return Exists(a[0].String(), 0);
      case ECommit3:
        Commit(a[0].String(), a[1].String(), static_cast<int32_t>(a[2].Integer()));
        break;
      case ECommit2:
        Commit(a[0].String(), a[1].String(), -1);
        break;
      case ECommit1:
        Commit(a[0].String(), std::string(), -1);
        break;
      case ECommit0:
        Commit(std::string(), std::string(), -1);
        break;
      case ESet:
        Set(a[0].String(), a[1]);
        break;
      case ECopy1:
        Copy(std::string(), a[0].String());
        break;
      case ECopy2:
        Copy(a[0].String(), a[1].String());
        break;
      case ESetFeatureInfo:
        info.SetField(static_cast<Field>(a[0].Integer()), value(1));
        break;
      case ESetSubType:
        info.SetField(Field::SubType, value(0));
        break;
      case ESetSpeedLimit:
        info.SetField(Field::SpeedLimit, value(0));
        break;
      case ESetOsmSpeedLimit:
        LowerOsmSpeedLimit(info, String(a[0].String()));
        break;
      case ESetFeatureType: {
        // A type of the other kind (road or not) is refused and ignored.
        const FeatureType type = m_names.Type(a[0].String());
        if (type != KInvalidFeatureType) info.SetType(type);
        break;
      }
      case ESetOneWayForward:
      case ESetOneWay:
        info.SetField(Field::OneWayForward, 1);
        break;
      case ESetOneWayBackward:
        info.SetField(Field::OneWayBackward, 1);
        break;
      case ESetTwoWay:
        info.SetField(Field::OneWayForward, 0);
        break;
      case ESetRoundabout:
        info.SetField(Field::Roundabout, 1);
        break;
      case ESetToll:
        info.SetField(Field::Toll, 1);
        break;
      case ESetLevel:
        info.SetField(Field::Level, value(0));
        break;
      case ESetBridge:
        info.SetField(Field::BridgeTunnel, FeatureInfo::KBridge);
        break;
      case ESetTunnel:
        info.SetField(Field::BridgeTunnel, FeatureInfo::KTunnel);
        break;
      // The access setters take whether access is allowed; the fields hold
      // no-access bits.
      case ESetPublicAccess:
        info.SetField(
            Field::NoPublicAccess,
            value(0) != 0 ? 0 : FeatureInfo::KNoPedestrians | FeatureInfo::KNoCycles | FeatureInfo::KNoMotorVehicles);
        break;
      case ESetPedestrianAccess:
        info.SetField(Field::NoPedestrians, value(0) == 0);
        break;
      case ESetCycleAccess:
        info.SetField(Field::NoCycles, value(0) == 0);
        break;
      case ESetMotorVehicleAccess:
        info.SetField(Field::NoMotorVehicles, value(0) == 0);
        break;
      case ESetVehicleAccess:
        info.SetField(Field::NoVehicleAccess, value(0) != 0 ? 0
                                                            : FeatureInfo::KNoCycles | FeatureInfo::KNoMotorVehicles |
                                                                  FeatureInfo::KNoEmergencyVehicles);
        break;
      case ESetEmergencyVehicleAccess:
        info.SetField(Field::NoEmergencyVehicles, value(0) == 0);
        break;
      case ESetOtherAccessRestricted:
        info.SetField(Field::OtherAccessRestricted, 1);
        break;
      case ESetFeatureInfoRawValue:
        info.SetField(Field::RawValue, value(0));
        break;
      case EStartGroup:
        StartGroup();
        break;
      case EEndGroup:
        EndGroup();
        break;
      case EDbfRecordCount:
        return static_cast<int64_t>(input.DbfRecordCount(String(a[0].String())));
      case EIsOsmNode:
        return input.OsmType() == 0;
      case EIsOsmWay:
        return input.OsmType() == 1;
      case EIsOsmRelation:
        return input.OsmType() == 2;
      case EFilename:
        return input.FileName().CreateUtf8String();
      case ESize:
        return input.Size();
      default:
        break;
    }
    return TScriptValue();
  }

 private:
  CObjectOutput& CurrentOutput() { return m_context->CurrentOutput(); }
  TScriptTable& Attributes() noexcept { return m_evaluator.Table(EAttrib); }

  // The script's view of the current output: layer, object type and
  // attributes, the label under "name". An empty label is no entry.
  void LoadVariables() {
    const CObjectOutput& output = CurrentOutput();
    m_evaluator.Variable(ELayer) = output.layer.CreateUtf8String();
    m_evaluator.Variable(EObjectType) = int64_t(output.objectType);
    TScriptTable& attributes = Attributes();
    attributes.Clear();
    size_t position = 0;
    Text key;
    Text text;
    while (output.stringAttributes.NextAttribute(position, key, text)) {
      if (text.IsEmpty()) continue;
      attributes.Set(key.IsEmpty() ? std::string("name") : key.CreateUtf8String(), text.CreateUtf8String());
    }
    m_savedChanges = m_evaluator.Changes();
  }

  // Writes layer, object type (when it is 0, 1 or 2) and attributes back to
  // the current output, unless they are as they were loaded or last saved;
  // the attributes replace all it had. A key holding '=' or NUL, or a value
  // holding NUL, would break the attribute text into other entries, and is
  // refused.
  void SaveVariables() {
    if (m_evaluator.Changes() == m_savedChanges) return;
    // The attribute text in UTF-8: the label ("name", else the empty key),
    // then the other entries in key order.
    std::string label;
    std::string entries;
    std::string text;
    for (const auto& [key, value] : Attributes()) {
      if (!AttributeText(value, text) || text.empty()) continue;
      if (key.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
        Fail(fmt::format("the attribute key \"{}\" holds '=' or a NUL character", key));
      if (text.find('\0') != std::string::npos)
        Fail(fmt::format("the value of the attribute \"{}\" holds a NUL character", key));
      if (key.empty() || key == "name") {
        if (key == "name" || label.empty()) label = text;
        continue;
      }
      entries += '\0';
      entries += key;
      entries += '=';
      entries += text;
    }
    CObjectOutput& output = CurrentOutput();
    output.layer = String(m_evaluator.Variable(ELayer).String());
    const int64_t objectType = m_evaluator.Variable(EObjectType).Integer();
    if (objectType >= 0 && objectType <= 2) output.objectType = static_cast<int32_t>(objectType);
    output.stringAttributes = String(label + entries);
    m_savedChanges = m_evaluator.Changes();
  }

  // A variable of the input: a tag's token `index` or a DBF field of record
  // `index`, as text; the special "@" names only with index 0. Undefined
  // when there is none.
  TScriptValue Input(const std::string& name, int64_t index) {
    if (!name.empty() && name[0] == '@') return Special(name, index);
    ExpressionValue value;
    if (!Find(name, index, value)) return TScriptValue();
    if (value.IsString()) return value.text.CreateUtf8String();
    if (value.type == ExpressionValueType::Number) return fmt::format("{}", value.number);
    return TScriptValue();
  }

  // Whether Input gives a value, without making it. Whether a variable
  // exists does not depend on the token asked for, so the first one is
  // found without splitting the value into tokens.
  bool Exists(const std::string& name, int64_t index) {
    if (!name.empty() && name[0] == '@') return !Special(name, index).IsUndefined();
    ExpressionValue value;
    return Find(name, index, value, index != 0) && value.type != ExpressionValueType::Undefined;
  }

  bool Find(const std::string& name, int64_t index, ExpressionValue& value, bool withIndex = true) {
    const ExpressionValue argument(static_cast<double>(index));
    return m_context->Input().Find(m_names.Text(name), value, &argument, withIndex ? 1 : 0);
  }

  // The special variables; unknown names give undefined.
  TScriptValue Special(const std::string& name, int64_t index) {
    const CObjectInput& input = m_context->Input();
    if (index != 0) return TScriptValue();
    if (name == "@node") return input.OsmType() == 0;
    if (name == "@way") return input.OsmType() == 1;
    if (name == "@relation") return input.OsmType() == 2;
    if (name == "@filename") return input.FileName().CreateUtf8String();
    if (name == "@size") return input.Size();
    return TScriptValue();
  }

  void Set(const std::string& key, const TScriptValue& value) {
    if (value.IsUndefined())
      Attributes().Erase(key);
    else
      Attributes().Set(key, value);
    m_evaluator.NoteChange();
  }

  // Copies the input's tags whose keys match the pattern into "attrib"; with
  // a prefix, under the prefixed key and only for keys that have no text
  // there yet.
  void Copy(const std::string& prefix, const std::string& pattern) {
    TScriptTable& attributes = Attributes();
    const String& patternText = m_names.Text(pattern);
    std::string text;
    for (const Tag& tag : m_context->Input().Tags()) {
      if (!tag.key.WildMatch(patternText)) continue;
      std::string key = tag.key.CreateUtf8String();
      if (prefix.empty()) {
        attributes.Set(std::move(key), tag.value.CreateUtf8String());
      } else {
        const TScriptValue* held = attributes.Find(key);
        if (held && AttributeText(*held, text) && !text.empty()) continue;
        attributes.Set(prefix + key, tag.value.CreateUtf8String());
      }
      m_evaluator.NoteChange();
    }
  }

  void Commit(const std::string& layer, const std::string& featureType, int32_t objectType) {
    SaveVariables();
    const CObjectOutput& current = CurrentOutput();
    if (objectType < 0 || objectType > 2) objectType = current.objectType;
    if (objectType == -1) return;
    auto output = std::make_unique<CObjectOutput>(current);
    output->objectType = objectType;
    if (!layer.empty()) output->layer = String(layer);
    const FeatureType type = m_names.Type(featureType);
    // A type of the other kind (road or not) is refused and ignored.
    if (type != KInvalidFeatureType) output->featureInfo.SetType(type);
    m_context->CommittedOutputs().push_back(std::move(output));
  }

  void StartGroup() {
    SaveVariables();
    m_context->OutputStack().push_back(std::make_unique<CObjectOutput>(CurrentOutput()));
  }

  // Ends a group that this run of the script opened; the output stack below
  // it is not the script's to change.
  void EndGroup() {
    auto& stack = m_context->OutputStack();
    if (stack.size() <= m_groupBase) Fail("end_group without a start_group in this script");
    stack.pop_back();
    LoadVariables();
  }

  CScriptEvaluator m_evaluator;
  CLogger* m_logger;
  TNameCache m_names;
  // Set during a run.
  CInterpreterContext* m_context = nullptr;
  size_t m_groupBase = 0;
  // The evaluator's count of changes when the variables were last loaded
  // or saved.
  uint64_t m_savedChanges = 0;
};

const TScriptEnvironment& CChaiScriptHandler::Environment() {
  static const TScriptEnvironment environment = MakeEnvironment();
  return environment;
}

CChaiScriptHandler::CChaiScriptHandler(CLogger* logger)
    : m_implementation(std::make_unique<CChaiScriptHandlerImplementation>(logger)) {}

CChaiScriptHandler::~CChaiScriptHandler() = default;

std::shared_ptr<const CScriptProgram> CChaiScriptHandler::Parse(const std::string& text) {
  try {
    return CScriptProgram::Parse(text, Environment());
  } catch (const TScriptError&) {
    return nullptr;
  }
}

void CChaiScriptHandler::Execute(CInterpreterContext& context, const CScriptRule& rule) {
  m_implementation->Execute(context, rule);
}

}  // namespace VeldspireCore
