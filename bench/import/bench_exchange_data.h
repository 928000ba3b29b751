// The files the GPX and KML benchmarks read: one track of 200,000 points
// as GPX (each point with its elevation and time, as devices write them)
// and the same points as one KML line string, written once per process
// into the temporary folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace VeldspireBench {

constexpr int KTrackPoints = 200000;

struct TExchangeFiles {
  std::string gpx;
  std::string kml;
};

// Where the files are; ExchangeFiles writes them.
inline const TExchangeFiles& ExchangeFilePaths() {
  static const TExchangeFiles paths = [] {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    return TExchangeFiles{(folder / "veldspire-bench-track.gpx").string(),
                          (folder / "veldspire-bench-track.kml").string()};
  }();
  return paths;
}

inline const TExchangeFiles& ExchangeFiles() {
  static const TExchangeFiles files = [] {
    TExchangeFiles made = ExchangeFilePaths();
    std::string gpx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
        "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Track</name><trkseg>\n";
    std::string kml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
        "<Placemark><name>Track</name><LineString><coordinates>\n";
    char line[256];
    for (int i = 0; i < KTrackPoints; i++) {
      // A winding walk around Heidelberg, one point a second.
      const double lat = 49.40 + 0.05 * (i % 4000) / 4000.0 + 0.00001 * (i % 7);
      const double lon = 8.60 + 0.10 * i / KTrackPoints + 0.00002 * (i % 11);
      const double ele = 110.0 + (i % 300) * 0.1;
      const int s = i % 60, m = (i / 60) % 60, h = (i / 3600) % 24;
      std::snprintf(line, sizeof line,
                    "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2024-05-01T%02d:%02d:%02dZ</time></trkpt>\n",
                    lat, lon, ele, h, m, s);
      gpx += line;
      std::snprintf(line, sizeof line, "%.7f,%.7f,%.1f\n", lon, lat, ele);
      kml += line;
    }
    gpx += "</trkseg></trk>\n</gpx>\n";
    kml += "</coordinates></LineString></Placemark>\n</Document></kml>\n";
    for (const auto& [path, text] : {std::pair{made.gpx, &gpx}, std::pair{made.kml, &kml}}) {
      FILE* file = std::fopen(path.c_str(), "wb");
      if (!file || std::fwrite(text->data(), 1, text->size(), file) != text->size()) std::abort();
      std::fclose(file);
    }
    return made;
  }();
  return files;
}

// One read of a file of ExchangeFiles, once written, as each side's
// benchmarks time it:
// ours into a new in-memory map (bench_exchange.cpp), and GDAL's driver
// feature by feature (bench_exchange_peer.cpp, when GDAL is there). The
// Prepare functions do what a program does once before it reads files (the
// map's projection; GDAL's driver registration).
void PrepareOurs();
void ReadTrackOurs(bool kml);
void PrepareGdal();
void ReadTrackGdal(bool kml);

}  // namespace VeldspireBench
