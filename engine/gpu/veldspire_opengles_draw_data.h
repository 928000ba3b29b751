// The GPU form of one vector tile: its groups of map objects turned into
// vertex lists on a tile thread, without any GL call. Each kind of draw
// group builds its vertices through static functions that write into the
// tile's TempData, so the geometry can be built and checked without the
// OpenGL ES back end; the groups' draw passes and the upload (Init) belong
// to that back end.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "gpu/veldspire_vector_tile_helper.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "graphics/veldspire_color.h"

namespace VeldspireCore {

class Bitmap;
class ContourView;
class MPath;
class MapObject;
class MString;
class Rect;
class CPolygonShader;
class CHachureShader;
class CLineShader;
class CDashedLineShader;
class CAlphaTextureShader;
class CColorTextureShader;
class CRepeatingTextureShader;

// A colour written by one thread and read by others without a lock: the
// building colour of the current blend style, replaced by the GUI thread
// every frame and read by the tile threads that build 3D buildings. A value
// one frame old is acceptable.
class TAtomicColor {
 public:
  TAtomicColor() noexcept = default;
  explicit TAtomicColor(Color color) noexcept : m_value(color.Value()) {}
  void Set(Color color) noexcept { m_value.store(color.Value(), std::memory_order_relaxed); }
  Color Get() const noexcept { return Color(m_value.load(std::memory_order_relaxed)); }

 private:
  std::atomic<uint32_t> m_value{0xFF000000};
};

// The shaders a tile's groups draw with and the building colour they blend
// with: the shared instances of the OpenGL ES back end. Any of them may be
// empty where nothing is drawn (tests); a null building colour counts as
// opaque black.
struct TTileShaders {
  std::shared_ptr<CPolygonShader> polygon;
  std::shared_ptr<CHachureShader> hachure;
  std::shared_ptr<CLineShader> line;
  std::shared_ptr<CDashedLineShader> dashedLine;
  std::shared_ptr<CAlphaTextureShader> alphaTexture;
  std::shared_ptr<CColorTextureShader> colorTexture;
  std::shared_ptr<CRepeatingTextureShader> repeatingTexture;
  const TAtomicColor* buildingColor = nullptr;
};

// A float position as a 16-bit vertex coordinate: truncated towards zero,
// saturated at the 16-bit range (a wide line near a tile edge reaches
// beyond it), 0 for a value that is not a number.
int16_t TileVertexCoordinate(double value) noexcept;

// Converts a 32-bit bitmap in place from the engine's byte order (alpha,
// blue, green, red) to red, green, blue, alpha; pixels whose alpha byte is
// 0 are left as they are.
void AbgrToRgba(Bitmap& bitmap);

class COpenGLESVectorTileDrawData;

// The CPU-side vertex lists of a tile; every three consecutive vertices of
// a list form one triangle.
struct TTileVertexData : TUploadLeftovers {
  std::vector<int16_t> polygonPositions;           // x, y
  std::vector<int16_t> linePositions;              // x, y
  std::vector<int8_t> lineUvCodes;                 // one per vertex
  std::vector<int16_t> dashedLinePositions;        // x, y
  std::vector<float> dashedLineDistances;          // one per vertex
  std::vector<float> polyhedronPositions;          // x, y, z
  std::vector<uint8_t> polyhedronColors;           // red, green, blue
  std::vector<int16_t> hachurePositions;           // x, y
  std::vector<int16_t> texturePositions;           // x, y
  std::vector<int8_t> textureCornerCodes;          // 0 to 3, one per vertex
  std::vector<int16_t> repeatingTexturePositions;  // x, y
  std::vector<std::unique_ptr<Bitmap>> bitmaps;    // one per texture
  // The eleven lists above one after another in one block, as the tile's
  // single buffer holds them, each from a multiple of 4 bytes (`offsets`,
  // in the lists' order); the three texture lists only with bitmaps.
  // Made by Pack, on the tile thread, so that the upload is one copy.
  std::vector<uint8_t> packed;
  std::array<size_t, 11> offsets{};

