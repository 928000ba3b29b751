// The built-in import rules of vector-tile databases: the source layers of
// the Mapbox Streets schema ("@layer") and their keys into the database's
// twenty layers, feature types, road flags and attributes. The first group
// whose source layer matches decides (the groups stand in the order of how
// many features their layers usually hold, so that most features pass few
// tests); a feature of any other source layer, or one that matches no
// commit of its group, makes no object.
#include <string>

#include "online/veldspire_mvt_database.h"

namespace VeldspireCore::Mvt {

// Maps a source feature to a map object by chains of tests. The naming rules ahead of the groups
// apply whatever the source layer is; then "@layer" picks one group, which sets attributes, road
// flags and access and commits the object to a database layer with a feature type or road type.
// ObjectInput::Find resolves the names in the expressions: it answers "@layer" itself and looks
// others up among the feature's tags. The commits name nineteen layers; the "outline" layer is
// filled by DataBase::CreateTile instead.
const std::string TheMvtStreetsImportRules = R"(<?xml version="1.0" encoding="UTF-8"?>
<VeldspireImportRules>
<file_type name='*.mvt'>
  <set name='$' value='name'/>
  <set name='name:ar' value='name_ar'/>
  <set name='name:en' value='name_en'/>
  <set name='name:es' value='name_es'/>
  <set name='name:fr' value='name_fr'/>
  <set name='name:de' value='name_de'/>
  <set name='name:it' value='name_it'/>
  <set name='name:pt' value='name_pt'/>
  <set name='name:ru' value='name_ru'/>
  <set name='name:zh_Hans' value='name_zh_Hans'/>
  <set name='name:zh_Hant' value='name_zh_Hant'/>
  <set name='name:ja' value='name_ja'/>
  <set name='name:ko' value='name_ko'/>
  <set name='name:vi' value='name_vi'/>

  <group test='@layer == "building"'>
    <if test='extrude == "true"'>
      <set name='_t' value='height'/>
      <set name='_b' value='min_height'/>
    </if>
    <commit layer='building' feature_type='bui'/>
  </group>

  <group else='@layer == "road"'>
    <set_level test='layer' value='layer'/>
    <set name='ref' value='ref'/>
    <set_toll test='toll == "true"'/>
    <set_one_way test='oneway == "true"'/>
    <set_bridge test='structure == "bridge"'/>
    <set_tunnel test='structure == "tunnel"'/>
    <if test='class == "motorway"'>
      <set_one_way/><set_cycle_access value='0'/><set_pedestrian_access value='0'/>
      <commit layer='road/major' road_type='motorway'/>
    </if>
    <if else='class == "motorway_link"'>
      <set_one_way/><set_cycle_access value='0'/><set_pedestrian_access value='0'/>
      <commit layer='road/major' road_type='motorway link'/>
    </if>
    <commit else='class == "trunk"' layer='road/major' road_type='trunk road'/>
    <commit else='class == "trunk_link"' layer='road/major' road_type='trunk road link'/>
    <commit else='class == "primary"' layer='road/major' road_type='primary road'/>
    <commit else='class == "primary_link"' layer='road/major' road_type='primary road link'/>
    <commit else='class == "secondary"' layer='road/mid' road_type='secondary road'/>
    <commit else='class == "secondary_link"' layer='road/mid' road_type='secondary road link'/>
    <commit else='class in {"tertiary", "tertiary_link"}' layer='road/mid' road_type='tertiary road'/>
    <commit else='type == "residential" or class == "street"' layer='road/minor' road_type='residential road'/>
    <commit else='type == "living_street"' layer='road/minor' road_type='living street'/>
    <commit else='class == "pedestrian"' layer='road/minor' road_type='pedestrian road'/>
    <commit else='type in {"road", "unclassified", "mini_roundabout", "turning_circle"}' layer='road/minor' road_type='unclassified road'/>
    <if else='type in {"footway", "bridleway", "cycleway"} or class == "path" and type != "steps"'>
      <set_motor_vehicle_access value='0'/>
      <commit test='type == "footway"' layer='path' road_type='footway'/>
      <commit else='type == "bridleway"' layer='path' road_type='bridleway'/>
      <commit else='type == "cycleway"' layer='path' road_type='cycleway'/>
      <commit else='1' layer='path' road_type='path'/>
    </if>
    <if else='type == "steps"'>
      <set_vehicle_access value='0'/>
      <commit layer='path' road_type='steps'/>
    </if>
    <commit else='type == "ferry_auto"' layer='ferry' road_type='vehicular ferry'/>
    <commit else='class == "ferry"' layer='ferry' road_type='passenger ferry'/>
    <commit else='class == "track"' layer='road/minor' road_type='track'/>
    <commit else='class == "service"' layer='road/minor' road_type='service road'/>
    <commit else='class in {"major_rail", "service_rail"}' layer='railway' road_type='railway'/>
    <commit else='class == "minor_rail"' layer='railway' road_type='light railway'/>
    <if else='type eqw "aerialway*"'>
      <set test='type in {"aerialway:cablecar", "aerialway:cable_car"}' name='aerialway' value='"cable_car"'/>
      <set else='type == "aerialway:gondola"' name='aerialway' value='"gondola"'/>
      <set else='type == "aerialway:mixed_lift"' name='aerialway' value='"mixed_lift"'/>
      <set else='type == "aerialway:chair_lift"' name='aerialway' value='"chair_lift"'/>
      <set else='type == "aerialway:drag_lift"' name='aerialway' value='"drag_lift"'/>
      <set else='type == "aerialway:magic_carpet"' name='aerialway' value='"magic_carpet"'/>
      <set else='1' name='aerialway' value='"other"'/>
      <commit layer='aerialway' feature_type='aerial way'/>
    </if>
    <commit else='type == "traffic_signals"' layer='amenity/minor' feature_type='trf'/>
  </group>

