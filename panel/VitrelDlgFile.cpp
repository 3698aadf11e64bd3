// The main window's side of the panel file.
#include "panel/VitrelDlg.h"

int CVitrelDlg::LoadPanelFile(std::u16string_view /*path*/) {
  // Filled in with the panel file.
  return 0;
}

void CVitrelDlg::SavePanelFile(std::u16string_view /*path*/) {
  // Filled in with the panel file.
}
