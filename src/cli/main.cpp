// wispline-cli: the headless front end over the same core and the same stores as the app.
#include <cstdio>

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Wispline"));
    const QStringList args = app.arguments();
    std::fprintf(stderr, "usage: wispline-cli identity | receive | send | devices\n");
    return 2;
}
