// Vitrel: the LCD panel display that an IDE starts beside itself.
#include <QApplication>

#include "app/VitrelApp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Vitrel"));
  theApp.InitInstance();
  return 0;
}
