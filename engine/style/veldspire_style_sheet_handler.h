// CStyleSheetHandler: the XML event handler that turns one style sheet into
// content of a CMapStyle while the style's constructor parses the sheet. It
// holds the state of the document (open layer, condition stack, skipped
// blocks, macros), dispatches elements to their handlers, and reads the
// value syntax every element shares: dimensions with the sheet's own units,
// opacities, paints and colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_paint.h"
#include "graphics/veldspire_svg_values.h"
#include "graphics/veldspire_typeface.h"
#include "style/veldspire_expression.h"

namespace VeldspireCore {

class CGradientParam;
class CIcon;
class CLayerStyle;
class CMacro;
class DashArray;
class CMapStyle;
class InputStream;
class MapStyleParam;
class RpnExpression;
class TObjectStyle;
struct LabelCompilationData;
class TLabelStyle;

// The error with which the handler refuses a document it does not accept;
// the style's constructor adds the position.
constexpr uint32_t KErrorStyleSheetElement = KErrorXmlBase;

// The kind of line symbol element.
enum class TSymbolType : int32_t { OneWayArrow = 0, RepeatedSymbol = 1, StartSymbol = 2, EndSymbol = 3 };

class CStyleSheetHandler final : public Svg::MUnitConverter, public Sax::TDefaultHandler {
 public:
  // The deepest condition nesting: level 0 is the layer itself.
  static constexpr int KConditionLevels = 16;

  // One level of the condition stack.
  struct TConditionLevel {
    int64_t styleIndex = 0;     // the conditional style that applies at this level
    bool labelDefined = false;  // a label element was given at this level
    int32_t labelMinScale = 0;
    int32_t labelMaxScale = INT32_MAX;
    int32_t extraLabelMinScale = 0;
    int32_t extraLabelMaxScale = INT32_MAX;
  };

  // An icon being collected from SVG written inside an element.
  struct TEmbeddedSvg {
    std::shared_ptr<CIcon>* target = nullptr;  // null: the current style's icon
    int64_t start = 0;                         // byte offset of the svg start tag
    int32_t svgDepth = 0;                      // svg elements open inside the record
    double gap = 0;
    int32_t width = 0;
    int32_t height = 0;
    // False when the element that opened the record is not drawn at this
    // scale: its svg is passed over without making an icon.
    bool makesIcon = true;
  };

  CStyleSheetHandler(CMapStyle& style, const MapStyleParam& param, Sax::CXmlReader& reader, InputStream& stream,
                     LabelCompilationData& labelData);
  ~CStyleSheetHandler() override;
  CStyleSheetHandler(const CStyleSheetHandler&) = delete;
  CStyleSheetHandler& operator=(const CStyleSheetHandler&) = delete;

  // A failure is recorded with the position of the element, and thrown on.
  void StartElement(const MString& namespaceUri, const MString& localName, const MString& qualifiedName,
                    const Sax::MAttributes& attributes) override;
  void EndElement(const MString& namespaceUri, const MString& localName, const MString& qualifiedName) override;
  // Where the last failure of an element arose: column, line and byte
  // index of the element in the sheet (of the macro reference, for a
  // failure inside a macro); -1 in all three when none failed.
  const FileLocation& FailureLocation() const noexcept { return m_failure; }

  // The sheet's own units: "m" (metres on the ground), "m@" (metres
  // changing with the scale) and "ft-height" (a height ramp index); any
  // other unit throws KErrorStyleSheetElement.
  void Convert(const MString& unit, double& value) const override;

  // A dimension in pixels, kept within min .. max; a percentage base other
  // than 0 allows percentages of it. `length` receives the units read.
  double Dimension(const MString& text, double min, double max, bool unitsAllowed, double percentBase,
                   size_t* length = nullptr) const;
  // An opacity 0 .. 1 (or a percentage) as 0 .. 255.
  int Opacity(const MString& text) const;
  // A colour, or a paint server defined earlier in the style.
  VeldspireCore::Paint Paint(const MString& text);
  // A colour.
  VeldspireCore::Color Color(const MString& text) const;

