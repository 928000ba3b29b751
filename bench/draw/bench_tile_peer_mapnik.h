// Mapnik, the peer of the tile benchmark, behind a plain interface: its
// headers need C++14/17 and Boost, so they stay in their own translation
// unit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VeldspireBench {

class CMapnikTiles {
 public:
  // Loads the Mapnik style (which names its shapefiles) with the input
  // plugins and the fonts of the folders given. Throws std::runtime_error.
  CMapnikTiles(const std::string& styleFile, const std::string& pluginDir, const std::string& fontDir);
  ~CMapnikTiles();
  CMapnikTiles(const CMapnikTiles&) = delete;
  CMapnikTiles& operator=(const CMapnikTiles&) = delete;

  // Renders the 512-pixel meta tile of the 256-pixel tiles (2 metaX .. +1,
  // 2 metaY .. +1) at the zoom, with the style's buffer around it, and
  // cuts it into its four tiles, left to right, top to bottom, each 256 x
  // 256 RGBA (premultiplied) pixels.
  void RenderMeta(int zoom, int metaX, int metaY, std::vector<std::vector<uint8_t>>& tiles);
  // Writes the RGBA pixels of a 256-pixel tile as PNG.
  static void WritePng(const std::vector<uint8_t>& tile, const std::string& path);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> m_impl;
};

}  // namespace VeldspireBench
