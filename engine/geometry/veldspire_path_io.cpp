// The serial forms of paths: the contour and path binary forms and the path
// XML form (root element "VeldspirePath").
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>

#include "base/veldspire_char.h"
#include "base/veldspire_format.h"
#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

namespace {

// Converts contours and paths to and from a compact binary form and a textual XML form, both
// storing each point as its difference from the previous one, starting from (0, 0) in every
// contour. The binary writers emit a point count, flags and then the points, and the readers must
// take the values in that same order, since nothing in the data labels them. For XML, the writer
// builds a string, while reading runs through a SAX handler that gathers the text of a contour and
// hands it to a small text reader when the element ends.
constexpr uint32_t KFlagClosed = 1;
constexpr uint32_t KFlagTyped = 2;
// Storage reserved ahead of the data, so that a corrupt count cannot make a
// reader claim more memory than the data it actually reads.
constexpr size_t KReserveLimit = 4096;

// The difference b - a in 32-bit two's-complement arithmetic. Adding it back
// to a in the same arithmetic gives b for any two 32-bit coordinates, so
// every contour reads back as written.
int32_t WrappedDifference(int32_t b, int32_t a) noexcept {
  // The subtraction is done unsigned because signed overflow is undefined. From 2147483647 to
  // -2147483648 it gives 1, and WrappedSum(2147483647, 1) wraps back to -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
}

int32_t WrappedSum(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Lets a contour made wholly of on-curve points go out without a type per point. Plain points
// carry no type, so for them the loop is compiled out.
template <class P>
bool HasTypes(const P* points, size_t n) noexcept {
  if constexpr (std::is_same_v<P, OutlinePoint>) {
    for (size_t i = 0; i < n; i++)
      if (points[i].type != PointType::OnCurve) return true;
  }
  return false;
}

template <class P>
void WriteContourPoints(OutputStream& stream, const P* points, size_t n, bool closed) {
  stream.WriteUint(static_cast<uint64_t>(n));
  // An empty contour is the single value 0. No flags follow, so its closed flag is not stored, and
  // Contour::Read stops at the same place.
  if (n == 0) return;
  const bool typed = HasTypes(points, n);
  stream.WriteUint(static_cast<uint64_t>((closed ? KFlagClosed : 0) | (typed ? KFlagTyped : 0)));
  // A closed, untyped contour (10, 10), (20, 10), (20, 30) is written as 3, 1, then 10 10, 10 0, 0
  // 20.
  int32_t x = 0;
  int32_t y = 0;
  for (size_t i = 0; i < n; i++) {
    if constexpr (std::is_same_v<P, OutlinePoint>) {
      // The type precedes the coordinates of its point, and is present for every point of a typed
      // contour, on-curve ones included.
      if (typed) stream.WriteUint(static_cast<uint32_t>(points[i].type));
    }
    stream.WriteInt(WrappedDifference(points[i].x, x));
    stream.WriteInt(WrappedDifference(points[i].y, y));
    x = points[i].x;
    y = points[i].y;
  }
}

void WriteContourView(OutputStream& stream, const ContourView& view) {
  if (const OutlinePoint* p = view.OutlinePoints())
    WriteContourPoints(stream, p, view.Points(), view.Closed());
  else
    WriteContourPoints(stream, view.PlainPoints(), view.Points(), view.Closed());
}

template <class P>
void AppendXmlPoints(std::string& out, const P* points, size_t n) {
  // The differences are taken in 64 bits and may need more than 32, as in -4294967295 for a step
  // from 2147483647 to -2147483648. ContourTextReader reduces that to 1 modulo 2^32, which leads
  // to the same point.
  int64_t x = 0;
  int64_t y = 0;
  for (size_t i = 0; i < n; i++) {
    const int64_t dx = points[i].x - x;
    const int64_t dy = points[i].y - y;
    int32_t type = 0;
    if constexpr (std::is_same_v<P, OutlinePoint>) type = static_cast<int32_t>(points[i].type);
    // A type of 0 is left out: the reader takes a missing type as on-curve and rejects a written
    // 0.
    if (type != 0)
      fmt::format_to(std::back_inserter(out), "{},{},{} ", dx, dy, type);
    else
      fmt::format_to(std::back_inserter(out), "{},{} ", dx, dy);
    x = points[i].x;
    y = points[i].y;
  }
}

// Reads the text of one "contour" element into points appended to the
// contour. Coordinates are differences from the previous point, summed in
// 32-bit two's-complement arithmetic.
class ContourTextReader {
 public:
  ContourTextReader(const std::u16string& text, Contour& contour) : m_text(text), m_contour(contour) {}

  // Each pass reads one point, "dx,dy" or "dx,dy,type". Since Number() accepts an empty run of
  // digits, the required comma is what stops stray characters: at "a" it reads 0, finds no comma
  // and throws. It also ensures that every pass moves forward.
  void Read() {
    int32_t x = 0;
    int32_t y = 0;
    for (;;) {
      while (m_pos < m_text.size() && Char(m_text[m_pos]).IsWhitespace()) m_pos++;
      if (m_pos == m_text.size()) return;
      if (m_text[m_pos] == u'-' && m_pos + 1 == m_text.size()) throw Result(KErrorCorrupt);
      const int32_t dx = Number();
      if (m_pos == m_text.size() || m_text[m_pos] != u',') throw Result(KErrorCorrupt);
      m_pos++;
      x = WrappedSum(x, dx);
      // Text may end right after the comma of a point, which then keeps the previous y: "10,10 5,"
      // gives (10, 10) and (15, 10).
      if (m_pos == m_text.size()) {
        m_contour.AppendPoint(x, y, PointType::OnCurve);
        return;
      }
      y = WrappedSum(y, Number());
      PointType type = PointType::OnCurve;
      if (m_pos < m_text.size() && m_text[m_pos] == u',') {
        m_pos++;
        type = Type();
      }
      m_contour.AppendPoint(x, y, type);
    }
  }

 private:
  // An optional minus sign and ASCII digits; no digits read as 0.
  int32_t Number() {
    bool negative = false;
    if (m_pos < m_text.size() && m_text[m_pos] == u'-') {
      negative = true;
      m_pos++;
    }
    uint32_t value = 0;
    while (m_pos < m_text.size() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') {
      value = value * 10 + static_cast<uint32_t>(m_text[m_pos] - u'0');
      m_pos++;
    }
    // Digits accumulate modulo 2^32 and the sign is applied in the same arithmetic, so long
    // numbers wrap instead of overflowing.
    return static_cast<int32_t>(negative ? 0u - value : value);
  }

  // ASCII digits whose value must be 1 or 2.
  PointType Type() {
    uint32_t value = 0;
    size_t digits = 0;
    while (m_pos < m_text.size() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') {
      value = value * 10 + static_cast<uint32_t>(m_text[m_pos] - u'0');
      // Testing after each digit keeps the value from ever wrapping round to an accepted one; "12"
      // fails at its second digit, while "01" still reads as 1.
      if (value > 2) throw Result(KErrorCorrupt);
      m_pos++;
      digits++;
    }
    if (digits == 0 || value == 0) throw Result(KErrorCorrupt);
    return static_cast<PointType>(value);
  }

  const std::u16string& m_text;
  Contour& m_contour;
  size_t m_pos = 0;
};

// Builds an outline from the events of a path XML document.
class OutlineHandler final : public Sax::TDefaultHandler {
 public:
  void StartElement(const MString&, const MString&, const MString& qName, const Sax::MAttributes& attributes) override {
    if (qName == "VeldspirePath") {
      m_pathDepth++;
    } else if (qName == "contour") {
      if (m_pathDepth != 1 || m_contourDepth != 0) throw Result(KErrorCorrupt);
      m_contourDepth++;
      // Taken before the append, so it equals the index of the new contour. An index stays valid
      // when the vector reallocates, which a pointer would not.
      m_current = m_outline.Contours();
      Contour& contour = m_outline.AppendContour();
      Text name;
      Text value;
      for (size_t i = 0; i < attributes.Count(); i++) {
        attributes.GetQName(name, i);
        // Other attributes are skipped, and a value other than "yes" or "no" leaves the contour
        // open, as it was created.
        if (!(name == "closed")) continue;
        attributes.GetValue(value, i);
        if (value == "yes")
          contour.SetClosed(true);
        else if (value == "no")
          contour.SetClosed(false);
      }
    }
  }

  void Characters(const MString& text) override {
    // Text is only collected here and parsed at the end tag, so a number split between two calls
    // is still read whole.
    m_text.append(reinterpret_cast<const char16_t*>(text.Data()), text.Length());
  }

  void EndElement(const MString&, const MString&, const MString& qName) override {
    if (qName == "VeldspirePath") {
      m_pathDepth--;
    } else if (qName == "contour") {
      m_contourDepth--;
      if (m_current != KNone) {
        ContourTextReader(m_text, m_outline.ContourAt(m_current)).Read();
        // Emptied so that the next contour does not read these points again.
        m_text.clear();
      }
    }
  }

  // Moves the result out, so it is to be called once, after parsing has finished.
  Outline TakeOutline() { return std::move(m_outline); }

 private:
  static constexpr size_t KNone = SIZE_MAX;

  int m_pathDepth = 0;
  int m_contourDepth = 0;
  Outline m_outline;
  size_t m_current = KNone;  // the index of the current contour
  std::u16string m_text;
};

}  // namespace

void MContour::Write(OutputStream& stream) const { WriteContourView(stream, ContourByIndex(0)); }

// Empty contours are counted and written too, so contour indexes survive a round trip, unlike in
// the XML form.
void MPath::Write(OutputStream& stream) const {
  const size_t count = Contours();
  stream.WriteUint(static_cast<uint64_t>(count));
  for (size_t i = 0; i < count; i++) WriteContourView(stream, ContourByIndex(i));
}

Contour Contour::Read(InputStream& stream) {
  Contour contour;
  const uint32_t n = stream.ReadUintMax32();
  if (n == 0) return contour;
  const uint32_t flags = stream.ReadUintMax32();
  contour.SetClosed((flags & KFlagClosed) != 0);
  const bool typed = (flags & KFlagTyped) != 0;
  // This bounds only the first allocation: a count of 1000000 reserves 4096 points, and the vector
  // grows further as points are really read.
  contour.m_points.reserve(std::min<size_t>(n, KReserveLimit));
  int32_t x = 0;
  int32_t y = 0;
  for (uint32_t i = 0; i < n; i++) {
    PointType type = PointType::OnCurve;
    if (typed) type = static_cast<PointType>(stream.ReadUintMax32());
    x = WrappedSum(x, stream.ReadIntMax32());
    y = WrappedSum(y, stream.ReadIntMax32());
    // Stored directly in m_points, so exactly n points result even where neighbours are equal.
    contour.m_points.emplace_back(x, y, type);
  }
  return contour;
}

Outline Outline::Read(InputStream& stream) {
  Outline outline;
  const uint32_t count = stream.ReadUintMax32();
  outline.m_contours.reserve(std::min<size_t>(count, KReserveLimit));
  for (uint32_t i = 0; i < count; i++) outline.m_contours.push_back(Contour::Read(stream));
  return outline;
}

void MPath::WriteAsXml(OutputStream& stream) const {
  std::string out = "<VeldspirePath>";
  const size_t count = Contours();
  for (size_t i = 0; i < count; i++) {
    const ContourView view = ContourByIndex(i);
    // Contours without points leave no element, so later contours move down an index when the XML
    // is read back.
    if (view.Points() == 0) continue;
    out += view.Closed() ? "<contour closed='yes'> " : "<contour closed='no'> ";
    if (const OutlinePoint* p = view.OutlinePoints())
      AppendXmlPoints(out, p, view.Points());
    else
      AppendXmlPoints(out, view.PlainPoints(), view.Points());
    out += "</contour>";
  }
  out += "</VeldspirePath>";
  stream.Write(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

Outline Outline::ReadFromXml(InputStream& stream) {
  OutlineHandler handler;
  Sax::CXmlReader reader;
  reader.SetContentHandler(handler);
  reader.Parse(stream, nullptr);
  return handler.TakeOutline();
}

}  // namespace VeldspireCore