  // The label expression compiled for this font and text, from the
  // compilation's cache when compiled before.
  std::shared_ptr<RpnExpression> CompileLabelExpression(const FontSpec& font, const String& text);
  // The map's icon of that name, else the sheets' one, else null.
  std::shared_ptr<CIcon> FindIconByName(const MString& name) const;

  // The line and highlight elements.
  void StartLineElement(const Sax::MAttributes& attributes, bool highlight);
  // The label and extra label elements.
  void StartLabelElement(const Sax::MAttributes& attributes, bool extra);
  // The line symbol elements.
  void StartSymbolElement(const Sax::MAttributes& attributes, TSymbolType type);

  // The reader and stream of the text being read: the sheet's, or a macro
  // expansion's while one is read.
  Sax::CXmlReader& Reader() const noexcept { return *m_reader; }
  InputStream& Stream() const noexcept { return *m_stream; }
  void SetReader(Sax::CXmlReader& reader, InputStream& stream) noexcept {
    m_reader = &reader;
    m_stream = &stream;
  }
  // Counts expanded macro bytes and nesting against the compilation's
  // bounds; throws KErrorStyleSheetElement beyond them.
  void BeginMacroExpansion(size_t bytes);
  void EndMacroExpansion() noexcept { m_macroNesting--; }
  // How many more bytes of macro text the compilation may expand.
  size_t MacroExpansionRoom() const noexcept { return m_expansionBudget - m_expandedBytes; }

 private:
  using TStartHandler = void (CStyleSheetHandler::*)(const Sax::MAttributes&);
  using TEndHandler = void (CStyleSheetHandler::*)();
  struct TElementHandlers {
    const char* name;
    TStartHandler start;
    TEndHandler end;  // null: nothing at the end tag
  };
  static const TElementHandlers* FindElement(const MString& name) noexcept;
  void DispatchStart(const MString& qualifiedName, const Sax::MAttributes& attributes);
  void DispatchEnd(const MString& qualifiedName);
  void RecordFailure() noexcept;

  // Structure elements.
  void StartRoot(const Sax::MAttributes& attributes);
  void StartLayer(const Sax::MAttributes& attributes);
  void EndLayer();
  void StartLayerGroup(const Sax::MAttributes& attributes);
  void EndLayerGroup();
  void StartCondition(const Sax::MAttributes& attributes);
  void EndCondition();
  void StartIf(const Sax::MAttributes& attributes);
  void StartScale(const Sax::MAttributes& attributes);
  void StartZoom(const Sax::MAttributes& attributes);
  void StartDefs(const Sax::MAttributes& attributes);
  void EndDefs();
  void StartDef(const Sax::MAttributes& attributes);
  void StartMacro(const Sax::MAttributes& attributes);
  void StartNothing(const Sax::MAttributes& attributes);
  void EndLabelLayer();
  void EndStratum();
  void StartLine(const Sax::MAttributes& attributes);
  void StartHighlight(const Sax::MAttributes& attributes);
  void EndHighlight();

  // Label and symbol elements.
  void StartLabel(const Sax::MAttributes& attributes);
  void StartExtraLabel(const Sax::MAttributes& attributes);
  void StartOneWayArrow(const Sax::MAttributes& attributes);
  void StartRepeatedSymbol(const Sax::MAttributes& attributes);
  void StartStartSymbol(const Sax::MAttributes& attributes);
  void StartEndSymbol(const Sax::MAttributes& attributes);
  // The label a label element sets, and the scale range it reads (held in
  // `range` when it is a copy).
  TLabelStyle& ChooseLabel(bool extra, int32_t*& minScale, int32_t*& maxScale, int32_t (&range)[2]);

