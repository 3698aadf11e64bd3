// The panel window's sections of the panel file.
#include "panel/LCDMeter.h"

int CLCDMeter::SaveObjects(CXmlDocument& /*doc*/) {
  // Filled in with the panel file.
  return 0;
}

int CLCDMeter::LoadObjects(CXmlDocument& /*doc*/) {
  // Filled in with the panel file.
  return 0;
}
