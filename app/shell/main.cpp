#include <QApplication>
#include <QLabel>

// Placeholder until the application shell lands.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Tamsu"));
    label.show();
    return app.exec();
}