  TTileVertexData();
  ~TTileVertexData() override;
  TTileVertexData(const TTileVertexData&) = delete;
  TTileVertexData& operator=(const TTileVertexData&) = delete;
  // True when all twelve lists are empty.
  bool Empty() const noexcept;
  // The bytes of all lists and bitmaps.
  size_t Bytes() const noexcept;
  // Fills `packed` and `offsets` from the lists.
  void Pack();
};

// Where a group's vertices lie in its list(s).
struct TVertexRange {
  size_t first = 0;
  size_t count = 0;
};

class CShader;

// One vertex array of a draw: an attribute read from a buffer (GL names
// and enumerations as numbers, so that no GL header is needed here).
struct TPassArray {
  int32_t location = -1;
  uint32_t buffer = 0;
  int32_t components = 0;
  uint32_t type = 0;
  bool normalised = false;
  int32_t stride = 0;
  // Where the attribute's first value lies in the buffer, in bytes.
  size_t offset = 0;
  bool operator==(const TPassArray&) const = default;
};

// The GL state of a frame's tile passes, kept from one pass to the next:
// a pass sets only what differs from the state the passes before it left,
// and a draw that continues the one before it in the same state (the next
// vertices of the same buffers) joins it, so that one glDrawArrays draws
// both. GUI thread, context current. Between Begin and End no other code
// may make GL calls.
class CPassState {
 public:
  static constexpr int32_t KMaxArrays = 16;

  // Forgets every value: whatever other code set is unknown. Vertex arrays
  // are taken to be disabled and no array buffer bound, as every drawer of
  // the back end leaves them.
  void Begin();
  // Draws what is pending, disables the arrays enabled, unbinds the array
  // buffer and leaves the building mode.
  void End();

  // Makes the program current and gives it the transform of `owner`
  // (`variant` telling transforms of one owner apart), unless the program
  // has it already: an owner's transforms must not change between Begin
  // and End.
  void SetTransform(CShader& shader, const Transform3D& transform, const void* owner, int variant = 0);
  // Uniforms of the current program, set when their values change.
  enum class TUniform { K1i, K1f, K2f, K4f, K1fv, KMatrix4 };
  void SetUniform(int32_t location, TUniform kind, const float* values, int32_t count);
  // A constant attribute value (the location not read from an array).
  void SetConstant(int32_t location, const float values[4]);
  // Exactly these vertex arrays enabled (at most KMaxArrays).
  void SetArrays(std::initializer_list<TPassArray> arrays);
  // The stencil function against the masks of the fallback tiles.
  void SetStencil(uint32_t function, int32_t reference);
  // 3D buildings: depth test and face culling on, blending off.
  void SetSolid(bool solid);
  // The texture of unit 0.
  void BindTexture(uint32_t texture);
  // Draws triangles from the vertex `first` on; joined to the pending draw
  // when it continues it. Nothing for an empty range or one beyond GL's
  // int types.
  void Draw(size_t first, size_t count);
  // Issues the pending draw.
  void Flush();

 private:
  struct TUniformValue {
    uint32_t program = 0;
    int32_t location = -1;
    std::array<float, 16> values{};
  };
  struct TProgramTransform {
    uint32_t program = 0;
    const void* owner = nullptr;
    int variant = 0;
  };

  bool m_programKnown = false;
  uint32_t m_program = 0;
  std::vector<TProgramTransform> m_transforms;
  std::vector<TUniformValue> m_uniforms;
  std::array<TPassArray, KMaxArrays> m_arrays{};
  std::array<bool, KMaxArrays> m_enabled{};
  std::array<std::array<float, 4>, KMaxArrays> m_constants{};
  std::array<bool, KMaxArrays> m_constantKnown{};
  uint32_t m_arrayBuffer = 0;
  bool m_stencilKnown = false;
  uint32_t m_stencilFunction = 0;
  int32_t m_stencilReference = 0;
  bool m_solid = false;
  bool m_textureKnown = false;
  uint32_t m_texture = 0;
  size_t m_pendingFirst = 0;
  size_t m_pendingCount = 0;
};

// The base of all draw groups: one group record of the tile's store, drawn
// by one shader.
class CDrawGroup {
 public:
  CDrawGroup(COpenGLESVectorTileDrawData& data, const TVectorObjectGroup& group) noexcept;
  virtual ~CDrawGroup();
  CDrawGroup(const CDrawGroup&) = delete;
  CDrawGroup& operator=(const CDrawGroup&) = delete;
  // The passes set their state through `state` and draw through it.
  virtual void DrawFirstPass(CPassState& state) = 0;
  virtual void DrawSecondPass(CPassState& state) { (void)state; }

  COpenGLESVectorTileDrawData& data;
  uint64_t key;
  int32_t layerGroup;
  TVectorObjectStyle style;
};

// Filled polygons in one colour.
class CPolygonDrawGroup final : public CDrawGroup {
 public:
  CPolygonDrawGroup(COpenGLESVectorTileDrawData& data, std::shared_ptr<CPolygonShader> shader,
                    const TVectorObjectGroup& group);
  void DrawFirstPass(CPassState& state) override;
  // Triangulates the group's polygons into the polygon positions.
  static TVertexRange Build(TTileVertexData& vertices, const TVectorObjectGroup& group);

