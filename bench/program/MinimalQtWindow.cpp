// The floor of the program benchmarks: the least a Qt Widgets program does to show a window.
// It makes the application, shows one empty top-level window of the display's size, lets the
// event loop run once (so the window is really shown), and exits. With "--stay" it keeps
// running, idle, until it is ended (SIGTERM), for the idle memory and CPU comparison.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(800, 200);  // about the display's main window
  window.show();
  const bool bStay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
  if (!bStay) QTimer::singleShot(0, &application, &QCoreApplication::quit);
  return application.exec();
}
