// sin, cos, tan, atan2 and asin that give the same bits in every build: C libraries round these
// differently (glibc and the browser's differ in a few percent of results), and a frame must
// not depend on which one a build links. Only IEEE + - * / and sqrt are used, so any
// conforming machine without fused multiply-add gives the same result. Accurate to about one
// unit in the last place; see docs/web.md.
#pragma once

double PortableSin(double x);
double PortableCos(double x);
double PortableTan(double x);
double PortableAtan2(double y, double x);
double PortableAsin(double x);