  <group else='@layer == "landuse"'>
    <commit test='class == "agriculture"' layer='land/minor' feature_type='far'/>
    <commit else='class == "cemetery"' layer='land/minor' feature_type='cem'/>
    <commit else='class == "commercial_area"' layer='land/minor' feature_type='cmr'/>
    <commit else='class == "glacier"' layer='land/major' feature_type='gla'/>
    <commit else='class == "grass"' layer='land/minor' feature_type='gra'/>
    <commit else='class == "industrial"' layer='land/minor' feature_type='ind'/>
    <commit else='class == "park"' layer='land/minor' feature_type='par'/>
    <commit else='class == "parking"' layer='land/minor' feature_type='pkg'/>
    <commit else='class == "pitch"' layer='land/minor' feature_type='spp'/>
    <commit else='class == "residential"' layer='land/minor' feature_type='rsd'/>
    <commit else='class == "rock"' layer='land/minor' feature_type='roc'/>
    <commit else='class == "sand"' layer='land/minor' feature_type='san'/>
    <commit else='class == "scrub"' layer='land/minor' feature_type='scb'/>
    <commit else='class == "wood"' layer='land/major' feature_type='for'/>
  </group>

  <group else='@layer == "water"'>
    <commit layer='waterway/major' feature_type='wat'/>
  </group>

  <group else='@layer == "waterway"'>
    <commit test='class == "river"' layer='waterway/major' feature_type='riv'/>
    <commit else='class == "canal"' layer='waterway/major' feature_type='can'/>
    <commit else='class in {"stream", "stream_intermittent"}' layer='waterway/minor' feature_type='str'/>
    <commit else='class == "drain"' layer='waterway/minor' feature_type='dra'/>
    <commit else='class == "ditch"' layer='waterway/minor' feature_type='dit'/>
  </group>

  <group else='@layer == "poi_label"'>
    <commit test='maki == "bank"' layer='amenity/minor' feature_type='bnk'/>
    <commit else='maki == "bar"' layer='amenity/minor' feature_type='bar'/>
    <commit else='maki == "beer"' layer='amenity/minor' feature_type='pub'/>
    <commit else='maki == "cinema"' layer='amenity/minor' feature_type='cin'/>
    <commit else='maki == "college"' layer='amenity/minor' feature_type='col'/>
    <commit else='maki == "fast_food"' layer='amenity/minor' feature_type='ffd'/>
    <commit else='maki == "fuel"' layer='amenity/minor' feature_type='fue'/>
    <commit else='maki == "hospital"' layer='amenity/minor' feature_type='hos'/>
    <commit else='maki in {"parking", "parking-garage"}' layer='amenity/minor' feature_type='pkg'/>
    <commit else='maki == "pharmacy"' layer='amenity/minor' feature_type='pha'/>
    <commit else='maki == "police"' layer='amenity/minor' feature_type='pol'/>
    <commit else='maki == "restaurant"' layer='amenity/minor' feature_type='rst'/>
    <commit else='maki == "school"' layer='amenity/minor' feature_type='sch'/>
    <commit else='maki == "swimming-pool"' layer='amenity/minor' feature_type='swi'/>
    <commit else='maki == "theatre"' layer='amenity/minor' feature_type='the'/>
    <commit else='maki == "toilet"' layer='amenity/minor' feature_type='toi'/>
  </group>

