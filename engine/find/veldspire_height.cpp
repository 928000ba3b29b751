// Terrain heights from raster map objects: sample interpolation, the height
// of one raster object at a point, and THeightGetter with its cache.
#include "find/veldspire_height.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "find/veldspire_layer_search.h"
#include "geometry/veldspire_clip.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

// Answers a map point with a height in metres. Height first tries the rasters held in the cache
// slots and then, unless the getter was preloaded, searches the metres layer and after it the feet
// layer in the unit cell around the point. Each raster is read through MapObject::GetHeight, which
// takes the point into raster columns and rows by the inverse of the bitmap's transform, then
// interpolates 16-bit samples or decodes the nearest 8-bit code. A raster that answers a search is
// kept with its inverse in the least recently used slot. Asking for a height therefore changes the
// slots and the use counter.
constinit const Text THeightGetter::iMetresLayer(u"terrain-height-metres/");
constinit const Text THeightGetter::iFeetLayer(u"terrain-height-feet/");

namespace {

// The big-endian sample at an element index.
inline int32_t Sample(const short* samples, ptrdiff_t index) noexcept {
  // The high byte comes first whatever the machine's own order. The cast to int16_t brings back
  // the sign: bytes FF FE make 0xFFFE, which is -2.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples + index);
  return static_cast<int16_t>(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]));
}

// The inverse of the transform, or false when it has none.
bool Inverse(const AffineTransform& transform, AffineTransform& inverse) {
  // Only a determinant of exactly 0 is refused, before Invert runs; `inverse` is then left as it
  // was.
  if (transform.a * transform.d - transform.b * transform.c == 0) return false;
  inverse = transform;
  inverse.Invert();
  return true;
}

// The height in metres of an 8-bit code in feet; 0 is unknown.
double FeetCodeToMetres(uint32_t code) noexcept {
  // Codes step by 100 feet up to 195 and by 200 above it, and the two ranges join: 195 gives 18000
  // feet, 196 gives 18200. The arithmetic is in double, so code 1 gives -1400 instead of wrapping
  // around as unsigned.
  const double feet = code <= 195 ? 100.0 * code - 1500.0 : 200.0 * code - 21000.0;
  return feet * 0.3048;
}

}  // namespace

template <class T>
double InterpolatedValue(const T* samples, int32_t width, int32_t height, int32_t stride, int32_t step, double x,
                         double y, int32_t offset, int32_t noData) noexcept {
  const int32_t i = static_cast<int32_t>(x);
  const int32_t j = static_cast<int32_t>(y);
  // The weight of the left sample: x = 2.25 gives 0.75 to column 2 and 0.25 to column 3. In the
  // last column it is forced to 1, so the sample past the end of the row is not read.
  const double wx = i == width - 1 ? 1.0 : 1.0 - (x - std::floor(x));
  const double wy = j == height - 1 ? 1.0 : 1.0 - (y - std::floor(y));
  const double missing = noData;

  // The value along row `row` at x.
  const auto rowValue = [&](int32_t row) -> double {
    const ptrdiff_t base =
        static_cast<ptrdiff_t>(offset) + static_cast<ptrdiff_t>(step) * i + static_cast<ptrdiff_t>(step) * stride * row;
    const double left = Sample(samples, base);
    if (wx == 1.0) return left;
    const double right = Sample(samples, base + step);
    // A missing sample gives its whole weight to its neighbour instead of dragging the blend
    // towards noData; when both are missing the result is noData.
    if (left == missing) return right;
    if (right == missing) return left;
    return left * wx + right * (1.0 - wx);
  };

  const double top = rowValue(j);
  // This also covers the last row, below which there is no row to read.
  if (wy == 1.0) return top;
  const double bottom = rowValue(j + 1);
  if (top == missing) return bottom;
  if (bottom == missing) return top;
  return top * wy + bottom * (1.0 - wy);
}

