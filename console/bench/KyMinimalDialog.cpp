// The baseline of the cold-start benchmark: the least a Qt Widgets program
// does to show one dialog.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("登录"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("用户代码:"), &dialog));
  dialog.resize(480, 360);
  return dialog.exec();
}