  <group else='@layer == "housenum_label"'>
    <set name='addr:housenumber' value='house_num'/>
    <commit layer='address' feature_type='add'/>
  </group>

  <group else='@layer == "place_label"'>
    <set test='capital == 2' name='capital' value='"yes"'/>
    <set else='1' name='capital' value='capital'/>
    <commit test='type == "country"' layer='place/major' feature_type='cry'/>
    <commit else='type == "state"' layer='place/major' feature_type='sta'/>
    <commit else='type == "city"' layer='place/major' feature_type='cit' sub_type='3'/>
    <commit else='type == "town"' layer='place/major' feature_type='tow' sub_type='6'/>
    <commit else='type == "village"' layer='place/minor' feature_type='vil' sub_type='8'/>
    <commit else='type == "hamlet"' layer='place/minor' feature_type='ham' sub_type='9'/>
    <commit else='type == "suburb"' layer='place/minor' feature_type='sub'/>
    <commit else='type == "neighbourhood"' layer='place/minor' feature_type='nei'/>
  </group>

  <group else='@layer == "natural_label"'>
    <commit test='class == "bay"' layer='waterway/major' feature_type='wat'/>
    <commit else='class == "canal"' layer='waterway/major' feature_type='can'/>
    <commit else='class == "continent"' layer='place/major' feature_type='con'/>
    <commit else='class == "dock"' layer='waterway/major' feature_type='doc'/>
    <commit else='class == "glacier"' layer='land/major' feature_type='gla'/>
    <commit else='class == "ocean"' layer='waterway/major' feature_type='oce'/>
    <commit else='class == "river"' layer='waterway/major' feature_type='riv'/>
    <commit else='class == "reservoir"' layer='waterway/major' feature_type='rsv'/>
    <commit else='class == "sea"' layer='waterway/major' feature_type='sea'/>
    <commit else='class == "stream"' layer='waterway/minor' feature_type='str'/>
    <commit else='class == "water"' layer='waterway/major' feature_type='wat'/>
    <commit else='class == "wetland"' layer='land/minor' feature_type='wet'/>
    <if else='class == "landform"'>
      <commit test='maki in {"mountain", "volcano"}' layer='land/minor' feature_type='pea'/>
      <commit layer='place/major' feature_type='isl'/>
    </if>
    <commit else='class == "water_feature" and maki == "waterfall"' layer='waterway/minor' feature_type='waf'/>
  </group>

  <group else='@layer == "admin"'>
    <set_sub_type value='(admin_level + 1) * 2'/>
    <commit test='admin_level == 0' layer='boundary/major' feature_type='aab'/>
    <commit else='admin_level == 1' layer='boundary/minor' feature_type='aad'/>
    <commit else='admin_level == 2' layer='boundary/minor' feature_type='aaf'/>
    <commit else='1' layer='boundary/minor'/>
  </group>

  <group else='@layer == "landuse_overlay"'>
    <commit test='class eqw "wetland*"' layer='land/minor' feature_type='wet'/>
    <commit else='class == "national_park"' layer='land/major' feature_type='nap'/>
  </group>

  <group else='@layer == "aeroway"'>
    <commit test='type == "runway"' layer='amenity/major' feature_type='run'/>
    <commit else='type == "taxiway"' layer='amenity/minor' feature_type='twy'/>
    <commit else='type == "apron"' layer='amenity/minor' feature_type='apr'/>
    <commit else='type == "helipad"' layer='amenity/minor' feature_type='hel'/>
  </group>

  <group else='@layer == "airport_label"'>
    <set name='ref' value='ref'/>
    <commit test='maki == "airport"' layer='amenity/major' feature_type='aer'/>
    <commit else='maki == "airfield"' layer='amenity/minor' feature_type='aer'/>
  </group>

  <group else='@layer == "motorway_junction"'>
    <set name='_jr' value='ref'/>
    <commit layer='amenity/minor' feature_type='jct'/>
  </group>
</file_type>
</VeldspireImportRules>
)";

}  // namespace VeldspireCore::Mvt
