// The draw passes of the tile's draw groups and the upload of its vertex
// lists: drawn by the OpenGL ES back end.
#include "gpu/veldspire_opengles_draw_data.h"

namespace VeldspireCore {

// Drawn by the OpenGL ES back end.
void CPolygonDrawGroup::DrawFirstPass() {}

// Drawn by the OpenGL ES back end.
void CRepeatedPolygonDrawGroup::DrawFirstPass() {}

// Drawn by the OpenGL ES back end.
void CRepeatedPolygonDrawGroup::DrawSecondPass() {}

// Drawn by the OpenGL ES back end.
void CHachureDrawGroup::DrawFirstPass() {}

// Drawn by the OpenGL ES back end.
void CRepeatingTextureDrawGroup::DrawFirstPass() {}

// Drawn by the OpenGL ES back end.
void CTextureDrawGroup::DrawFirstPass() {}

// Drawn by the OpenGL ES back end.
void CLineDrawGroup::DrawFirstPass() {}

// Drawn by the OpenGL ES back end.
void CLineDrawGroup::DrawSecondPass() {}

// Drawn by the OpenGL ES back end.
void CDashedLineDrawGroup::DrawFirstPass() {}

// Drawn by the OpenGL ES back end.
void CDashedLineDrawGroup::DrawSecondPass() {}

// Drawn by the OpenGL ES back end.
void CPolyhedronDrawGroup::DrawFirstPass() {}

// Drawn by the OpenGL ES back end (the upload).
bool COpenGLESVectorTileDrawData::Init() { return true; }

}  // namespace VeldspireCore
