// OnlineType1DataBase: creation from the server's metadata, copies, and the
// data operations, each passed to the map client.
#include "online/veldspire_online_type1_database.h"

#include "base/veldspire_result.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "online/veldspire_map_client.h"
#include "online/veldspire_online_type1_context.h"
#include "routing/veldspire_route.h"

namespace VeldspireCore {

namespace {

// The router the server runs for a route table type: 1 A*, 2
// turn-expanded, 3 contraction hierarchy, 4 turn-expanded contraction
// hierarchy; 0 for no routing.
int OnlineRouterTypeOf(uint16_t routeTableType) {
  // Storage forms of one method share a router: KRouteTableCH and KRouteTableCHTiled both give 3.
  // A type not listed gives 0, the same as a map without routing.
  switch (routeTableType) {
    case KRouteTableAStar:
      return 1;
    case KRouteTableTurnExpanded:
    case KRouteTableTurnExpandedCompact:
      return 2;
    case KRouteTableCH:
    case KRouteTableCHStandAlone:
    case KRouteTableCHTiled:
      return 3;
    case KRouteTableTECH:
    case KRouteTableTECHTiled:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

OnlineType1DataBase::OnlineType1DataBase(const String& url) {
  const std::string address = url.CreateUtf8String();
  m_client = std::make_shared<MapClient>(address);
  // The metadata must be in place before Construct(), which makes no request and reads everything
  // from m_metaData. If the client throws here, no database comes into being.
  m_metaData = m_client->MetaData();
  m_name = address;
  Construct();
}

// The base is made empty and CopyHelper() then fills it from the other database. Construct() is
// not run for a copy, so a new member that it derives from the metadata has to be copied in this
// list as well.
OnlineType1DataBase::OnlineType1DataBase(const OnlineType1DataBase& other)
    : CMapDataBase(),
      m_client(other.m_client),
      m_metaData(other.m_metaData),
      m_onlineRouterType(other.m_onlineRouterType) {
  CopyHelper(other);
}

OnlineType1DataBase::~OnlineType1DataBase() = default;

void OnlineType1DataBase::Construct() {
  // Code that treats VDM1 maps specially treats this one the same way.
  m_dataFormatCode = KType1DataFormatCode;
  m_formatVersionMajor = m_metaData.fileVersion.major;
  m_formatVersionMinor = m_metaData.fileVersion.minor;
  m_extent = Rect(m_metaData.extentMin.x, m_metaData.extentMin.y, m_metaData.extentMax.x, m_metaData.extentMax.y);
  m_extentInDegrees = m_metaData.extentInDegrees;
  m_dataSetName = String(m_metaData.dataSetName);
  m_copyright = String(m_metaData.copyright);
  m_projection = std::make_shared<VeldspireCore::Projection>(String(m_metaData.projectionParameters));
  // The list is emptied first, so that running Construct() again would not append the layer names
  // a second time.
  m_layers.clear();
  for (const std::string& name : m_metaData.layerNames) AppendLayer(String(name));
  m_onlineRouterType = OnlineRouterTypeOf(m_metaData.routeTableType);
}

void OnlineType1DataBase::LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                                      const std::set<String>*, std::shared_ptr<MapDataStackAllocator>) {
  m_client->LoadObjects(callback, *this, request);
}

void OnlineType1DataBase::LoadRoads(ObjectCallback callback, const Rect& rect, std::shared_ptr<MapDataStackAllocator>) {
  m_client->LoadRoads(callback, *this, rect);
}

// The context keeps a reference to this database, not a copy, so the database must outlive each
// context made here.
std::unique_ptr<CMapDataContext> OnlineType1DataBase::NewContext() {
  return std::make_unique<OnlineType1Context>(*this);
}

// The copy has its own metadata and base state but reaches the server through the same MapClient,
// so calls made through different copies can meet in that one client.
std::unique_ptr<CMapDataBase> OnlineType1DataBase::ThreadSafeCopy(bool) {
  return std::make_unique<OnlineType1DataBase>(*this);
}

// The caller gets its own copy; changing it alters neither m_metaData nor the extent, layers and
// projection already set from it.
std::unique_ptr<MapMetaData> OnlineType1DataBase::MetaData() { return std::make_unique<MapMetaData>(m_metaData); }

void OnlineType1DataBase::FindText(ObjectCallback callback, const FindTextParam& param, Deadline) {
  m_client->FindText(callback, *this, param);
}

void OnlineType1DataBase::FindStreets(ObjectCallback callback, const FindStreetsParam& param,
                                      const AbbreviationDictionary&) {
  m_client->FindStreets(callback, *this, param);
}

// The route is moved out of the object the client returns, which is dereferenced directly:
// MapClient::Route has to return an object or throw.
Route OnlineType1DataBase::OnlineRoute(const RouteParam& param) {
  std::unique_ptr<Route> route = m_client->Route(*this, param);
  return std::move(*route);
}

std::vector<std::unique_ptr<MapObject>> OnlineType1DataBase::TileObjects(int x, int y, int zoom, const MString& layer) {
  if (LayerIndex(layer) == -1) return {};
  // The UTF-8 string is a temporary that lives until the call has returned, so the pointer from
  // c_str() holds for the whole request.
  return m_client->TileObjects(*this, x, y, zoom, layer.CreateUtf8String().c_str());
}

}  // namespace VeldspireCore
