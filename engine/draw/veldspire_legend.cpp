// Legend: making and copying legends, their settings, the line record's
// text box and the navigation state the legend observes.
#include "draw/veldspire_legend.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/veldspire_number.h"
#include "base/veldspire_point.h"
#include "base/veldspire_string_match_method.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_navigation_state.h"
#include "framework/veldspire_framework.h"

namespace VeldspireCore {

namespace {

// Centimetres per inch, and points per inch.
constexpr double KLegendCmPerInch = 2.54;
constexpr double KLegendPointsPerInch = 72;
constexpr double KLegendRadiansPerDegree = 0.017453292519943295;

// Whether the unit is exactly the two letters.
bool IsLegendUnit(const char* unit, char first, char second) noexcept { return unit[0] == first && unit[1] == second; }

}  // namespace

// A font size of 12.2 rounds up to 13, which gives 19 for text, 39 for a scale, 52 for a height
// profile and 13 for a turn. A map object adds no height of its own, so minLineHeight decides.
int32_t LegendLineMinHeight(LegendLineKind kind, int32_t minLineHeight, double fontSize) noexcept {
  const int32_t c = RoundToInt32(std::ceil(fontSize));
  int32_t height = 0;
  switch (kind) {
    case LegendLineKind::Text:
      height = c + c / 2;
      break;
    case LegendLineKind::MapObject:
      break;
    case LegendLineKind::Scale:
      height = 3 * c;
      break;
    case LegendLineKind::HeightProfile:
      height = 4 * c;
      break;
    case LegendLineKind::Turn:
      height = c;
      break;
  }
  return std::max(minLineHeight, height);
}

String LegendObjectParam::LabelText(const std::string& locale, double scale) const {
  String text(label);
  size_t end = 0;
  // Find also reports where the match ends, so exactly the matched stretch is replaced, and only
  // its first occurrence. A label without the placeholder is returned as it is.
  const size_t start = text.Find(Text(scale_in_braces), StringMatchMethod::Exact, &end);
  if (start != static_cast<size_t>(-1)) {
    // A scale of 49999.6 becomes 50000 behind the "1:", written as NumberString does for the
    // locale. An infinite or NaN scale becomes 0, as it has no integer value to convert to.
    const double rounded = std::round(scale);
    // A scale beyond any map's is held at the range of the number text.
    const int64_t denominator = std::isfinite(rounded) ? static_cast<int64_t>(std::clamp(rounded, -9.0e18, 9.0e18)) : 0;
    String replacement("1:");
    replacement.Append(NumberString(denominator, locale.c_str(), nullptr));
    text.Replace(start, end, replacement.Data(), replacement.Length());
  }
  return text;
}

std::unique_ptr<CTextBox> LegendObjectParam::CreateTextBox(std::shared_ptr<CEngine> engine, const std::string& locale,
                                                           int32_t width, double scale) const {
  TTextBoxParam param;
  param.maxLength = 0x7FFFFFFF;
  param.align = alignment;
  // Integer division: a font size of 16 gives a leading of 2.
  param.leading = RoundToInt32(font.instance.size) / 6;
  TextBoxStyle style;
  style.width = width;
  return CTextBox::New(std::move(engine), font, param, style, LabelText(locale, scale), TLineBreakMode::PreferBefore);
}

// ---------------------------------------------------------------------------
// Making and copying

Legend::Legend(Framework& framework, uint32_t style)
    : m_mainMap(framework.Map()), m_navigationState(std::make_shared<ThreadSafeNavigationState>()) {
  // Must come first, as the resolution that every size below depends on is read from the new
  // framework.
  MakeLegendFramework(framework);
  m_settings.resolution = m_framework->ResolutionDpi();
  m_settings.pixelsPerMetre = m_settings.resolution / KLegendCmPerInch * 100;
  // Pixels reads this and the two settings above, so they are set before its first call. At 144
  // dpi a point is 2 pixels, which makes the radius 8, the margin 16, the minimum line height 28
  // and the font size 14.
  m_settings.pixelsPerPoint = m_settings.resolution / KLegendPointsPerInch;
  m_settings.borderRadius = Pixels(4, "pt");
  m_settings.marginWidth = Pixels(8, "pt");
  m_settings.minLineHeight = Pixels(14, "pt");
  m_settings.font.instance.size = Pixels(7, "pt");
  m_settings.font.color = Color(0xFFAAAAAA);
  if (style != 0) Populate(style, framework.DataSetName());
}

// The copy gets a navigation state of its own, filled with the present values of the other's, so
// later turns reported to one legend do not show in the other. Its framework is likewise made
// anew, from the other legend's framework.
Legend::Legend(const Legend& other)
    : MFrameworkObserver(other),
      m_mainMap(other.m_mainMap),
      m_lines(other.m_lines),
      m_navigationState(std::make_shared<ThreadSafeNavigationState>(other.NavigationState()->Get())),
      m_settings(other.m_settings) {
  MakeLegendFramework(*other.m_framework);
}

Legend::~Legend() = default;

void Legend::MakeLegendFramework(const Framework& source) {
  Result result;
  m_framework = source.CreateLegendFramework(result);
  // A failure that reports no error of its own is thrown as KErrorGeneral, so a legend is never
  // constructed without a framework.
  if (!m_framework) throw Result(result ? result : Result(KErrorGeneral));
  m_framework->DrawBackground(false);
}

// The constructors report failure by throwing; here and in Copy an exception becomes an error in
// `result` and a null pointer.
std::unique_ptr<Legend> Legend::New(Result& result, Framework& framework, uint32_t style) {
  try {
    auto legend = std::make_unique<Legend>(framework, style);
    result = KErrorNone;
    return legend;
  } catch (...) {
    result = CurrentExceptionResult();
    return nullptr;
  }
}

std::unique_ptr<Legend> Legend::Copy(Result& result, const Legend& other) {
  try {
    auto legend = std::make_unique<Legend>(other);
    result = KErrorNone;
    return legend;
  } catch (...) {
    result = CurrentExceptionResult();
    return nullptr;
  }
}

void Legend::Clear() {
  m_lines.clear();
  // The scale flag is reset together with the lines; the other settings and the style sheets stay.
  m_settings.hasScale = false;
}

// ---------------------------------------------------------------------------
// Settings

Result Legend::SetMainStyleSheet(const char* text, size_t length) {
  return m_framework->SetStyleSheet(text, length, 0);
}

Result Legend::SetExtraStyleSheet(const char* text, size_t length) {
  // A legend without a second sheet simply gains one.
  m_framework->DeleteStyleSheet(1);
  return m_framework->AppendStyleSheet(text, length);
}

void Legend::SetBorder(Color color, double width, double radius, const char* unit) {
  m_settings.borderColor = color;
  // Negative widths and radii become 0, as do negative sizes in the setters below.
  m_settings.borderWidth = std::max(Pixels(width, unit), 0);
  m_settings.borderRadius = std::max(Pixels(radius, unit), 0);
}

void Legend::SetMarginWidth(double width, const char* unit) {
  m_settings.marginWidth = std::max(Pixels(width, unit), 0);
}

void Legend::SetMinLineHeight(double height, const char* unit) {
  m_settings.minLineHeight = std::max(Pixels(height, unit), 0);
}

void Legend::SetLabelWrapWidth(double width, const char* unit) {
  m_settings.labelWrapWidth = std::max(Pixels(width, unit), 0);
}

void Legend::SetFontSize(double size, const char* unit) {
  const int32_t pixels = Pixels(size, unit);
  // The lower limit is 4 points but at least 10 pixels. At 144 dpi, 4 points are only 8 pixels, so
  // sizes run from 10 to 144.
  const int32_t lower = std::max(10, Pixels(4, "pt"));
  const int32_t upper = Pixels(72, "pt");
  m_settings.font.instance.size = pixels < lower ? lower : std::min(pixels, upper);
}

void Legend::SetPolygonRotation(double degrees) { m_settings.polygonRotation = degrees * KLegendRadiansPerDegree; }

// A null, unknown or differently cased unit leaves the value as a number of pixels. At 96 dpi,
// 2.54 "cm" and 1 "in" both give 96, and 1 "pc" is 12 points, or 16 pixels.
int32_t Legend::Pixels(double value, const char* unit) const noexcept {
  double pixels = value;
  // The characters are tested in order, so a string shorter than two letters is not read past its
  // end.
  if (unit && unit[0] && unit[1] && !unit[2]) {
    if (IsLegendUnit(unit, 'p', 't')) {
      pixels = value * m_settings.pixelsPerPoint;
    } else if (IsLegendUnit(unit, 'p', 'c')) {
      pixels = value * 12 * m_settings.pixelsPerPoint;
    } else if (IsLegendUnit(unit, 'c', 'm')) {
      pixels = value * m_settings.pixelsPerMetre / 100;
    } else if (IsLegendUnit(unit, 'm', 'm')) {
      pixels = value * m_settings.pixelsPerMetre / 1000;
    } else if (IsLegendUnit(unit, 'i', 'n')) {
      pixels = value * m_settings.resolution;
    }
  }
  return RoundToInt32(pixels);
}

// ---------------------------------------------------------------------------
// Navigation state

void Legend::OnRoute(std::shared_ptr<Route> route) { NavigationState()->SetRoute(std::move(route)); }

void Legend::OnTurn(const NavigatorTurn& first, const NavigatorTurn* second, const NavigatorTurn* third,
                    double distance, double time) {
  NavigationState()->SetTurn(first, second, third, distance, time);
}

// The parameter type is qualified because the member function NavigationState hides the type's
// name inside the class.
void Legend::OnState(VeldspireCore::NavigationState state) { NavigationState()->SetState(state); }

void Legend::SetTurnInstruction(const MString& text) { NavigationState()->SetTurnInstruction(text); }

String Legend::TurnInstruction() const { return NavigationState()->TurnInstruction(); }

uint32_t Legend::Serial() const { return NavigationState()->Serial(); }

// The mutex guards only the pointer. Callers get a shared copy and use it after the lock is
// released, so a state replaced meanwhile stays alive until they finish.
std::shared_ptr<ThreadSafeNavigationState> Legend::NavigationState() const {
  const std::lock_guard<std::mutex> lock(m_navigationStateMutex);
  return m_navigationState;
}

void Legend::SetNavigationState(std::shared_ptr<ThreadSafeNavigationState> state) {
  // A null state is ignored, because the methods above use the pointer without testing it.
  if (!state) return;
  // Declared outside the locked block, so that if this was the last reference the old state is
  // destroyed after the mutex is released.
  std::shared_ptr<ThreadSafeNavigationState> previous;
  {
    const std::lock_guard<std::mutex> lock(m_navigationStateMutex);
    previous = std::exchange(m_navigationState, std::move(state));
  }
}

}  // namespace VeldspireCore
