// The status text for the size of an object: its area when it has one,
// else its length, in metric or imperial units.
#pragma once

#include <string>

// "area = 5.00 ha", "length = 1.50 km" and so on; empty when both are 0.
// Every threshold is strict: 1000 m is written in metres.
std::string AreaOrLengthString(double area, double length, bool metric);