  // Shape, structure, icon and paint-server elements.
  void StartShape(const Sax::MAttributes& attributes);
  void StartBridge(const Sax::MAttributes& attributes);
  void StartTunnel(const Sax::MAttributes& attributes);
  void EndBridge();
  void EndTunnel();
  void StartIcon(const Sax::MAttributes& attributes);
  void EndIcon();
  void StartSvg(const Sax::MAttributes& attributes);
  void StartHachure(const Sax::MAttributes& attributes);
  void StartPattern(const Sax::MAttributes& attributes);
  void StartLinearGradient(const Sax::MAttributes& attributes);
  void StartRadialGradient(const Sax::MAttributes& attributes);
  void StartRampGradient(const Sax::MAttributes& attributes);
  void StartGradient(const Sax::MAttributes& attributes, int32_t type);
  void EndGradient();
  void StartStop(const Sax::MAttributes& attributes);
  void StartRange(const Sax::MAttributes& attributes);
  // Opens an embedded-SVG record; a bridge, a tunnel or a symbol may not
  // open one while another is open.
  TEmbeddedSvg& OpenEmbeddedSvg(std::shared_ptr<CIcon>* target);
  // Makes the icon of the record's svg element, whose end tag has been
  // reached, and closes the record.
  void EndEmbeddedSvg();
  // Names a paint server and adds it to the style; outside definitions it
  // also fills the current style.
  void AddPaintServer(std::shared_ptr<PaintServer> server, const MString& name);
  // A path attribute: "#" and the id of a string of the style's table gives
  // that string, anything else is the path itself.
  const MString& PathText(const MString& text) const;
  // A copy of the handler's dimension parameters for font attributes.
  Svg::TDimensionParam FontDimensions(bool percent, double percentBase) const;
  // A dash array attribute: "none" leaves `dashes` as they are and gives
  // false; any other text sets them (an empty list as none) and gives true.
  static bool ReadDashArray(const MString& text, std::shared_ptr<DashArray>& dashes);
  // Dashes are given in units of a width: multiplies their lengths by it
  // (nothing without dashes or for a width of 0).
  static void ScaleDashArray(std::shared_ptr<DashArray>& dashes, double width);

  // Skips the block up to its end tag unless it is entered.
  void ConditionalBlock(bool enter);
  // Whether the scale tests enter a block for min .. max.
  bool InScaleRange(double min, double max) const noexcept;
  // Records the body of the macro whose end tag has been reached.
  void EndMacroDefinition();
  // The number parser of condition expressions: a dimension in metres on
  // the ground.
  double ConditionNumber(const MString& text, size_t& used) const;
  // Throws KErrorStyleSheetElement unless a layer is open.
  TObjectStyle& CurrentStyle() const;

  CMapStyle& m_style;
  const MapStyleParam& m_param;
  Sax::CXmlReader* m_reader;
  InputStream* m_stream;
  std::unique_ptr<CLayerStyle> m_layer;
  bool m_enableDefault = false;
  bool m_inLayerGroup = false;
  int32_t m_groupCounter = 0;
  TObjectStyle* m_current = nullptr;
  Svg::TDimensionParam m_dimensionParam;
  // Icon state of the icon element.
  TextBuffer<8> m_hotSpotX;
  TextBuffer<8> m_hotSpotY;
  TextBuffer<8> m_labelX;
  TextBuffer<8> m_labelY;
  String m_iconId;
  String m_textIconText;
  FontSpec m_textIconFont;
  std::unique_ptr<TEmbeddedSvg> m_svgCollector;
  int32_t m_defsDepth = 0;
  int32_t m_macroDepth = 0;
  int32_t m_skipDepth = 0;
  bool m_enforceConditions;
  double m_conditionScale;
  int32_t m_highlightDepth = 0;
  std::vector<std::unique_ptr<CMacro>> m_macros;
  TConditionLevel m_levels[KConditionLevels];
  int32_t m_depth = 0;
  // For each open condition element, whether it opened a level (one with
  // an expression did).
  std::vector<bool> m_conditionOpened;
  int32_t m_structureMode = 0;  // 0 normally, 1 inside a bridge, 2 inside a tunnel
  ExpressionEvaluator m_evaluator;
  std::unique_ptr<CGradientParam> m_gradient;  // the gradient being defined
  LabelCompilationData& m_labelData;
  double m_pixelsPerMetre;
  // Macro expansion bounds.
  size_t m_expandedBytes = 0;
  size_t m_expansions = 0;
  size_t m_expansionBudget;
  int m_macroNesting = 0;
  FileLocation m_failure;
};

}  // namespace VeldspireCore
