#pragma once
// The application object: a QApplication that shows an exception escaping an
// event handler (or the idle handler) in the standard error box, and goes on.
#include <QApplication>

class KqApplication : public QApplication {
  Q_OBJECT

 public:
  KqApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // The standard error box: the text under the application's title.
  static void ShowException(const char* text);
};