// The template's body is in this file, so other files can link only against the instantiation made
// here.
template double InterpolatedValue<short>(const short*, int32_t, int32_t, int32_t, int32_t, double, double, int32_t,
                                         int32_t) noexcept;

bool MapObject::GetHeight(const PointFP& point, bool is16Bit, const AffineTransform* inverseTransform,
                          double& height) const {
  // Set before any test, so that every false return leaves KNoHeight behind.
  height = KNoHeight;
  const BitmapView* bitmap = Bitmap();
  if (!bitmap || bitmap->Type().BitsPerPixel() != (is16Bit ? 16 : 8)) return false;
  // A raster without samples, or whose rows are shorter than its width,
  // has no height anywhere.
  const int64_t width = bitmap->Width();
  const int64_t rows = bitmap->Height();
  if (width == 0 || rows == 0 || !bitmap->Data() || bitmap->RowBytes() < bitmap->Type().MinRowBytes(width) ||
      width > std::numeric_limits<int32_t>::max() || rows > std::numeric_limits<int32_t>::max())
    return false;

  AffineTransform own;
  if (!inverseTransform) {
    const AffineTransform* transform = BitmapTransform();
    if (!transform || !Inverse(*transform, own)) return false;
    inverseTransform = &own;
  }
  PointFP position = point;
  inverseTransform->Transform(position);
  // A NaN would pass through the clamp below, and converting it to an integer is undefined.
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return false;
  // Positions beyond the raster take its edge samples, so a height alone does not prove that the
  // raster covers the point; Height checks the box for that.
  const double column = std::clamp(position.x, 0.0, static_cast<double>(width - 1));

  if (is16Bit) {
    const double row = std::clamp(position.y, 0.0, static_cast<double>(rows - 1));
    // The stride is counted in samples, hence half the row bytes. A raw sample of 0x8000 reads as
    // -32768, which is KNoHeight itself, so a missing result needs no translation.
    height = InterpolatedValue<short>(reinterpret_cast<const short*>(bitmap->Data()), static_cast<int32_t>(width),
                                      static_cast<int32_t>(rows), bitmap->RowBytes() / 2, 1, column, row, 0,
                                      static_cast<int32_t>(KNoHeight));
    return height != KNoHeight;
  }

  // Codes are not blended: the nearest sample is taken, halves rounding up, so 2.4 gives row 2 and
  // 2.5 gives row 3. The limits are tested before the conversion, so a huge position cannot
  // overflow it.
  int64_t sampleRow;
  if (position.y < 0)
    sampleRow = 0;
  else if (position.y > static_cast<double>(rows - 1))
    sampleRow = rows - 1;
  else
    sampleRow = static_cast<int64_t>(std::floor(position.y + 0.5));
  const int64_t sampleColumn = static_cast<int64_t>(std::floor(column + 0.5));
  const uint8_t code = bitmap->Data()[sampleRow * bitmap->RowBytes() + sampleColumn];
  if (code == 0) return false;
  height = FeetCodeToMetres(code);
  return true;
}

// THeightGetter.

THeightGetter::THeightGetter(std::shared_ptr<CMapDataBaseArray> databases, uint32_t dataSetState, uint64_t cacheSlots)
    : m_databaseArray(std::move(databases)), m_dataSetState(dataSetState), m_cache(cacheSlots) {
  if (m_databaseArray) {
    m_databases.reserve(m_databaseArray->size());
    // The list is copied once: databases added to the array later are not searched by this getter.
    for (const std::shared_ptr<CMapDataBase>& database : *m_databaseArray) m_databases.push_back(database.get());
  }
}