  std::shared_ptr<CPolygonShader> shader;
  TVertexRange range;
};

// The symbols repeated along a group's lines (or, for a group of symbol
// shapes, the shapes placed at their ends), as filled shapes in the symbol
// colour, drawn over the lines; the borders of path symbols whose border
// has a colour of its own are filled in that colour after them.
class CRepeatedPolygonDrawGroup final : public CDrawGroup {
 public:
  CRepeatedPolygonDrawGroup(COpenGLESVectorTileDrawData& data, std::shared_ptr<CPolygonShader> shader,
                            const TVectorObjectGroup& group);
  void DrawFirstPass(CPassState& state) override;
  void DrawSecondPass(CPassState& state) override;
  // Returns the range of the symbols' fills; `borders`, when given, gets
  // the range of the borders drawn in `BorderColor` (empty when none).
  static TVertexRange Build(TTileVertexData& vertices, const TVectorObjectGroup& group,
                            TVertexRange* borders = nullptr);
  // The colour of the borders that the group's symbols stroke in a colour
  // other than the symbol colour; transparent when they have none.
  static Color BorderColor(const TVectorObjectStyle& style) noexcept;

  std::shared_ptr<CPolygonShader> shader;
  TVertexRange range;
  TVertexRange borderRange;
};

// Polygons filled with a hatching.
class CHachureDrawGroup final : public CDrawGroup {
 public:
  CHachureDrawGroup(COpenGLESVectorTileDrawData& data, std::shared_ptr<CHachureShader> shader,
                    const TVectorObjectGroup& group);
  void DrawFirstPass(CPassState& state) override;
  static TVertexRange Build(TTileVertexData& vertices, const TVectorObjectGroup& group);

  std::shared_ptr<CHachureShader> shader;
  TVertexRange range;
};

// Polygons filled with a pattern laid out in screen pixels.
class CRepeatingTextureDrawGroup final : public CDrawGroup {
 public:
  CRepeatingTextureDrawGroup(COpenGLESVectorTileDrawData& data, std::shared_ptr<CRepeatingTextureShader> shader,
                             const TVectorObjectGroup& group);
  void DrawFirstPass(CPassState& state) override;
  struct TGeometry {
    size_t textureIndex = 0;
    TVertexRange range;
    float textureWidth = 0;
    float textureHeight = 0;
  };
  // False (and nothing added) when the pattern has no pixels.
  static bool Build(TTileVertexData& vertices, const TVectorObjectGroup& group, TGeometry& geometry);

  std::shared_ptr<CRepeatingTextureShader> shader;
  TGeometry geometry;
};

// Map objects that carry bitmaps, as textured quads: alpha masks tinted
// with the style's colour, or palette bitmaps in their own colours.
class CTextureDrawGroup final : public CDrawGroup {
 public:
  CTextureDrawGroup(COpenGLESVectorTileDrawData& data, std::shared_ptr<CAlphaTextureShader> alphaShader,
                    std::shared_ptr<CColorTextureShader> colorShader, const TVectorObjectGroup& group);
  void DrawFirstPass(CPassState& state) override;
  // The textures' half-open range in the bitmap list; with `palette` the
  // bitmaps that have a palette are taken, otherwise those without one.
  static TVertexRange Build(TTileVertexData& vertices, const TVectorObjectGroup& group, bool palette);
  // One quad over the rectangle with its corner codes.
  static void AddRect(TTileVertexData& vertices, const Rect& rect);

  std::shared_ptr<CAlphaTextureShader> alphaShader;
  std::shared_ptr<CColorTextureShader> colorShader;
  size_t firstTexture = 0;
  size_t endTexture = 0;
  // The first of the quads the group added to the texture positions: its
  // k-th texture goes on quad firstQuad + k.
  size_t firstQuad = 0;
};

// Solid lines (and polygon borders): one quad per segment twice as wide as
// the line, with codes from which the shader measures the distance to the
// centre line; round caps and joins take one triangle each.
class CLineDrawGroup final : public CDrawGroup {
 public:
  CLineDrawGroup(COpenGLESVectorTileDrawData& data, std::shared_ptr<CLineShader> shader,
                 const TVectorObjectGroup& group, double unitsPerPixel, double pixelSize);
  void DrawFirstPass(CPassState& state) override;
  void DrawSecondPass(CPassState& state) override;

  // The uv codes: (c mod 16 - 2, c / 16 - 2).
  static constexpr int8_t KUvTop = 66;    // (0, +2)
  static constexpr int8_t KUvBottom = 2;  // (0, -2)
  static constexpr int8_t KUvLeft = 32;   // (-2, 0)
  static constexpr int8_t KUvRight = 36;  // (+2, 0)

