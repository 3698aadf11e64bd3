// The main window's side of the panel file: the "Real Time Sample" option around the panel
// window's two object sections.
#include "panel/VitrelDlg.h"

#include "panel/PanelFile.h"

int CVitrelDlg::LoadPanelFile(std::u16string_view path) {
  return CPanelFile::Load(
      path, [this](bool bChecked) { SetRealTimeSample(bChecked); },
      [this](CXmlDocument& doc) { return m_panel.LoadObjects(doc); });
}

void CVitrelDlg::SavePanelFile(std::u16string_view path) {
  // Nothing is reported: a file that cannot be written is simply not written.
  CPanelFile::Save(path, IsRealTimeSample(),
                   [this](CXmlDocument& doc) { return m_panel.SaveObjects(doc); });
}