THeightGetter::THeightGetter(const std::vector<CMapDataBase*>& databases) : m_databases(databases), m_preloaded(true) {
  FindInLayers(
      m_databases, iMetresLayer, ClipRegion(),
      [this](std::unique_ptr<MapObject> object) {
        const BitmapView* bitmap = object->Bitmap();
        const AffineTransform* transform = object->BitmapTransform();
        AffineTransform inverse;
        if (!bitmap || !transform || !Inverse(*transform, inverse)) return true;
        const bool is16Bit = bitmap->Type().BitsPerPixel() == 16;
        // The cache grows by one slot for each usable raster, so nothing is evicted in this mode.
        Fill(m_cache.emplace_back(), std::move(object), is16Bit, inverse);
        return true;
      },
      nullptr);
}

// Defined here, where MapObject is a complete type, as the slots' unique_ptr needs to delete it.
THeightGetter::~THeightGetter() = default;

double THeightGetter::Height(const PointFP& point) {
  const double fx = std::floor(point.x);
  const double fy = std::floor(point.y);
  // The cell must be a rectangle of map units.
  constexpr double KLow = std::numeric_limits<int32_t>::min();
  constexpr double KHigh = std::numeric_limits<int32_t>::max();
  // The upper limit is excluded because the cell's far edge is corner + 1, which must still fit in
  // 32 bits. Written as a negated test, it also turns away NaN.
  if (!(fx >= KLow && fx < KHigh && fy >= KLow && fy < KHigh)) return KNoHeight;
  const Point corner(static_cast<int32_t>(fx), static_cast<int32_t>(fy));

  for (TData& slot : m_cache) {
    if (!slot.object || !slot.box.Contains(corner)) continue;
    double height;
    // A raster whose box holds the cell may still lack data at the point; the loop then goes on to
    // the other slots, and only a raster that answers counts as used.
    if (slot.object->GetHeight(point, slot.is16Bit, &slot.inverseTransform, height)) {
      slot.lastUse = ++m_useCounter;
      return height;
    }
  }
  if (m_preloaded) return KNoHeight;

  const Rect cell(corner.x, corner.y, corner.x + 1, corner.y + 1);
  const double height = SearchLayer(iMetresLayer, point, cell);
  if (height != KNoHeight) return height;
  return SearchLayer(iFeetLayer, point, cell);
}

double THeightGetter::SearchLayer(const MString& layer, const PointFP& point, const Rect& cell) {
  double height = KNoHeight;
  FindInLayers(
      m_databases, layer, ClipRegion(cell),
      [&](std::unique_ptr<MapObject> object) {
        const BitmapView* bitmap = object->Bitmap();
        const AffineTransform* transform = object->BitmapTransform();
        if (!bitmap || !transform) return true;
        const bool is16Bit = bitmap->Type().BitsPerPixel() == 16;
        double found;
        AffineTransform inverse;
        // The height is tried before the raster is cached, so one without data at the point does
        // not push out a useful slot.
        if (!object->GetHeight(point, is16Bit, nullptr, found) || !Inverse(*transform, inverse)) return true;
        height = found;
        CacheObject(std::move(object), is16Bit, inverse);
        return false;
      },
      nullptr);
  return height;
}

void THeightGetter::CacheObject(std::unique_ptr<MapObject> object, bool is16Bit, const AffineTransform& inverse) {
  // Without slots the height is given but nothing is kept.
  if (m_cache.empty()) return;
  // Empty slots have lastUse 0 and filled ones at least 1, so empty slots go first. With uses 7, 3
  // and 9 the second slot is replaced.
  TData* slot = &m_cache.front();
  for (TData& candidate : m_cache)
    if (candidate.lastUse < slot->lastUse) slot = &candidate;
  Fill(*slot, std::move(object), is16Bit, inverse);
}

void THeightGetter::Fill(TData& slot, std::unique_ptr<MapObject> object, bool is16Bit, const AffineTransform& inverse) {
  // The box must be read before the next line moves the object away.
  slot.box = object->CBox();
  slot.object = std::move(object);
  slot.is16Bit = is16Bit;
  slot.inverseTransform = inverse;
  slot.lastUse = ++m_useCounter;
}

}  // namespace VeldspireCore
