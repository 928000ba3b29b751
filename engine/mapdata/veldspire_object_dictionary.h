// CMapObjectDictionary: the variables that a style condition reads from one
// map object (type, feature information, size, area, attributes...).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/veldspire_string.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_variable_dictionary.h"

namespace VeldspireCore {

class Projection;
class Rect;

// A short-lived dictionary made for one object and one evaluation. It views
// the object's texts, which must outlive it. Size, area and length are
// computed at most once.
class CMapObjectDictionary final : public MVariableDictionary {
 public:
  // An object given by its parts; `object` (may be null) supplies geometry
  // and projection, `rect` (may be null) stands for the object's bounds,
  // `labelAttribute` (may be null) names the attribute read by "$".
  CMapObjectDictionary(uint64_t id, MapObjectType type, const Text& layer, VeldspireCore::FeatureInfo info,
                       const Text& attributes, const MapObject* object, const Rect* rect,
                       const VeldspireCore::Projection* projection, const MString* labelAttribute = nullptr) noexcept;
  // The dictionary of an object.
  explicit CMapObjectDictionary(const MapObject& object, const Rect* rect = nullptr,
                                const VeldspireCore::Projection* projection = nullptr) noexcept;

  // "@" names are the built-in variables (KErrorVariableNotAllowed for an
  // unknown one); "$" reads an attribute ("$" alone the label); "OsmType",
  // "FeatureType" and "Type" read the feature type and sub-type; other
  // names are attributes. With arguments an attribute is cut to a token.
  bool Find(const MString& name, ExpressionValue& value, const ExpressionValue* args, size_t argCount) const override;
  // 0 object type, 1 feature type, 2 sub-type, 3 Size().
  bool Find(int index, ExpressionValue& value, const ExpressionValue* args, size_t argCount) const override;

  // The diagonal of the rectangle, or else of the object's bounds, in
  // metres; 0 for a point.
  double Size() const;
  // Square metres (whichever way the polygon runs) and metres on the
  // sphere; KErrorVariableNotAllowed without object or projection.
  double Area() const;
  double Length() const;
  void GetAreaAndLength() const;

  MapObjectType Type() const noexcept { return m_type; }
  VeldspireCore::FeatureInfo FeatureInfo() const noexcept { return m_featureInfo; }

 private:
  bool FindBuiltIn(const MString& name, ExpressionValue& value) const;
  bool FindAttribute(const MString& name, ExpressionValue& value, const ExpressionValue* args, size_t argCount) const;

  uint64_t m_id;
  MapObjectType m_type;
  Text m_layer;
  VeldspireCore::FeatureInfo m_featureInfo;
  Text m_attributes;
  const MapObject* m_object;
  const Rect* m_rect;
  const VeldspireCore::Projection* m_projection;
  const MString* m_labelAttribute;
  mutable double m_size = 0;
  mutable bool m_sizeKnown;
  mutable double m_area = 0;
  mutable double m_length = 0;
  mutable bool m_areaAndLengthKnown = false;
};

}  // namespace VeldspireCore
