// The panel window's sections of the panel file.
#include "panel/LCDMeter.h"

#include "panel/PanelFile.h"

int CLCDMeter::SaveObjects(CXmlDocument& doc) { return CPanelFile::SaveObjects(doc, m_objects); }

int CLCDMeter::LoadObjects(CXmlDocument& doc) { return CPanelFile::LoadObjects(doc, m_objects); }