  struct TGeometry {
    TVertexRange range;
    double halfWidth = 1;  // G, tile units
    bool roundEnds = false;
    // The borders of areas: drawn in the first pass, with the fills, so
    // that an area drawn later covers them as it covers the fill. Lines
    // whose style says so (KBeforeLines) draw there too.
    bool areaBorder = false;
  };
  // Builds the lines of the group (or the borders of a polygon group, whose
  // style then becomes the border's: `style` receives the style drawn).
  static TGeometry Build(TTileVertexData& vertices, const TVectorObjectGroup& group, double unitsPerPixel,
                         double pixelSize, TVectorObjectStyle& style);
  // Every contour of the path with at least two points.
  static void AddLine(TTileVertexData& vertices, const MPath& path, double halfWidth, bool roundEnds);
  // Joins pieces that share end points, as they arrive.
  static void JoinPolylines(std::vector<std::vector<Point>>& polylines);

  std::shared_ptr<CLineShader> shader;
  TGeometry geometry;
};

// Dashed lines: quads carrying the distance along the line, in units of G,
// positive on the left side and negative on the right.
class CDashedLineDrawGroup final : public CDrawGroup {
 public:
  CDashedLineDrawGroup(COpenGLESVectorTileDrawData& data, std::shared_ptr<CDashedLineShader> shader,
                       const TVectorObjectGroup& group, double unitsPerPixel, double dashTotal);
  void DrawFirstPass(CPassState& state) override;
  void DrawSecondPass(CPassState& state) override;

  struct TGeometry {
    TVertexRange range;
    double halfWidth = 1;
    bool areaBorder = false;  // as for solid lines
  };
  // A contour starts at one period of the pattern (dashTotal pixels) in,
  // and further on by the distance along its line at which its piece was
  // cut from the line, so that the pattern runs on across tile edges.
  static TGeometry Build(TTileVertexData& vertices, const TVectorObjectGroup& group, double unitsPerPixel,
                         double dashTotal, TVectorObjectStyle& style);
  // Every contour of the path with at least two points, each starting at
  // `startDistance` (units of G).
  static void AddLine(TTileVertexData& vertices, const MPath& path, double halfWidth, double startDistance);
  static void AddContour(TTileVertexData& vertices, const ContourView& contour, double halfWidth, double startDistance);

  std::shared_ptr<CDashedLineShader> shader;
  TGeometry geometry;
};

// Extruded buildings with their roofs, shaded on the CPU.
class CPolyhedronDrawGroup final : public CDrawGroup {
 public:
  CPolyhedronDrawGroup(COpenGLESVectorTileDrawData& data, std::shared_ptr<CPolygonShader> shader,
                       const TVectorObjectGroup& group, double unitsPerMetre, Color buildingColor);
  void DrawFirstPass(CPassState& state) override;

  // The fixed light direction, the unit vector of (-1, -1, 2).
  static constexpr std::array<double, 3> KLight = {-0.4082482904638631, -0.4082482904638631, 0.8164965809277261};

  // Builds the group's buildings; `northAzimuth` turns skillion roofs.
  static TVertexRange Build(TTileVertexData& vertices, const TVectorObjectGroup& group, double unitsPerMetre,
                            double northAzimuth, Color buildingColor);

  std::shared_ptr<CPolygonShader> shader;
  TVertexRange range;
  double unitsPerMetre;
};

// The GPU form of one vector tile.
class COpenGLESVectorTileDrawData final : public CTileDrawData {
 public:
  // Builds every draw group of the store's group records (no GL call).
  COpenGLESVectorTileDrawData(const CVectorTileMapStore& store, const TTileShaders& shaders);
  ~COpenGLESVectorTileDrawData() override;
  COpenGLESVectorTileDrawData(const COpenGLESVectorTileDrawData&) = delete;
  COpenGLESVectorTileDrawData& operator=(const COpenGLESVectorTileDrawData&) = delete;

  // Uploads the vertex lists and bitmaps; on the GUI thread. The lists
  // then move to `leftovers`.
  // On a GL error the names made are deleted at once and false returned.
  // Bitmaps larger than the largest texture are reduced to fit.
  bool Init() override;
  size_t UploadBytes() const noexcept override { return vertexData ? vertexData->Bytes() : 0; }
  // Deletes the GL objects held (a GL call only when there are some).
  void ReleaseGL() noexcept;

  using TempData = TTileVertexData;
  // Present from construction until Init has uploaded it.
  std::unique_ptr<TempData> vertexData;
  std::vector<std::unique_ptr<CDrawGroup>> groups;
  double northAzimuth = 0;
  std::vector<uint32_t> textureNames;
  // The one buffer of all vertex lists and where each list starts in it
  // (TTileVertexData::offsets).
  uint32_t bufferName = 0;
  std::array<size_t, 11> bufferOffsets{};
  // GL_MAX_TEXTURE_SIZE as the back end read it.
  int32_t maxTextureSize = 16384;
};

}  // namespace VeldspireCore
