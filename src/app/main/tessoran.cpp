#include "app/ui/MainForm.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessoran System"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessoran System"));
    QApplication::setApplicationVersion(QStringLiteral(TESSORAN_VERSION));

    MainForm mainForm;
    mainForm.show();
    return app.exec();
}
