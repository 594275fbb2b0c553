#pragma once
// One offscreen QApplication for a Qt test executable, made on first use.

#include <QApplication>
#include <cstdlib>

namespace tarnbeck::testing {

inline QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "console_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace tarnbeck::testing
