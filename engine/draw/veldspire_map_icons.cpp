// CMap: the custom icon list and the choice of an object's icon, colour and
// icon text.
#include <algorithm>

#include "draw/veldspire_map.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_icon_list.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

// The attribute that gives an icon's colour when the style names none.
constexpr char16_t KColorAttribute[] = u"_color";

}  // namespace

void CMap::CopyCustomIconList(const CMap& other) { m_iconList = other.m_iconList; }

void CMap::LoadIcon(std::unique_ptr<CIcon> icon) {
  if (icon) m_iconList->Load(std::move(icon));
}

void CMap::UnloadIcon(const String& id) { m_iconList->Unload(id); }

std::shared_ptr<CIcon> CMap::GetIconInfo(Color& colour, const TObjectStyle& style, const MapObject& object) {
  CompileStyleSheet(nullptr, false);
  const Text attributes = object.StringAttributes();

  std::shared_ptr<CIcon> icon;
  if (!style.iconRefAttrib.IsEmpty()) {
    // An object without the attribute names no icon: an empty id would
    // otherwise pick an icon that has no name.
    const Text id = attributes.Attribute(style.iconRefAttrib);
    if (!id.IsEmpty()) {
      icon = m_iconList->Find(id);
      if (!icon) {
        for (const std::shared_ptr<CIcon>& styleIcon : m_style->icons) {
          if (styleIcon->name == id) {
            icon = styleIcon;
            break;
          }
        }
      }
    }
  }
  if (!icon) icon = style.icon;
  if (!icon) return nullptr;

  colour = style.iconColor;
  const Text colourText =
      attributes.Attribute(style.iconColorAttrib.IsEmpty() ? Text(KColorAttribute) : Text(style.iconColorAttrib));
  if (!colourText.IsEmpty()) colour.Set(colourText);

  if (auto* textIcon = dynamic_cast<CTextIcon*>(icon.get())) {
    const Text text = style.iconTextAttrib.IsEmpty() ? Text() : attributes.Attribute(style.iconTextAttrib);
    // The compiled style's own icons belong to this map's thread. Any other
    // text icon came from the custom list, which maps on other threads
    // share: it is neither changed nor drawn through its own engine here,
    // but copied for this caller.
    const std::vector<std::shared_ptr<CIcon>>& own = m_style->icons;
    if (std::find(own.begin(), own.end(), icon) != own.end())
      textIcon->SetText(text);
    else
      icon = textIcon->Copy(m_engine, text);
  }
  return icon;
}

}  // namespace VeldspireCore
