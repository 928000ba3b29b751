/*
 * Turns a size in square metres or metres into one line of text; a non-zero area wins, so length
 * counts only when area is 0.
 */
#include "areaorlength.h"

#include <cstdio>

std::string AreaOrLengthString(double area, double length, bool metric) {
  char text[64] = "";
  if (area != 0) {
    if (metric) {
      // 1000000 itself still gives "area = 100.00 ha".
      if (area > 1000000)
        std::snprintf(text, sizeof(text), "area = %.2f sq km", area / 1000000);
      else
        std::snprintf(text, sizeof(text), "area = %.2f ha", area / 10000);
    } else {
      const double acres = area / 4046.856422;
      if (acres > 640)
        std::snprintf(text, sizeof(text), "area = %.2f sq mi", acres / 640);
      else
        std::snprintf(text, sizeof(text), "area = %.2f acres", acres);
    }
  } else if (length != 0) {
    if (metric) {
      if (length > 1000)
        std::snprintf(text, sizeof(text), "length = %.2f km", length / 1000);
      else
        std::snprintf(text, sizeof(text), "length = %.2f m", length);
    } else {
      // A yard is 0.9144 m: 2000 m is 2187.23 yards, above 1760, so it reads "length = 1.24 mi".
      const double yards = length / 0.9144;
      if (yards > 1760)
        std::snprintf(text, sizeof(text), "length = %.2f mi", yards / 1760);
      else
        std::snprintf(text, sizeof(text), "length = %.2f yards", yards);
    }
  }
  return text;
}
